// SPDX-License-Identifier: GPL-3.0-or-later
// Refreshing the open playlist from its source, and linking it to one.
//
// A refresh fetches the source (a pop-up with the progress and Cancel),
// matches the provider's new playlist to the last one, warns first when
// many channels are gone, and shows the review; Accept applies it as one
// undo step. A failed or cancelled fetch changes nothing. Passwords are
// not kept with the playlist: one is asked for once per address and run of
// the program.
#pragma once

#include "app/document/value.h"
#include "app/refresh/refresh_engine.h"
#include "app/sources/source.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/refresh_review.h"
#include "app/ui/editor/refresh_rules.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace vestrel {

class EditorContext;
class SourceFetch;

class SourceRefresh : public QObject {
    Q_OBJECT
public:
    // One refresh of ctx's playlist; owner (the editor screen) outlives
    // nothing of it: the run ends with it. Starts at once; a second start
    // while one runs shows the running one's pop-up.
    static SourceRefresh* start(EditorContext& ctx, QObject* owner);
    // The run going on for owner, null when none.
    static SourceRefresh* running(QObject* owner);
    ~SourceRefresh() override;

    // The pop-ups of the run, null when not shown.
    Popup* progress_popup() const { return progress_; }
    Popup* warning_popup() const { return warning_; }
    Popup* review_popup() const { return review_popup_; }
    Popup* rules_popup() const { return rules_popup_; }
    GroupRulesEditor* rules_editor() const { return rules_editor_; }
    RefreshReview* review() const { return review_; }
    const refresh::RefreshResult& result() const { return result_; }

    // Takes password for addresses of remembered (what a link to source
    // dialog was given); kept in memory only, for this run of the program.
    static void remember_password(const QString& remembered, const QString& password);

signals:
    // The review is up.
    void review_shown(vestrel::RefreshReview* review);
    // The run is over: applied, refused, cancelled or failed (message says
    // why; empty when it was not a failure).
    void finished(bool applied, const QString& message);

private:
    SourceRefresh(EditorContext& ctx, QObject* owner);
    void begin();
    void ask_password(const QString& remembered);
    void fetch(const Source& source);
    void on_loaded(MapRef tree);
    void show_review();
    // The review's "Rules…": the rules pop-up; its OK matches again with the
    // new rules and shows the review anew (accepting keeps them with the
    // playlist; Cancel of the review leaves the old ones).
    void open_rules();
    void rematch(const std::vector<refresh::GroupRule>& rules);
    void apply(const std::vector<refresh::ReviewRow>& rows);
    void fail(const QString& message);
    void end(bool applied, const QString& message);
    void dismiss_all();

    EditorContext& ctx_;
    SourceFetch* fetch_ = nullptr;
    QPointer<Popup> progress_, warning_, review_popup_, password_, rules_popup_;
    QPointer<GroupRulesEditor> rules_editor_;
    QPointer<RefreshReview> review_;
    MapRef fetched_;
    refresh::RefreshResult result_;
    bool stale_ = false;  // the playlist changed after the match
    bool ended_ = false;
};

// Ctrl+L: asks for the address to link the open playlist to, as one undo
// step; the tree as it is then is what the first refresh compares with.
// Returns the pop-up (tests answer it).
Popup* open_link_to_source(EditorContext& ctx);

// The link itself, for the dialog's OK: text is what the user typed.
// Returns the error to show, empty when linked.
QString link_to_source_text(EditorContext& ctx, const QString& text);

}  // namespace vestrel
