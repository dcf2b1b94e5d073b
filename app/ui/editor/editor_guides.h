// SPDX-License-Identifier: GPL-3.0-or-later
// The programme guides an editor window has loaded, and what the editor does
// with them: channel rows show what is on now, the channel dialog now and
// next, a "No guide" filter and the coverage in the path bar, tvg-ids found
// by channel names (with a review), and a time shift (tvg-shift) for the
// selected channels or groups.
//
// The guides belong to the window, not to the playlist: they are read
// again from the files or addresses, never saved with it. Loads run off the
// UI thread (GuideLoad) one location after the other, with a progress pop-up
// and Cancel; a location that fails is named and the others still load.
#pragma once

#include "app/document/value.h"
#include "app/guides/guide_match.h"
#include "app/ui/editor/editor_custom_listitems.h"
#include "app/ui/editor/editor_row_delegate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QTimer;

namespace vestrel {

class AddChannelDialog;
class ConfigManager;
class EditorContext;
class GuideLoad;
class PathBar;
class Popup;

class EditorGuides : public QObject {
    Q_OBJECT
public:
    // Repaints of the rows while a guide is loaded, so "now" moves on.
    static constexpr int kRepaintMs = 30000;

    EditorGuides(EditorContext& ctx, ConfigManager* config, QObject* parent);
    ~EditorGuides() override;

    const GuideSet& guides() const { return guides_; }
    // The moment rows and dialogs show (UTC seconds); the clock unless set (tests).
    std::int64_t now() const;
    void set_fixed_now(std::optional<std::int64_t> at) { fixed_now_ = at; }

    // ---- Loading ----

    // Loads these files or addresses one after the other (a file name that
    // is not absolute is taken beside the playlist, as the header means it).
    // A guide loaded before from the same location is replaced.
    void load(const QStringList& locations);
    // The playlist's header addresses; a notice when it names none.
    void load_playlist_guides();
    // Asks for a local guide file and loads it.
    void choose_guide_file();
    bool loading() const { return load_ != nullptr; }
    void cancel_loading();
    Popup* progress_popup() const { return progress_; }
    // Where a location is read from (relative files beside the playlist).
    QString resolved_location(const QString& location) const;
    // "2 guides: 1,200 channels, 84,000 programmes" (empty when none).
    QString loaded_text() const;

    // ---- Rows and the channel dialog ----

    // What a channel row shows of the guides; nothing when the record's
    // tvg-id names no guide channel.
    std::optional<RowProgramme> row_programme(const Map& record) const;
    // "Now: 20:15–21:45 Title" and "Next: ..." lines for the channel dialog.
    QString now_next_text(const Map& record) const;
    // Adds those lines to an open channel dialog.
    void decorate(AddChannelDialog* dialog, const Map& record) const;

    // ---- "No guide" filter and coverage ----

    void set_no_guide_filter(bool on);
    bool no_guide_filter() const { return no_guide_; }
    // Coverage of the whole playlist, counted once per change of it or of the guides.
    GuideCoverage coverage() const;
    // The path bar's part: "guide: 28 of 40 · 12 without" (empty without a guide).
    QString counts_text() const;

    // ---- Finding tvg-ids by name ----

    // The channels to match (the selected channels of the level, else every
    // channel of the playlist) whose tvg-id names no guide channel, and the
    // review of the ids found for them. Returns the review pop-up (null
    // when there is nothing to review: a notice says why).
    Popup* match_tvg_ids();
    struct Proposal {
        MapRef record;
        QString name, old_id;
        std::vector<std::string> ids;  // several: ambiguous, left alone
    };
    const std::vector<Proposal>& proposals() const { return proposals_; }
    // Writes the proposals at these indexes (unambiguous ones) as one undo step.
    std::size_t apply_proposals(const std::vector<std::size_t>& accepted);

    // ---- Time shift ----

    // The channel records a shift applies to: the selected channels of the
    // level shown and every channel of its selected groups, at any depth.
    std::vector<MapRef> shift_targets() const;
    // Asks for the hours (fractional or negative) and writes them. Returns
    // the pop-up, null when nothing is selected (a notice says so).
    Popup* time_shift_dialog();
    // Writes tvg-shift into the records as one undo step; false when it
    // changed nothing.
    bool apply_time_shift(const std::vector<MapRef>& records, double hours);

    // Hooks the guides into the window's list, delegate and path bar.
    void attach(EditorCustomQListItems* list, EditorRowDelegate* delegate, PathBar* path_bar);

signals:
    // Guides were added, replaced or dropped.
    void guides_changed();
    // A load run ended; message names what failed (empty: all loaded).
    void loading_finished(bool cancelled, const QString& message);

private:
    void next_load();
    void finish_loading(bool cancelled);
    void after_change();
    std::shared_ptr<const EditorCustomQListItems::RowFilter> no_guide_filter_for(const std::vector<std::string>& path,
                                                                                 std::uint64_t revision);

    EditorContext& ctx_;
    ConfigManager* config_ = nullptr;
    GuideSet guides_;
    std::uint64_t generation_ = 0;  // one more at every change of the guides
    std::optional<std::int64_t> fixed_now_;
    std::int64_t header_shift_ = 0;

    // Loading.
    QStringList queue_;
    int queue_total_ = 0;
    QStringList errors_;
    GuideLoad* load_ = nullptr;
    QPointer<Popup> progress_;
    QLabel* progress_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;

    // Filter and coverage.
    bool no_guide_ = false;
    QPointer<EditorCustomQListItems> list_;
    QPointer<PathBar> path_bar_;
    QPointer<EditorRowDelegate> delegate_;
    mutable std::uint64_t coverage_revision_ = ~std::uint64_t{0}, coverage_generation_ = ~std::uint64_t{0};
    mutable GuideCoverage coverage_;
    std::shared_ptr<const EditorCustomQListItems::RowFilter> filter_;
    std::vector<std::string> filter_path_;
    std::uint64_t filter_revision_ = 0, filter_generation_ = 0;

    std::vector<Proposal> proposals_;
    QTimer* repaint_ = nullptr;
};

}  // namespace vestrel
