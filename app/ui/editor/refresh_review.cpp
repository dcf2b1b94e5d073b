// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/refresh_review.h"

#include "app/document/group_titles.h"
#include "app/document/row_identity.h"
#include "app/refresh/refresh_state.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace vestrel {

using refresh::ReviewRow;
using refresh::RowKind;

namespace {

// Turns the result of a refresh into a tick list and reads the user's decisions back from it. The
// constructor builds everything in one pass: the summary text, a heading per kind that has rows,
// an item per row under its heading, and a chooser on each ambiguous row. From then on the state
// lives in the widgets; rows_ keeps the rows as they came, and rows() lays the ticks and choices
// over a copy. row_items_ runs parallel to rows_, so one index serves both. Accept hands that copy
// out by signal, and nothing here changes the playlist.
constexpr int kRowRole = Qt::UserRole + 1;

QString text_of(const std::string& s) { return QString::fromStdString(s); }

// An empty path is a channel outside any group. It gets a label of its own so that the Group
// column isn't blank.
QString path_text(const std::vector<std::string>& path) {
    return path.empty() ? QCoreApplication::translate("vestrel::RefreshReview", "(top level)")
                        : text_of(join_group_title(path));
}

// What a row says besides its name and group.
QString change_text(const ReviewRow& r) {
    QString out;
    switch (r.kind) {
    case RowKind::Added:
        out = r.returned ? QCoreApplication::translate("vestrel::RefreshReview", "came back, with the edits it had")
                         : QCoreApplication::translate("vestrel::RefreshReview", "new upstream");
        if (r.hidden_by_group)
            out +=
                QCoreApplication::translate("vestrel::RefreshReview", "; its group was removed or is hidden by a rule");
        return out;
    case RowKind::Gone:
        return QCoreApplication::translate("vestrel::RefreshReview",
                                           "gone upstream: leaves the playlist, kept for its return");
    case RowKind::Ambiguous:
        return QCoreApplication::translate("vestrel::RefreshReview",
                                           "several channels fit: pick one, or leave it as it is");
    default: break;
    }
    if (!r.before.empty() || !r.after.empty()) out = text_of(r.before) + QStringLiteral(" \u2192 ") + text_of(r.after);
    return out;
}

}  // namespace

// A free function has no tr(), so it names the class's translation context itself; these strings
// then share one context with the tr() calls below. A value outside the listed kinds gives an
// empty title.
QString review_kind_title(RowKind kind) {
    switch (kind) {
    case RowKind::Added: return QCoreApplication::translate("vestrel::RefreshReview", "Added");
    case RowKind::Gone: return QCoreApplication::translate("vestrel::RefreshReview", "Gone");
    case RowKind::RenamedUpstream: return QCoreApplication::translate("vestrel::RefreshReview", "Renamed upstream");
    case RowKind::MovedUpstream: return QCoreApplication::translate("vestrel::RefreshReview", "Moved upstream");
    case RowKind::AddressChanged: return QCoreApplication::translate("vestrel::RefreshReview", "Address changed");
    case RowKind::Ambiguous: return QCoreApplication::translate("vestrel::RefreshReview", "Ambiguous");
    }
    return {};
}

// "renamed upstream 3": a kind and its count inside the summary's sentence.
QString review_kind_count(RowKind kind, std::size_t n) {
    // QT_TRANSLATE_NOOP only marks the literal for the translation tools; the lookup happens in
    // the return below. Each kind has its whole phrase, so a translation can put the number where
    // its language wants it.
    const char* text = nullptr;
    switch (kind) {
    case RowKind::Added: text = QT_TRANSLATE_NOOP("vestrel::RefreshReview", "added %1"); break;
    case RowKind::Gone: text = QT_TRANSLATE_NOOP("vestrel::RefreshReview", "gone %1"); break;
    case RowKind::RenamedUpstream: text = QT_TRANSLATE_NOOP("vestrel::RefreshReview", "renamed upstream %1"); break;
    case RowKind::MovedUpstream: text = QT_TRANSLATE_NOOP("vestrel::RefreshReview", "moved upstream %1"); break;
    case RowKind::AddressChanged: text = QT_TRANSLATE_NOOP("vestrel::RefreshReview", "address changed %1"); break;
    case RowKind::Ambiguous: text = QT_TRANSLATE_NOOP("vestrel::RefreshReview", "ambiguous %1"); break;
    }
    return text ? QCoreApplication::translate("vestrel::RefreshReview", text).arg(n) : QString();
}

// result and new_tree are only read while this runs: the rows are copied and the candidates become
// plain text and indexes. Neither has to outlive the constructor on the widget's account.
RefreshReview::RefreshReview(const refresh::RefreshResult& result, const Value& new_tree, QWidget* parent)
    : QWidget(parent), rows_(result.rows) {
    setObjectName(QStringLiteral("refresh_review"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    QString summary = tr("%1 channels from the provider before, %2 now; %3 gone, %4 came back.")
                          .arg(result.old_channels)
                          .arg(result.new_channels)
                          .arg(result.gone_channels)
                          .arg(result.returned);
    QStringList kinds;
    // Kinds with a count of 0 are listed too, unlike in the tree, where they get no heading.
    for (std::size_t k = 0; k < refresh::kRowKindCount; ++k)
        kinds << review_kind_count(RowKind(k), result.kind_counts[k]);
    summary += QStringLiteral("\n") + kinds.join(QStringLiteral(", ")) + QStringLiteral(".");
    // The share is a fraction, shown as a percentage: 0.3 gives 30. It is rounded rather than cut
    // off because in double arithmetic 0.29 * 100 falls just below 29 and would read 28.
    if (result.drop_warning)
        summary += tr("\nMore than %1 % of the channels are gone: check the source before accepting.")
                       .arg(std::lround(result.drop_warning_share * 100));
    summary_ = new QLabel(summary);
    summary_->setObjectName(QStringLiteral("review_summary"));
    summary_->setWordWrap(true);
    column->addWidget(summary_);

    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("review_rows"));
    tree_->setColumnCount(3);
    tree_->setHeaderLabels({tr("Channel"), tr("Group"), tr("Change")});
    tree_->setUniformRowHeights(true);
    tree_->header()->setStretchLastSection(true);
    column->addWidget(tree_, 1);

    // The headings are made first, in the order of RowKind, whatever order the rows come in.
    // Counting rows_ itself guarantees that each row finds its heading below; a kind without rows
    // keeps its null entry in kind_items_.
    std::array<std::size_t, refresh::kRowKindCount> counts{};
    for (const ReviewRow& r : rows_) ++counts[std::size_t(r.kind)];
    for (std::size_t k = 0; k < refresh::kRowKindCount; ++k) {
        if (!counts[k]) continue;
        auto* head = new QTreeWidgetItem(tree_);
        head->setText(0, QStringLiteral("%1 (%2)").arg(review_kind_title(RowKind(k))).arg(counts[k]));
        // With auto-tristate the heading's tick follows its children, partly checked when 2 of 3
        // are ticked, and a click on it passes down to all of them. It isn't selectable, since it
        // stands for no row.
        head->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        // Spanning and expanding are settings of the view, so the item has to be in the tree
        // before these two calls.
        head->setFirstColumnSpanned(true);
        head->setExpanded(true);
        kind_items_[k] = head;
    }

    // The provider's channels, for the candidates' names and groups.
    const refresh::ChannelWalk fresh = refresh::walk_channels(new_tree);
    // A candidate is an index into this walk, so new_tree has to be the tree the refresh numbered
    // its candidates by. An index past the end gets a plain label counted from 1: 7 reads "channel
    // 8".
    auto candidate_text = [&](std::size_t j) {
        if (j >= fresh.channels.size())
            return QCoreApplication::translate("vestrel::RefreshReview", "channel %1").arg(j + 1);
        const Map& rec = *fresh.channels[j].record;
        return text_of(value_as_text(rec.get("name"))) + QStringLiteral(" (") +
               path_text(fresh.level_paths[fresh.channels[j].level]) + QStringLiteral(", ") +
               text_of(value_as_text(rec.get("url"))) + QStringLiteral(")");
    };

    row_items_.resize(rows_.size(), nullptr);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ReviewRow& r = rows_[i];
        auto* item = new QTreeWidgetItem(kind_items_[std::size_t(r.kind)]);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setText(0, text_of(r.name));
        item->setText(1, path_text(r.group_path));
        item->setText(2, change_text(r));
        item->setToolTip(2, item->text(2));
        // The position in rows_ travels with the item, because its place under the heading says
        // nothing about it.
        item->setData(0, kRowRole, qulonglong(i));
        item->setCheckState(0, r.tick ? Qt::Checked : Qt::Unchecked);
        row_items_[i] = item;
        if (r.kind == RowKind::Ambiguous) {
            auto* box = new QComboBox;
            box->setObjectName(QStringLiteral("candidates"));
            // The first entry stands for no choice and carries kNone as its data. Code below
            // compares the data and not the position, apart from the fallback to entry 0.
            box->addItem(QCoreApplication::translate("vestrel::RefreshReview", "Leave it as it is"),
                         qulonglong(refresh::kNone));
            for (std::size_t j : r.candidates) box->addItem(candidate_text(j), qulonglong(j));
            // findData() returns -1 when the earlier choice is no longer among the candidates;
            // max() turns that into 0, "Leave it as it is".
            if (r.choice != refresh::kNone) box->setCurrentIndex(std::max(0, box->findData(qulonglong(r.choice))));
            // The tree takes ownership of the box, which covers the row's change text.
            tree_->setItemWidget(item, 2, box);
            // Connected after the initial selection, so restoring an earlier choice doesn't
            // overwrite the tick the row came with. Going back to the first entry unticks the row
            // again.
            connect(box, &QComboBox::currentIndexChanged, this, [item, box](int) {
                const bool picked = box->currentData().toULongLong() != qulonglong(refresh::kNone);
                item->setCheckState(0, picked ? Qt::Checked : Qt::Unchecked);
            });
        }
    }
    // Widths are measured from what the columns hold now, so this has to follow the filling.
    tree_->resizeColumnToContents(0);
    tree_->resizeColumnToContents(1);

    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    accept_ = new QPushButton(tr("Accept"));
    accept_->setObjectName(QStringLiteral("accept"));
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    rules_ = new QPushButton(tr("Rules\u2026"));
    rules_->setObjectName(QStringLiteral("rules"));
    rules_->setToolTip(tr("Hide new upstream groups or put them into a group of yours, on every refresh"));
    for (QPushButton* b : {rules_, accept_, cancel_}) {
        b->setFixedHeight(40);
        line->addWidget(b, 1);
    }
    column->addWidget(buttons);
    // The rows are collected at the click, so the signal carries the ticks and choices as they
    // stand then.
    connect(accept_, &QPushButton::clicked, this, [this] { emit accepted(rows()); });
    connect(cancel_, &QPushButton::clicked, this, &RefreshReview::rejected);
    connect(rules_, &QPushButton::clicked, this, &RefreshReview::rules_requested);
}

// Null for an index past the end as well as for a row without a chooser, so rows() can ask for
// each row without checking its kind.
QComboBox* RefreshReview::choice_box(std::size_t i) const {
    return i < row_items_.size() && row_items_[i] ? qobject_cast<QComboBox*>(tree_->itemWidget(row_items_[i], 2))
                                                  : nullptr;
}

// The result has the same length and order as the rows passed in, unticked ones included.
std::vector<ReviewRow> RefreshReview::rows() const {
    std::vector<ReviewRow> out = rows_;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].tick = row_items_[i]->checkState(0) == Qt::Checked;
        // The heading's tick also reaches ambiguous rows whose box still says to leave them, so
        // tick and choice have to be reconciled here. The reverse is kept: a picked candidate with
        // its tick cleared returns the choice with tick false.
        if (QComboBox* box = choice_box(i)) {
            const qulonglong j = box->currentData().toULongLong();
            out[i].choice = j == qulonglong(refresh::kNone) ? refresh::kNone : std::size_t(j);
            // A tick with nothing picked changes nothing.
            if (out[i].choice == refresh::kNone) out[i].tick = false;
        }
    }
    return out;
}

}  // namespace vestrel
