// SPDX-License-Identifier: GPL-3.0-or-later
// The "Guides" pop-up: the playlist's programme guide addresses (the
// header's x-tvg-url) in order, to add, remove, edit and reorder. OK writes
// them back as one undo step; Cancel or a click outside changes nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/document/value.h"

class QListWidget;
class QPushButton;

namespace vestrel {

class Popup;

class GuidesEditor : public QWidget {
    Q_OBJECT
public:
    explicit GuidesEditor(const QStringList& addresses, QWidget* parent = nullptr);
    // The addresses as the list holds them, blanks dropped.
    QStringList addresses() const;

    QListWidget* list() const { return list_; }
    void add_address(const QString& text);
    void remove_selected();
    void move_selected(int by);

signals:
    void accepted();
    void rejected();

private:
    void update_buttons();
    QListWidget* list_;
    QPushButton *add_ = nullptr, *remove_ = nullptr, *up_ = nullptr, *down_ = nullptr;
};

// The header's guide addresses of a tree, and a list back in the document's form.
QStringList guide_address_list(const Value& root);
std::vector<std::string> to_std_list(const QStringList& list);

// What the pop-up offers besides the list, each a button below it (none
// when unset). A button first takes the list as OK does, then closes the
// pop-up and runs its action.
struct GuideActions {
    std::function<void(QStringList addresses)> load;  // "Load guides": the addresses listed
    std::function<void()> load_file;                  // "Load guide file…"
    std::function<void()> no_guide;                   // the "No guide" filter on or off
    std::function<void()> time_shift;                 // "Time shift…"
    std::function<void()> match_ids;                  // "Match tvg-id…"
    bool no_guide_on = false;
    QString loaded;  // what is loaded now, shown under the list
};

// Opens the pop-up over parent with the current addresses; on OK calls
// apply with the new list (only when it differs).
Popup* open_guides_popup(QWidget* parent, const QStringList& addresses, std::function<void(QStringList)> apply,
                         const GuideActions& actions = {});

}  // namespace vestrel
