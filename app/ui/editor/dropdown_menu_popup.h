// SPDX-License-Identifier: GPL-3.0-or-later
// Menus as stacks of pop-ups.
//
// A menu structure is an ordered list of labelled entries: an action (run
// with no arguments), a nested structure (a sub-menu), or anything else (no
// row). DropDownMenuPopup shows one level of a structure as a column of
// 40 px rows; a sub-menu row opens a further pop-up on top, so a menu several
// levels deep is a stack of open pop-ups. Every menu pop-up of the program is
// listed in one registry from its construction to its closing, which is how
// "Close Menu" closes them all, whichever menu they belong to.
//
// Each pop-up has one navigation row, the last row, below the item rows: it
// is added after them, and reading down a menu its entries come first and
// the way out ("< Back" or "Close Menu") last. Rows that do not fit the
// pop-up scroll, so every row stays reachable.
#pragma once

#include "app/ui/common/popup.h"

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace vestrel {

struct MenuStructure;
using MenuStructureRef = std::shared_ptr<const MenuStructure>;
using MenuAction = std::function<void()>;

struct MenuEntry {
    QString label;
    // monostate: a value that is neither (it gives no row).
    std::variant<std::monostate, MenuAction, MenuStructureRef> value;
};

struct MenuStructure {
    std::vector<MenuEntry> entries;
    bool empty() const { return entries.empty(); }
};

MenuStructureRef make_menu(std::vector<MenuEntry> entries);

class DropDownMenuPopup;

// The rows. Each runs its job when clicked (on release over it).
class MenuRow : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    MenuRow(const QString& text, QWidget* parent);
};

class MenuItem : public MenuRow {
    Q_OBJECT
public:
    MenuItem(const QString& label, MenuAction callback, DropDownMenuPopup* popup_ref, QWidget* parent);
    // Runs the action, then closes the pop-up holding the row. An action
    // that fails shows "Error" with its message; the pop-up closes anyway.
    void on_execute();

    MenuAction callback;
    QPointer<DropDownMenuPopup> popup_ref;
};

class SubMenuItem : public MenuRow {
    Q_OBJECT
public:
    SubMenuItem(const QString& label, MenuStructureRef submenu_structure, MenuStructureRef root_structure,
                MenuStructureRef parent_structure, QWidget* parent);
    // Opens a pop-up of the nested structure on top, titled with this row's text.
    void open_submenu();

    MenuStructureRef submenu_structure, root_structure, parent_structure;
};

class BackItem : public MenuRow {
    Q_OBJECT
public:
    BackItem(MenuStructureRef parent_structure, MenuStructureRef root_structure, const QString& title, QWidget* parent);
    // Closes the pop-up holding the row and opens one of the parent structure.
    void go_back();
    void dismiss_current();
    DropDownMenuPopup* get_parent_popup();

    MenuStructureRef parent_structure, root_structure;
    QString title;
};

class CloseMenuItem : public MenuRow {
    Q_OBJECT
public:
    CloseMenuItem(DropDownMenuPopup* popup_ref, QWidget* parent);
    // Closes every open menu pop-up, in the order they were built.
    void close_all();

    QPointer<DropDownMenuPopup> popup_ref;
};

class DropDownMenuPopup : public Popup {
    Q_OBJECT
public:
    static constexpr double kSize = 0.8;

    // root_structure defaults to structure. The caller opens the pop-up.
    explicit DropDownMenuPopup(MenuStructureRef structure, MenuStructureRef root_structure = nullptr,
                               MenuStructureRef parent_structure = nullptr, const QString& title = tr("Menu"));
    ~DropDownMenuPopup() override;

    MenuStructureRef structure, root_structure, parent_structure;

    // The list box and its rows, top to bottom.
    QWidget* list_box() const { return list_box_; }
    QScrollArea* scroll_area() const { return scroll_; }
    std::vector<MenuRow*> rows() const;

    void build_menu();
    // Closes the pop-up and takes it out of the registry. Every way a menu
    // pop-up closes (a row, a press outside, Escape) ends here.
    void dismiss();

    // Menu pop-ups built and not yet closed, in the order they were built.
    static const std::vector<DropDownMenuPopup*>& _active_popups();

private:
    void leave_registry();
    QWidget* list_box_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

}  // namespace vestrel
