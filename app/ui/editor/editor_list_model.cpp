// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/editor_list_model.h"

#include "app/document/row_identity.h"
#include "app/document/tree_disposal.h"
#include "app/ui/editor/row_geometry.h"

#include <algorithm>

namespace vestrel {

namespace {

struct Keys {
    Key item_type{"item_type"}, unique_id{kUniqueIdField};
};
const Keys& keys() {
    static const Keys k;
    return k;
}

// The channel entry record: the record's keys in order, values shared, with
// item_type "channel" in place or added last.
MapRef channel_entry(const Map& src, const Value& channel_type) {
    MapRef copy = Map::make();
    copy->reserve(src.size() + 1);
    bool typed = false;
    for (const Entry& e : src) {
        if (e.key() == keys().item_type) {
            copy->append_new(e.key(), channel_type);
            typed = true;
        } else {
            copy->append_new(e.key(), e.value);
        }
    }
    if (!typed) copy->append_new(keys().item_type, channel_type);
    return copy;
}

}  // namespace

CustomListItem::CustomListItem(MapRef data, MapRef node)
    : data_(data ? std::move(data) : Map::make()), has_node_(node != nullptr) {
    // node and data are the same record everywhere rows are made.
    const Value* t = data_->find(keys().item_type);
    if (t && t->is_string()) item_type = std::string(t->str());
}

CustomListItem CustomListItem::channel_row(MapRef tree_record) {
    CustomListItem row;
    row.item_type = "channel";
    row.tree_record = std::move(tree_record);
    row.has_node_ = true;
    return row;
}

const MapRef& CustomListItem::data() const {
    if (!data_) {
        static const Value channel_type("channel");
        data_ = tree_record ? channel_entry(*tree_record, channel_type) : Map::make();
    }
    return data_;
}

const Value* CustomListItem::unique_id() const {
    const Map& m = data_ ? *data_ : (tree_record ? *tree_record : *data());
    return m.find(keys().unique_id);
}

namespace {
// The rows of a big level hold as many records, spread over the heap:
// letting go of them on the UI thread would stall it (see tree_disposal.h).
constexpr std::size_t kFreedElsewhere = 10'000;
}  // namespace

EditorListModel::EditorListModel(QObject* parent) : QAbstractListModel(parent) {}

EditorListModel::~EditorListModel() { let_go_of_rows(); }

void EditorListModel::let_go_of_rows() {
    if (rows_.all_.size() >= kFreedElsewhere) {
        dispose_later(std::move(rows_.all_));
        rows_.all_ = {};
    } else {
        rows_.all_.clear();
    }
}

int EditorListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(rows_.size());
}

const CustomListItem* EditorListModel::item(int row) const {
    if (row < 0 || std::size_t(row) >= rows_.size()) return nullptr;
    return &rows_[std::size_t(row)];
}

QVariant EditorListModel::data(const QModelIndex& index, int role) const {
    const CustomListItem* it = item(index.row());
    if (!it) return {};
    // The tooltip shows a name in full where the label had to cut it.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return row_name_text(*it->data());
    if (role == Qt::AccessibleTextRole) {
        // What a screen reader says of the row: its name, its kind and what
        // the picture shows of it (a group's count, the selection).
        const Map& rec = *it->data();
        QString text = row_name_text(rec);
        if (it->item_type == "back") {
            text += tr(", up one level");
        } else if (it->item_type == "group") {
            const Value* children = rec.find("children");
            const int n = children ? group_channel_count(*children) : 0;
            text += n == 1 ? tr(", group, %n channel", nullptr, n) : tr(", group, %n channels", nullptr, n);
        } else if (it->item_type == "channel") {
            text += tr(", channel");
        }
        if (it->selected) text += tr(", selected");
        return text;
    }
    return {};
}

void EditorListModel::append_row(CustomListItem row) {
    const int at = int(rows_.size());
    beginInsertRows({}, at, at);
    if (rows_.mapped_) rows_.shown_.push_back(std::uint32_t(rows_.all_.size()));
    rows_.all_.push_back(std::move(row));
    endInsertRows();
}

void EditorListModel::remove_row(int row) {
    if (row < 0 || std::size_t(row) >= rows_.size()) return;
    beginRemoveRows({}, row, row);
    const std::size_t source = rows_.source(std::size_t(row));
    rows_.all_.erase(rows_.all_.begin() + std::ptrdiff_t(source));
    if (rows_.mapped_) {
        rows_.shown_.erase(rows_.shown_.begin() + std::ptrdiff_t(row));
        for (std::size_t i = std::size_t(row); i < rows_.shown_.size(); ++i) --rows_.shown_[i];
    }
    endRemoveRows();
}

bool EditorListModel::insert_row(int at, CustomListItem row) {
    if (rows_.mapped_ || at < 0 || std::size_t(at) > rows_.all_.size()) return false;
    beginInsertRows({}, at, at);
    rows_.all_.insert(rows_.all_.begin() + at, std::move(row));
    endInsertRows();
    return true;
}

bool EditorListModel::move_row(int from, int to) {
    const int n = int(rows_.size());
    if (rows_.mapped_ || from < 0 || to < 0 || from >= n || to >= n) return false;
    if (from == to) return true;
    // Qt names the place before which the row goes, counted before the move.
    if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to)) return false;
    auto first = rows_.all_.begin();
    // Only the rows between the two places move.
    if (from < to) std::rotate(first + from, first + from + 1, first + to + 1);
    else std::rotate(first + to, first + from, first + from + 1);
    endMoveRows();
    return true;
}

bool EditorListModel::show_rows(std::vector<std::uint32_t> shown) {
    bool same = shown.size() == rows_.size();
    for (std::size_t i = 0; same && i < shown.size(); ++i) same = shown[i] == rows_.source(i);
    if (same) return false;
    beginResetModel();
    rows_.mapped_ = true;
    rows_.shown_ = std::move(shown);
    endResetModel();
    return true;
}

bool EditorListModel::show_all_rows() {
    if (!rows_.mapped_ || rows_.shown_.size() == rows_.all_.size()) {
        // Every row shown already (a mapping of all of them is as good).
        return false;
    }
    beginResetModel();
    rows_.mapped_ = false;
    rows_.shown_ = {};
    endResetModel();
    return true;
}

void EditorListModel::rows_changed(int first, int last) {
    if (first < 0 || last < first || std::size_t(last) >= rows_.size()) return;
    emit dataChanged(index(first), index(last));
}

void EditorListModel::all_rows_changed() {
    if (!rows_.empty()) rows_changed(0, int(rows_.size()) - 1);
}

}  // namespace vestrel
