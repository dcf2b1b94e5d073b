// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the editor's level list and the list model that owns them.
//
// Rows are light records, not widgets: a level of 100,000 channels is
// 100,000 of these in one vector, and the delegate paints only those on
// screen. The model knows nothing of the tree or of levels; the controller
// (EditorCustomQListItems) builds the rows and hands them over. A filter
// does not touch the rows: it only chooses which of them are shown.
#pragma once

#include "app/document/value.h"
#include "app/ui/common/style_manager.h"

#include <QAbstractListModel>

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vestrel {

// A row's style: shared by all rows of one rebuild; null stands for "no
// style given" (every colour then takes its fallback).
using StyleRef = std::shared_ptr<const StyleRecord>;

// One row of the list: the entry record it shows plus its selection.
//
// A channel row's entry record (the shallow copy of the tree record with
// item_type "channel") is made when it is first asked for: copying every
// record of a 100,000-channel level at each rebuild would cost more than the
// rebuild itself, and only the rows on screen and the selected ones are ever
// read. Until then the row stands on the tree record it was built from.
struct CustomListItem {
    std::string item_type = "channel";  // "channel", "group", "back" or anything else
    bool selected = false;
    MapRef tree_record;     // channel rows: the record in the tree that edits change
    bool detached = false;  // made by add_item: its buttons do nothing
    // Styles, kept alive by whoever builds the rows (null: no style given).
    const StyleRecord* style = nullptr;        // applied: name label and background
    const StyleRecord* built_style = nullptr;  // built with: count, indicators, buttons
    // Names this row apart from every other row ever built (copies share it),
    // so scripts can tell a rebuilt list without making the entry record.
    std::uint64_t serial = next_serial();

    CustomListItem() = default;
    // A row for an entry record given as is (Back, group, add_item). node is
    // the record as passed, null when none was.
    CustomListItem(MapRef data, MapRef node);
    // A channel row over a stamped tree record.
    static CustomListItem channel_row(MapRef tree_record);

    // The entry record shown (never null).
    const MapRef& data() const;
    // The record as passed at construction (for channel rows the entry
    // record), null when none was passed.
    MapRef node() const { return has_node_ ? data() : nullptr; }
    // The record's _unique_id, without making the entry record.
    const Value* unique_id() const;

private:
    static std::uint64_t next_serial() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    mutable MapRef data_;
    bool has_node_ = false;
};

// The rows shown, in order, read like a vector of rows: every row built, or
// those a filter lets through. Changed only through EditorListModel.
class ShownRows {
public:
    template <class Rows, class Row>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CustomListItem;
        using difference_type = std::ptrdiff_t;
        using pointer = Row*;
        using reference = Row&;
        Iter() = default;
        Iter(Rows* rows, std::size_t at) : rows_(rows), at_(at) {}
        reference operator*() const { return (*rows_)[at_]; }
        pointer operator->() const { return &(*rows_)[at_]; }
        reference operator[](difference_type n) const { return (*rows_)[std::size_t(difference_type(at_) + n)]; }
        Iter& operator++() { return ++at_, *this; }
        Iter operator++(int) { return Iter(rows_, at_++); }
        Iter& operator--() { return --at_, *this; }
        Iter operator--(int) { return Iter(rows_, at_--); }
        Iter& operator+=(difference_type n) { return at_ = std::size_t(difference_type(at_) + n), *this; }
        Iter& operator-=(difference_type n) { return *this += -n; }
        friend Iter operator+(Iter i, difference_type n) { return i += n; }
        friend Iter operator+(difference_type n, Iter i) { return i += n; }
        friend Iter operator-(Iter i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) {
            return difference_type(a.at_) - difference_type(b.at_);
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.at_ <=> b.at_; }

    private:
        Rows* rows_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = Iter<ShownRows, CustomListItem>;
    using const_iterator = Iter<const ShownRows, const CustomListItem>;

    std::size_t size() const { return mapped_ ? shown_.size() : all_.size(); }
    bool empty() const { return size() == 0; }
    CustomListItem& operator[](std::size_t i) { return all_[mapped_ ? shown_[i] : i]; }
    const CustomListItem& operator[](std::size_t i) const { return all_[mapped_ ? shown_[i] : i]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Every row built, shown or not, in the order built.
    std::vector<CustomListItem>& all() { return all_; }
    const std::vector<CustomListItem>& all() const { return all_; }
    // True while only some of the rows built are shown.
    bool mapped() const { return mapped_; }
    // The position in all() of shown row i.
    std::size_t source(std::size_t i) const { return mapped_ ? shown_[i] : i; }

private:
    friend class EditorListModel;
    std::vector<CustomListItem> all_;
    std::vector<std::uint32_t> shown_;  // positions in all_, ascending, while mapped_
    bool mapped_ = false;
};

// The container that receives the rows. Every change of the rows goes
// through it so the views hear of it; the selection and style flags may be
// set on rows() directly, followed by rows_changed().
class EditorListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit EditorListModel(QObject* parent = nullptr);
    ~EditorListModel() override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Null when row is out of range.
    const CustomListItem* item(int row) const;
    // The rows shown; row numbers everywhere are positions in it.
    ShownRows& rows() { return rows_; }
    const ShownRows& rows() const { return rows_; }

    // Replaces every row in one model reset, all shown: fill appends the new
    // rows to the emptied vector (built in place, a level can be 100,000
    // rows).
    template <class Fill>
    void reset_rows(Fill&& fill) {
        beginResetModel();
        ++resets_;
        let_go_of_rows();
        rows_.shown_.clear();
        rows_.mapped_ = false;
        fill(rows_.all_);
        endResetModel();
    }
    // Shows only the rows at these positions of rows().all() (ascending).
    // The rows themselves stay as they are. False, and no reset for the
    // views to lay out a million rows again, when the rows shown stay the
    // same.
    bool show_rows(std::vector<std::uint32_t> shown);
    bool show_all_rows();
    // Counts the calls of reset_rows, so a holder of positions into the rows
    // can tell whether they still hold.
    std::uint64_t resets() const { return resets_; }
    void append_row(CustomListItem row);
    void remove_row(int row);
    // A row put in before row `at` (at == rowCount() appends), while every
    // row is shown. False, and nothing changed, when it cannot be.
    bool insert_row(int at, CustomListItem row);
    // Row from taken out and put back so that it stands at row to, the
    // rows between moving up or down by one; every row shown. False, and
    // nothing changed, when it cannot be.
    bool move_row(int from, int to);
    // Repaints rows first..last after their selection or style changed.
    void rows_changed(int first, int last);
    void all_rows_changed();

private:
    // Empties the rows; a big level's are freed on the disposal thread.
    void let_go_of_rows();
    ShownRows rows_;
    std::uint64_t resets_ = 0;
};

}  // namespace vestrel
