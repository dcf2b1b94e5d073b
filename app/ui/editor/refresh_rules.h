// SPDX-License-Identifier: GPL-3.0-or-later
// The group rules of a source-linked playlist, edited from the refresh
// review: a list of rules, each a wildcard pattern for the title of a new
// upstream group ("Adult*", "*/Sport") and what happens to such a group:
// hidden, or put into a chosen group. The first rule that fits decides.
#pragma once

#include "app/refresh/refresh_state.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vestrel {

class GroupRulesEditor : public QWidget {
    Q_OBJECT
public:
    // groups: the playlist's group titles, offered as the groups to put new
    // ones into (any other title can be typed).
    GroupRulesEditor(const std::vector<refresh::GroupRule>& rules, const QStringList& groups,
                     QWidget* parent = nullptr);

    // The rules as the list shows them; rows with no pattern are left out.
    std::vector<refresh::GroupRule> rules() const;

    int row_count() const { return int(rows_.size()); }
    QLineEdit* pattern_field(int row) const { return rows_[std::size_t(row)].pattern; }
    QComboBox* action_box(int row) const { return rows_[std::size_t(row)].action; }
    QComboBox* group_box(int row) const { return rows_[std::size_t(row)].group; }
    QPushButton* remove_button(int row) const { return rows_[std::size_t(row)].remove; }
    QPushButton* add_button() const { return add_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }
    QLabel* error_label() const { return error_; }

    // A new row at the end, for the rule given.
    void add_rule(const refresh::GroupRule& rule);

signals:
    // OK with rules that are all complete.
    void accepted(const std::vector<vestrel::refresh::GroupRule>& rules);
    void rejected();

private:
    struct Row {
        QWidget* line = nullptr;
        QLineEdit* pattern = nullptr;
        QComboBox* action = nullptr;
        QComboBox* group = nullptr;
        QPushButton* remove = nullptr;
    };
    void remove_row(QWidget* line);
    // Why the rules cannot be taken as they are; empty when they can.
    QString problem() const;

    QStringList groups_;
    std::vector<Row> rows_;
    QVBoxLayout* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace vestrel
