// SPDX-License-Identifier: GPL-3.0-or-later
// The review of a refresh: what changed upstream, row by row, before
// anything changes. Rows are grouped by kind (added, gone, renamed upstream,
// moved upstream, address changed, ambiguous), each kind with its count and
// a tick that ticks or unticks all of its rows; each row has its own tick
// and the group path of its channel. An ambiguous row offers the channels
// its key fits: picking one ticks it.
#pragma once

#include "app/document/value.h"
#include "app/refresh/refresh_engine.h"

#include <QWidget>

#include <array>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vestrel {

class RefreshReview : public QWidget {
    Q_OBJECT
public:
    // new_tree: the provider's playlist as fetched (the ambiguous rows'
    // candidates are its channels).
    RefreshReview(const refresh::RefreshResult& result, const Value& new_tree, QWidget* parent = nullptr);

    // The rows as the user left them: ticks, and the candidate picked.
    std::vector<refresh::ReviewRow> rows() const;

    QLabel* summary() const { return summary_; }
    QTreeWidget* tree() const { return tree_; }
    QPushButton* accept_button() const { return accept_; }
    QPushButton* cancel_button() const { return cancel_; }
    QPushButton* rules_button() const { return rules_; }
    // The heading item of a kind; null when the refresh has no row of it.
    QTreeWidgetItem* kind_item(refresh::RowKind kind) const { return kind_items_[std::size_t(kind)]; }
    // The item of result.rows[i].
    QTreeWidgetItem* row_item(std::size_t i) const { return row_items_[i]; }
    // The candidate chooser of an ambiguous row (null for other rows).
    QComboBox* choice_box(std::size_t i) const;

signals:
    void accepted(const std::vector<vestrel::refresh::ReviewRow>& rows);
    void rejected();
    // "Rules…": the user wants to edit the group rules.
    void rules_requested();

private:
    std::vector<refresh::ReviewRow> rows_;
    QLabel* summary_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QPushButton* accept_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* rules_ = nullptr;
    std::array<QTreeWidgetItem*, refresh::kRowKindCount> kind_items_{};
    std::vector<QTreeWidgetItem*> row_items_;
};

// The heading of a kind in the review: "Renamed upstream".
QString review_kind_title(refresh::RowKind kind);

}  // namespace vestrel
