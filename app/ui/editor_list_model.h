// The rows of the editor's level list and the list model that owns them.
//
// Rows are light records, not widgets: a level of 100,000 channels is
// 100,000 of these in one vector, and the delegate paints only those on
// screen. The model knows nothing of the tree or of levels; the controller
// (EditorCustomQListItems) builds the rows and hands them over.
#pragma once

#include "app/document/value.h"
#include "app/ui/style_manager.h"

#include <QAbstractListModel>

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
    mutable MapRef data_;
    bool has_node_ = false;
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
    std::vector<CustomListItem>& rows() { return rows_; }
    const std::vector<CustomListItem>& rows() const { return rows_; }

    // Replaces every row in one model reset: fill appends the new rows to the
    // emptied vector (built in place, a level can be 100,000 rows).
    template <class Fill>
    void reset_rows(Fill&& fill) {
        beginResetModel();
        rows_.clear();
        fill(rows_);
        endResetModel();
    }
    void append_row(CustomListItem row);
    void remove_row(int row);
    // Repaints rows first..last after their selection or style changed.
    void rows_changed(int first, int last);
    void all_rows_changed();

private:
    std::vector<CustomListItem> rows_;
};

}  // namespace vestrel
