// SPDX-License-Identifier: GPL-3.0-or-later
// Paints the rows of the editor's level list.
#pragma once

#include "app/ui/common/style_manager.h"
#include "app/ui/editor/row_geometry.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace vestrel {

class Map;

// The programme a channel row shows under its name while a guide is loaded.
struct RowProgramme {
    QString text;        // "20:15 Title"
    double done = 0;     // share of the programme that has run, 0..1
    bool on_air = true;  // false: nothing on now (the text says what is next, or that nothing is)
};

// Paints a row exactly as laid out by RowGeometry. The row comes from the
// model of the index painted (an EditorListModel); other models paint nothing.
class EditorRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit EditorRowDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Over a channel's stream mark: what the last play or check found.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The tooltip of a stream mark; empty for a channel without one.
    static QString stream_mark_text(StreamState state);
    void clear_cache() { pixmaps_.clear(); }
    // What channel rows show of the loaded guides; nothing: the row as without a guide.
    using ProgrammeLookup = std::function<std::optional<RowProgramme>(const Map& record)>;
    void set_programme_lookup(ProgrammeLookup lookup) { programme_lookup_ = std::move(lookup); }

    static constexpr int kRowGap = 5;  // space between rows

private:
    QPixmap icon(const QString& file, const QSize& size, const Rgba* tint, qreal dpr) const;
    void paint_programme(QPainter* p, const RowGeometry& g, const RowProgramme& programme, const QString& name,
                         const QFont& name_font, const QColor& color) const;
    mutable QHash<QString, QPixmap> pixmaps_;
    ProgrammeLookup programme_lookup_;
};

}  // namespace vestrel
