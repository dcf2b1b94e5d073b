// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/path_bar.h"

#include "app/editing/playlist_document.h"
#include "app/ui/common/notice.h"
#include "app/ui/editor/editor_custom_listitems.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace vestrel {

// Draws a one-line bar for a list: the playlist's name and the group path on the left, the counts
// on the right. The list's rows and selection signals lead to refresh(), which reads the list,
// builds both texts, stores them and asks for a repaint. paintEvent() then works from the stored
// texts and colours alone, so it never touches the list.
QString playlist_name(const std::string& file_path) {
    const QString path = QString::fromStdString(file_path);
    const QUrl address(path.contains(QStringLiteral("://")) ? path : QString());
    const QString name = address.isEmpty()              ? QFileInfo(path).fileName()
                         : address.fileName().isEmpty() ? address.host()
                                                        : address.fileName();
    return name.isEmpty() ? QCoreApplication::translate("vestrel::PathBar", "Untitled") : name;
}

// Each key adds one step, so an empty level_path gives just the file name.
QString level_path_text(const QString& file_name, const std::vector<std::string>& level_path) {
    QString text = file_name.isEmpty() ? QCoreApplication::translate("vestrel::PathBar", "Untitled") : file_name;
    for (const std::string& key : level_path) {
        // A group title that starts with "/" gives a group without a name.
        const QString name =
            key.empty() ? QCoreApplication::translate("vestrel::PathBar", "(no name)") : QString::fromStdString(key);
        text += QStringLiteral(" \u203a ") + name;
    }
    return text;
}

PathBar::PathBar(EditorCustomQListItems* list, QWidget* parent) : QWidget(parent), list_(list) {
    setObjectName(QStringLiteral("path_bar"));
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::NoFocus);
    background_ = QColor(20, 20, 20, 200);
    text_ = Qt::white;
    // Without a list the bar stays blank, as refresh() returns at once.
    if (list) {
        connect(list, &EditorCustomQListItems::rows_changed, this, &PathBar::refresh);
        connect(list, &EditorCustomQListItems::selection_changed, this, &PathBar::refresh);
    }
    refresh();
}

void PathBar::set_style(const StyleRecord& style) {
    // A shade darker than the rows, so the bar reads as part of the list
    // and not as one more row.
    background_ = style.background.to_qcolor().darker(140);
    // Set after darker(), which carries over the alpha of the colour it starts from.
    background_.setAlpha(230);
    text_ = style.label.color.to_qcolor();
    update();
}

void PathBar::refresh() {
    // list_ turns null when the list is destroyed; the last texts then stay as they were.
    if (!list_) return;
    const PlaylistDocument* doc = list_->document();
    path_ = level_path_text(doc ? playlist_name(doc->file_path()) : QString(), list_->current_path);
    const EditorCustomQListItems::LevelCounts c = list_->level_counts();
    QString channels = count_phrase(c.channels, "channel", "channels");
    // Below the top level, and only where the two numbers differ: 3 here and 8 in all adds " (8
    // with sub-groups)".
    if (!list_->current_path.empty() && c.channels_in_all != c.channels)
        channels += tr(" (%1 with sub-groups)").arg(QLocale().toString(qulonglong(c.channels_in_all)));
    QStringList parts{count_phrase(c.groups, "group", "groups"), channels,
                      tr("%1 selected").arg(QLocale().toString(qulonglong(c.selected)))};
    if (list_->is_filtered()) {
        std::size_t shown = list_->items.size();
        // Inside a group the first row leads back and is no match, so 6 items count as 5 shown.
        if (!list_->current_path.empty() && shown > 0) --shown;  // the Back row
        parts << tr("%1 shown").arg(QLocale().toString(qulonglong(shown)));
    }
    // The provider runs again on every refresh, thus on each selection change, so it has to be
    // quick.
    if (extra_counts_)
        if (const QString extra = extra_counts_(); !extra.isEmpty()) parts << extra;
    parts << tr("playlist: %1").arg(count_phrase(c.playlist_channels, "channel", "channels"));
    counts_ = parts.join(QStringLiteral(" \u00b7 "));
    // The text is painted by hand, so assistive tools can read it only from these properties.
    setAccessibleName(path_);
    setAccessibleDescription(counts_);
    setToolTip(path_ + QLatin1Char('\n') + counts_);
    update();
}

void PathBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setPen(text_);
    const QRect area = rect().adjusted(10, 0, -10, 0);
    const QFontMetrics fm(font());
    // The counts keep their room; a long path gives way in its middle, so
    // the file and the level shown stay readable.
    const int counts_w = std::min(fm.horizontalAdvance(counts_) + 4, area.width() * 2 / 3);  // + rounding
    // QRect::right() is left + width - 1, hence the + 1. For a bar 620 wide, area spans 10 to 609;
    // counts 200 wide start at 410, and the path gets 600 - 200 - 20 = 380, ending at 389 with a
    // gap of 20.
    const QRect counts_rect(area.right() - counts_w + 1, area.y(), counts_w, area.height());
    const QRect path_rect(area.x(), area.y(), std::max(0, area.width() - counts_w - 20), area.height());
    p.drawText(path_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fm.elidedText(path_, Qt::ElideMiddle, path_rect.width()));
    p.drawText(counts_rect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
               fm.elidedText(counts_, Qt::ElideRight, counts_rect.width()));
}

}  // namespace vestrel
