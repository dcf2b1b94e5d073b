// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/refresh_rules.h"

#include "app/document/group_titles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vestrel {

using refresh::GroupRule;

namespace {

// Edits the list of group rules as rows of widgets and gives it back as GroupRule values.
// add_rule() builds a row both for the rules passed in and for the Add button, and remove_row()
// takes one out; rows_ holds them in the order shown, which is the order in which rules are tried.
// The text lives only in the widgets until OK, when problem() checks the rows and, if it finds
// nothing, rules() reads them for the accepted signal.
QPushButton* tall_button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(40);
    return b;
}

}  // namespace

GroupRulesEditor::GroupRulesEditor(const std::vector<GroupRule>& rules, const QStringList& groups, QWidget* parent)
    : QWidget(parent), groups_(groups) {
    setObjectName(QStringLiteral("group_rules"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* intro = new QLabel(
        tr("Rules for groups that are new upstream, applied on every refresh. A pattern is a group's title with "
           "* for any text and ? for one character (case is ignored; subgroups read \"Group/Subgroup\"). The "
           "first rule that fits decides."));
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* holder = new QWidget;
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(5);
    empty_ = new QLabel(tr("No rules: new groups are added as the provider names them."));
    empty_->setObjectName(QStringLiteral("no_rules"));
    // The label and the stretch stay in the layout for good, behind the rows; the label is only
    // shown or hidden.
    list_->addWidget(empty_);
    list_->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    add_ = tall_button(tr("Add rule"), "add_rule");
    ok_ = tall_button(tr("OK"), "ok");
    cancel_ = tall_button(tr("Cancel"), "cancel");
    line->addWidget(add_, 1);
    line->addWidget(ok_, 1);
    line->addWidget(cancel_, 1);
    column->addWidget(buttons);

    // Needs list_ and empty_ in place, as add_rule() uses both.
    for (const GroupRule& r : rules) add_rule(r);
    connect(add_, &QPushButton::clicked, this, [this] {
        add_rule(GroupRule{});
        rows_.back().pattern->setFocus();
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        // The error is worked out afresh at each OK: a failed check shows it and emits nothing, a
        // passed one hides it.
        const QString why = problem();
        error_->setText(why);
        error_->setVisible(!why.isEmpty());
        // this-> is needed because the constructor's parameter rules hides the method of that
        // name.
        if (why.isEmpty()) emit accepted(this->rules());
    });
    connect(cancel_, &QPushButton::clicked, this, &GroupRulesEditor::rejected);
}

void GroupRulesEditor::add_rule(const GroupRule& rule) {
    Row row;
    row.line = new QWidget;
    auto* h = new QHBoxLayout(row.line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    row.pattern = new QLineEdit(QString::fromStdString(rule.pattern));
    row.pattern->setObjectName(QStringLiteral("pattern"));
    row.pattern->setPlaceholderText(tr("Group pattern, e.g. Adult*"));
    row.pattern->setAccessibleName(tr("Group pattern"));
    row.pattern->setMinimumHeight(36);
    row.action = new QComboBox;
    row.action->setObjectName(QStringLiteral("action"));
    // The order of these two entries is a contract: index 1 means "Put into" here, in the enabling
    // below, in rules() and in problem().
    row.action->addItem(tr("Hide"));
    row.action->addItem(tr("Put into"));
    row.action->setCurrentIndex(rule.action == GroupRule::Action::SendTo ? 1 : 0);
    row.action->setAccessibleName(tr("What happens to the new group"));
    row.group = new QComboBox;
    row.group->setObjectName(QStringLiteral("group"));
    row.group->setEditable(true);
    row.group->addItems(groups_);
    // Set even when empty: filling the box selects its first group, and a new rule would otherwise
    // start with a target nobody chose.
    row.group->setCurrentText(rule.to.empty() ? QString() : QString::fromStdString(join_group_title(rule.to)));
    row.group->lineEdit()->setPlaceholderText(tr("Group"));
    row.group->setAccessibleName(tr("Group to put it into"));
    row.group->lineEdit()->setAccessibleName(row.group->accessibleName());
    // Set by hand for the start, since the signal that follows the action is connected only
    // further down.
    row.group->setEnabled(rule.action == GroupRule::Action::SendTo);
    row.group->setMinimumWidth(160);
    row.remove = new QPushButton(tr("Remove"));
    row.remove->setObjectName(QStringLiteral("remove_rule"));
    row.remove->setAccessibleName(tr("Remove rule"));
    h->addWidget(row.pattern, 2);
    h->addWidget(row.action);
    h->addWidget(row.group, 2);
    h->addWidget(row.remove);
    QComboBox* group = row.group;
    connect(row.action, &QComboBox::currentIndexChanged, group, [group](int i) { group->setEnabled(i == 1); });
    QWidget* line = row.line;
    // Captures the widget and not its index, because indexes shift: after the first of three rows
    // goes, the others are 0 and 1.
    connect(row.remove, &QPushButton::clicked, this, [this, line] { remove_row(line); });
    // Inserted behind the existing rows and before the label: with two rows the new one goes to
    // index 2. This holds as long as rows_ and the layout keep the same order.
    list_->insertWidget(int(rows_.size()), row.line);
    rows_.push_back(row);
    empty_->hide();
}

void GroupRulesEditor::remove_row(QWidget* line) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [line](const Row& r) { return r.line == line; });
    if (it == rows_.end()) return;
    rows_.erase(it);
    // The click comes from a button inside this line, so deleting it at once would destroy the
    // sender during its own signal. The row has already left rows_, so rules() and problem() no
    // longer see it.
    line->deleteLater();
    empty_->setVisible(rows_.empty());
}

std::vector<GroupRule> GroupRulesEditor::rules() const {
    std::vector<GroupRule> out;
    for (const Row& r : rows_) {
        const QString pattern = r.pattern->text().trimmed();
        // A row with a blank pattern is dropped without a message; problem() skips it as well.
        if (pattern.isEmpty()) continue;
        GroupRule rule;
        rule.pattern = pattern.toStdString();
        // The group is read only for "Put into", so text left in a disabled field doesn't get into
        // a hiding rule. Such a rule keeps GroupRule's default action, which therefore has to mean
        // hiding.
        if (r.action->currentIndex() == 1) {
            rule.action = GroupRule::Action::SendTo;
            rule.to = group_path_of_title(r.group->currentText().trimmed().toStdString());
        }
        out.push_back(std::move(rule));
    }
    return out;
}

// Returns the message for the first row at fault, or an empty string. It trims and converts just
// as rules() does, so what is checked is what gets emitted: "Adult*" with "Put into" and only
// spaces as the group is judged on an empty title.
QString GroupRulesEditor::problem() const {
    for (const Row& r : rows_) {
        if (r.pattern->text().trimmed().isEmpty() || r.action->currentIndex() != 1) continue;
        if (group_path_of_title(r.group->currentText().trimmed().toStdString()).empty())
            return tr("The rule for \"%1\" needs the group to put new groups into.").arg(r.pattern->text().trimmed());
    }
    return {};
}

}  // namespace vestrel
