// SPDX-License-Identifier: GPL-3.0-or-later
// The line under the editor's list that says where the user is: the file
// and the groups down to the level shown, and what the level holds.
#pragma once

#include "app/ui/common/style_manager.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace vestrel {

class EditorCustomQListItems;

// What the title and the path bar call the playlist: the file's name, or for
// one opened from an address the address's last part, else its host.
QString playlist_name(const std::string& file_path);

// "kodi.m3u › Kinder › Jugend": the file name and the level's group keys.
QString level_path_text(const QString& file_name, const std::vector<std::string>& level_path);

class PathBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    // Follows list: its level, its rows and its selection.
    explicit PathBar(EditorCustomQListItems* list, QWidget* parent = nullptr);

    // The two halves as shown (before any cut for width).
    QString path_text() const { return path_; }
    QString counts_text() const { return counts_; }

    void set_style(const StyleRecord& style);
    // Reads the list again (the list's own changes do this by themselves).
    void refresh();
    // A further part of the counts (the guides' coverage); empty text adds none.
    void set_extra_counts(std::function<QString()> provider) {
        extra_counts_ = std::move(provider);
        refresh();
    }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<EditorCustomQListItems> list_;
    QString path_, counts_;
    std::function<QString()> extra_counts_;
    QColor background_, text_;
};

}  // namespace vestrel
