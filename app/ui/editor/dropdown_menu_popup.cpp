// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/dropdown_menu_popup.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace vestrel {

namespace {

// Builds one level of a menu as a column of button rows inside a pop-up, and moves between levels
// by constructing further pop-ups rather than refilling one. The constructor turns the structure's
// entries into rows, and a click then runs an action, opens a nested level, steps back or closes
// the menus. Structures are shared and read-only, so pop-ups and rows can hold the same level at
// once. The list below holds plain pointers in construction order: a pop-up enters it in its
// constructor and must leave it by its destruction at the latest.
std::vector<DropDownMenuPopup*>& registry() {
    static std::vector<DropDownMenuPopup*> list;
    return list;
}

// Climbs the parent chain, starting with w itself, to the nearest menu pop-up; null when there is
// none, which callers must handle.
DropDownMenuPopup* enclosing_popup(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* p = qobject_cast<DropDownMenuPopup*>(w)) return p;
    return nullptr;
}

}  // namespace

// The result is shared and const. Levels are later compared by pointer, not by content, so two
// menus built from equal entries count as different ones.
MenuStructureRef make_menu(std::vector<MenuEntry> entries) {
    auto m = std::make_shared<MenuStructure>();
    m->entries = std::move(entries);
    return m;
}

MenuRow::MenuRow(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

MenuItem::MenuItem(const QString& label, MenuAction callback_, DropDownMenuPopup* popup_ref_, QWidget* parent)
    : MenuRow(label, parent), callback(std::move(callback_)), popup_ref(popup_ref_) {
    connect(this, &QPushButton::clicked, this, &MenuItem::on_execute);
}

void MenuItem::on_execute() {
    // The action may open pop-ups of its own (they stay) or close menus
    // (this row's pop-up among them): hold it by a guarded pointer.
    QPointer<DropDownMenuPopup> holder = popup_ref;
    // Looked up before the action runs, because afterwards the pop-up may be gone and the error
    // message still needs its window.
    QWidget* window = holder ? holder->window_widget() : nullptr;
    const MenuAction action = callback;  // the action may delete this row
    QString failure;
    try {
        if (action) action();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QCoreApplication::translate("vestrel::DropDownMenuPopup", "Unknown error");
    }
    // Tests for null rather than empty, so an exception whose message is empty is still reported.
    if (!failure.isNull())
        show_message_popup(QCoreApplication::translate("vestrel::DropDownMenuPopup", "Error"), failure,
                           SizeHint{0.4, 0.3}, window);
    if (holder) holder->dismiss();
}

SubMenuItem::SubMenuItem(const QString& label, MenuStructureRef submenu, MenuStructureRef root,
                         MenuStructureRef parent_s, QWidget* parent)
    : MenuRow(QStringLiteral("> ") + label, parent),
      submenu_structure(std::move(submenu)),
      root_structure(std::move(root)),
      parent_structure(std::move(parent_s)) {
    connect(this, &QPushButton::clicked, this, &SubMenuItem::open_submenu);
}

void SubMenuItem::open_submenu() {
    DropDownMenuPopup* current = enclosing_popup(this);
    // The row's text carries the "> " prefix, so an entry "Sort" opens a pop-up titled "> Sort".
    auto* p = new DropDownMenuPopup(submenu_structure, root_structure, parent_structure, text());
    p->open(current ? current->window_widget() : nullptr);
}

BackItem::BackItem(MenuStructureRef parent_s, MenuStructureRef root, const QString& title_, QWidget* parent)
    : MenuRow(QCoreApplication::translate("vestrel::DropDownMenuPopup", "< Back"), parent),
      parent_structure(std::move(parent_s)),
      root_structure(std::move(root)),
      title(title_) {
    connect(this, &QPushButton::clicked, this, &BackItem::go_back);
}

// Example with levels R (root), A, B and C: going back from C builds B with R as its parent, so
// going back again leads to R, not A. R itself is built with no parent and ends in "Close Menu".
void BackItem::go_back() {
    DropDownMenuPopup* current = enclosing_popup(this);
    QWidget* window = current ? current->window_widget() : nullptr;
    // Taken before the pop-up (and this row with it) goes.
    const MenuStructureRef parent_s = parent_structure, root = root_structure;
    const QString t = title;
    dismiss_current();
    // Below the outermost level the new menu's parent is the root: its own
    // "< Back" leads straight to the outermost menu.
    auto* p = new DropDownMenuPopup(parent_s, root, parent_s == root ? nullptr : root, t);
    p->open(window);
}

void BackItem::dismiss_current() {
    if (DropDownMenuPopup* current = enclosing_popup(this)) current->dismiss();
}

// Only builds the pop-up, which is thereby registered at once; the caller has to open or dismiss
// it.
DropDownMenuPopup* BackItem::get_parent_popup() {
    return new DropDownMenuPopup(parent_structure, root_structure,
                                 parent_structure == root_structure ? nullptr : root_structure, title);
}

CloseMenuItem::CloseMenuItem(DropDownMenuPopup* popup_ref_, QWidget* parent)
    : MenuRow(QCoreApplication::translate("vestrel::DropDownMenuPopup", "Close Menu"), parent), popup_ref(popup_ref_) {
    connect(this, &QPushButton::clicked, this, &CloseMenuItem::close_all);
}

void CloseMenuItem::close_all() {
    // A copy: each dismissal changes the registry.
    std::vector<QPointer<DropDownMenuPopup>> all;
    // Guarded pointers, since dismissing one pop-up may destroy another that is still waiting in
    // the copy.
    for (DropDownMenuPopup* p : DropDownMenuPopup::_active_popups()) all.emplace_back(p);
    for (const QPointer<DropDownMenuPopup>& p : all)
        if (p) p->dismiss();
}

DropDownMenuPopup::DropDownMenuPopup(MenuStructureRef structure_, MenuStructureRef root_structure_,
                                     MenuStructureRef parent_structure_, const QString& title)
    : Popup(title, nullptr, SizeHint{kSize, kSize}),
      structure(structure_ ? std::move(structure_) : make_menu({})),
      root_structure(root_structure_ ? std::move(root_structure_) : structure),
      parent_structure(std::move(parent_structure_)) {
    // Registered at construction, not at opening, so a pop-up that was built but never opened is
    // listed too.
    registry().push_back(this);
    // A press outside or Escape closes the pop-up without passing here.
    connect(this, &Popup::dismissed, this, [this] { leave_registry(); });

    list_box_ = new QWidget;
    list_box_->setObjectName(QStringLiteral("menu_list"));
    layout_ = new QVBoxLayout(list_box_);
    layout_->setSpacing(5);
    layout_->setContentsMargins(5, 5, 5, 5);
    // As tall as its rows, never stretched; a scroll view around it when
    // the rows are taller than the pop-up.
    list_box_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll_->setWidget(list_box_);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    list_box_->setAutoFillBackground(false);
    set_content(scroll_);
    // Comes last because it adds rows to the layout and sizes the list box made above. It clears
    // nothing first, so a second call would append the rows again.
    build_menu();
}

DropDownMenuPopup::~DropDownMenuPopup() { leave_registry(); }

void DropDownMenuPopup::build_menu() {
    for (const MenuEntry& e : structure->entries) {
        // An entry with an empty action still gets a row, which merely closes the pop-up; a null
        // sub-menu gets none.
        if (const auto* action = std::get_if<MenuAction>(&e.value)) {
            layout_->addWidget(new MenuItem(e.label, *action, this, list_box_));
        } else if (const auto* sub = std::get_if<MenuStructureRef>(&e.value); sub && *sub) {
            // This level is handed over as the parent, which is what gives the sub-menu its "<
            // Back" row.
            layout_->addWidget(new SubMenuItem(e.label, *sub, root_structure, structure, list_box_));
        }
    }
    if (parent_structure && !parent_structure->empty())
        layout_->addWidget(new BackItem(parent_structure, root_structure,
                                        QCoreApplication::translate("vestrel::DropDownMenuPopup", "Menu"), list_box_));
    else layout_->addWidget(new CloseMenuItem(this, list_box_));
    // At least 1, as the navigation row is always added. Three rows give 3 * 40 + 2 * 5 + 2 * 5 =
    // 140 px; the final 2 * 5 repeats the top and bottom margins set in the constructor and must
    // change with them.
    const int n = layout_->count();
    list_box_->setFixedHeight(n * MenuRow::kHeight + (n - 1) * layout_->spacing() + 2 * 5);
}

std::vector<MenuRow*> DropDownMenuPopup::rows() const {
    std::vector<MenuRow*> out;
    for (int i = 0; i < layout_->count(); ++i)
        if (auto* r = qobject_cast<MenuRow*>(layout_->itemAt(i)->widget())) out.push_back(r);
    return out;
}

void DropDownMenuPopup::dismiss() {
    leave_registry();
    if (is_open()) Popup::dismiss();
    else if (delete_on_dismiss()) deleteLater();  // built and never opened
}

// Does nothing when the pop-up is no longer listed, so dismissal, the dismissed signal and the
// destructor may each call it.
void DropDownMenuPopup::leave_registry() {
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

// A live view, not a snapshot: copy it before a loop that builds or closes menus.
const std::vector<DropDownMenuPopup*>& DropDownMenuPopup::_active_popups() { return registry(); }

}  // namespace vestrel
