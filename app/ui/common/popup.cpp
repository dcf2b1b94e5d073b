// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/popup.h"

#include "app/ui/common/style_manager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vestrel {

namespace {

// Runs modal pop-ups as child widgets that cover and dim a window, with a centred panel for the
// content. open attaches the pop-up to its window, appends it to a registry shared by all windows
// and installs event filters; dismiss undoes this and hands the focus back. The order of the
// registry decides which pop-up of a window is on top, and only that one holds back keys and focus
// from the widgets beneath. The two functions at the end build ready-made message and question
// pop-ups on the same class.
QPointer<QWidget>& registered_window() {
    static QPointer<QWidget> window;
    return window;
}

// Open pop-ups in opening order, all windows together.
QList<QPointer<Popup>>& registry() {
    static QList<QPointer<Popup>> list;
    return list;
}

// The ancestor counts as inside itself, so events sent to the pop-up's own widget are let through.
bool is_inside(const QObject* object, const QWidget* ancestor) {
    for (const QObject* o = object; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

}  // namespace

void set_main_window(QWidget* window) { registered_window() = window; }

// The registered window wins while it exists; its QPointer turns null once it is destroyed, and
// the active window is tried next. Pop-ups are skipped in the last search because one opened
// without a window is itself top-level.
QWidget* main_window() {
    if (QWidget* w = registered_window()) return w;
    if (QWidget* w = QApplication::activeWindow()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<Popup*>(w)) return w;
    return nullptr;
}

Popup::Popup(const QString& title, QWidget* content, SizeHint size, bool auto_dismiss)
    : QWidget(nullptr), size_(size), auto_dismiss_(auto_dismiss) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt must not erase the background first, or the half-transparent fill in paintEvent would not
    // let the window show through.
    setAttribute(Qt::WA_NoSystemBackground);
    // Assistive technology names the pop-up (it takes the focus) by its title.
    setAccessibleName(title);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("popup_panel"));
    panel_->setAutoFillBackground(true);
    panel_->setPalette(toolkit_palette());
    panel_->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(8);

    title_label_ = new QLabel(title, panel_);
    title_label_->setObjectName(QStringLiteral("popup_title"));
    QFont f = title_label_->font();
    f.setPixelSize(22);
    title_label_->setFont(f);
    column->addWidget(title_label_);

    separator_ = new QFrame(panel_);
    separator_->setFixedHeight(2);
    separator_->setAutoFillBackground(true);
    QPalette sp = separator_->palette();
    sp.setColor(QPalette::Window, QColor(47, 167, 212));
    separator_->setPalette(sp);
    column->addWidget(separator_);

    if (content) set_content(content);
    hide();
}

// Covers a pop-up destroyed while still open, for example along with its window. It only leaves
// the registry: no signal is emitted and no focus is moved.
Popup::~Popup() {
    if (open_) {
        registry().removeAll(QPointer<Popup>(this));
        // Entries whose pop-up is already gone have turned null; this sweeps them out.
        registry().removeAll(QPointer<Popup>());
    }
}

void Popup::set_title(const QString& title) {
    title_label_->setText(title);
    setAccessibleName(title);
}
QString Popup::title() const { return title_label_->text(); }

void Popup::set_content(QWidget* content) {
    auto* column = static_cast<QVBoxLayout*>(panel_->layout());
    if (content_) {
        column->removeWidget(content_);
        // Deletion waits for the event loop, so a slot running in the old content can replace it.
        content_->deleteLater();
    }
    content_ = content;
    // The stretch of 1 gives the content the height left below the title and separator.
    if (content_) column->addWidget(content_, 1);
}

void Popup::set_size_hint(SizeHint size) {
    size_ = size;
    relayout();
}

void Popup::open(QWidget* window) {
    if (open_) return;
    window_ = window ? window : main_window();
    if (window_) {
        setParent(window_);
        setGeometry(window_->rect());
        window_->installEventFilter(this);
    } else {
        resize(800, 600);  // no window to cover: stand alone rather than vanish
    }
    // This must be set before relayout, which does nothing for a closed pop-up.
    open_ = true;
    registry().append(this);
    // A filter on the application sees events for widgets anywhere in the program, which is what
    // lets eventFilter stop keys meant for the window beneath.
    qApp->installEventFilter(this);
    // Read before setFocus below, which would otherwise make the pop-up remember itself.
    focus_before_ = QApplication::focusWidget();
    relayout();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    emit opened();
}

void Popup::dismiss() {
    if (!open_) return;
    // Cleared first, so a second dismiss set off by the steps below returns at once.
    open_ = false;
    registry().removeAll(QPointer<Popup>(this));
    registry().removeAll(QPointer<Popup>());
    qApp->removeEventFilter(this);
    if (window_) window_->removeEventFilter(this);
    hide();
    if (Popup* below = top_popup(window_)) {
        below->setFocus(Qt::PopupFocusReason);
    } else {
        // Opened from inside a pop-up that has closed since (a dialog's
        // answer shown as it closes): the focus goes back where that one
        // took it from, not into its hidden field.
        QWidget* target = focus_before_;
        // Say A was opened from field F, B was opened from a field inside A, and A closed first. B
        // remembers A's hidden field; the walk up its parents finds A, and A's own focus_before_
        // leads to F. The limit of 16 hops ends the search even if pop-ups refer to each other in
        // a circle.
        for (int hops = 0; target && !target->isVisible() && hops < 16; ++hops) {
            Popup* holder = nullptr;
            for (QWidget* w = target; w && !holder; w = w->parentWidget()) holder = qobject_cast<Popup*>(w);
            target = holder && holder != this ? holder->focus_before_.data() : nullptr;
        }
        if (target) target->setFocus(Qt::OtherFocusReason);
    }
    emit dismissed();
    // Deletion is deferred and comes after the signal, so handlers of dismissed can still read the
    // pop-up.
    if (delete_on_dismiss_) deleteLater();
}

// A null window stands for the main window. The result runs from the oldest to the newest, which
// is why top_popup takes the last one.
QList<Popup*> Popup::open_popups(QWidget* window) {
    if (!window) window = main_window();
    QList<Popup*> out;
    for (const QPointer<Popup>& p : registry())
        if (p && p->open_ && p->window_ == window) out.append(p.data());
    return out;
}

Popup* Popup::top_popup(QWidget* window) {
    const QList<Popup*> list = open_popups(window);
    return list.isEmpty() ? nullptr : list.back();
}

void Popup::relayout() {
    if (!open_) return;
    const QSize area = size();
    const QSize natural = panel_->sizeHint();
    const int w = size_.x ? int(std::lround(area.width() * std::clamp(*size_.x, 0.0, 1.0))) : natural.width();
    const int h = size_.y ? int(std::lround(area.height() * std::clamp(*size_.y, 0.0, 1.0))) : natural.height();
    // A hint of 0.5 by 0.4 in an 800 x 600 area gives a 400 x 240 panel at 200, 180. An axis
    // without a hint uses the panel's own size hint.
    panel_->setGeometry((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

bool Popup::eventFilter(QObject* watched, QEvent* event) {
    // Handled before the test for the top pop-up, so those lower in the stack follow the window's
    // size as well.
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        relayout();
        return false;
    }
    // Only the top pop-up of the window acts, so stacked ones do not each handle the same key. The
    // widget check is what allows the cast below.
    if (!open_ || !window_ || top_popup(window_) != this || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    // Other windows keep their events, and so do widgets within this pop-up.
    if (target->window() != window_->window() || is_inside(target, this)) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
        // Keys meant for the screen beneath: the pop-up is modal.
        if (event->type() == QEvent::KeyPress) keyPressEvent(static_cast<QKeyEvent*>(event));
        // Returning true swallows the event. The press was passed to keyPressEvent first, so
        // Escape works even when the focus is beneath.
        return true;
    // The widget beneath still receives its event, but the focus comes straight back to the
    // pop-up.
    case QEvent::FocusIn: setFocus(Qt::PopupFocusReason); return false;
    default: return false;
    }
}

void Popup::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // The panel's geometry is in the pop-up's coordinates, as is the event position, so they
    // compare directly. Only a press on the dimmed area closes.
    if (auto_dismiss_ && !panel_->geometry().contains(event->position().toPoint())) dismiss();
}

void Popup::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void Popup::keyPressEvent(QKeyEvent* event) {
    event->accept();  // never let keys fall through to the screen beneath
    if (event->key() == Qt::Key_Escape && auto_dismiss_) dismiss();
}

void Popup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 178));
}

// The pop-up is already open on return, so a slot connected to opened afterwards misses that
// signal.
Popup* show_message_popup(const QString& title, const QString& message, SizeHint size, QWidget* window) {
    auto* label = new QLabel(message);
    label->setObjectName(QStringLiteral("popup_message"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = label->font();
    f.setPixelSize(20);
    label->setFont(f);
    auto* popup = new Popup(title, label, size, true);
    popup->open(window);
    return popup;
}

// The pop-up is returned unopened and its buttons do nothing yet: the caller connects them, in the
// order they were given, and then calls open.
QuestionPopup make_question_popup(const QString& title, const QString& message,
                                  std::initializer_list<std::pair<QString, const char*>> buttons, SizeHint size) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* label = new QLabel(message);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont text_font = label->font();
    text_font.setPixelSize(20);
    label->setFont(text_font);
    column->addWidget(label, 1);
    auto* row = new QHBoxLayout;
    QuestionPopup q{nullptr, {}};
    for (const auto& [text, object_name] : buttons) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(object_name));
        b->setFont(text_font);
        b->setFixedHeight(48);
        b->setAutoDefault(false);
        row->addWidget(b);
        q.buttons.push_back(b);
    }
    column->addLayout(row);
    // With auto-dismiss on, Escape or a press outside the panel closes the question without any
    // button, so callers must allow for no answer.
    q.popup = new Popup(title, content, size, true);
    return q;
}

}  // namespace vestrel
