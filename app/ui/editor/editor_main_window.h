// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen: one playlist file read into the tree, one level of it in
// the list, and the toolbar that starts every editing operation. The toolbar
// is a narrow column on the right in a wide window and a bar at the bottom
// otherwise; the choice is made again 0.3 s after the last resize.
#pragma once

#include "app/document/file_names.h"
#include "app/document/value.h"
#include "app/editing/playlist_document.h"
#include "app/plugins/python_ref.h"
#include "app/ui/common/box_layout.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/common/themed_screen.h"
#include "app/ui/editor/dropdown_menu_popup.h"
#include "app/ui/editor/editor_context.h"
#include "app/ui/editor/editor_custom_listitems.h"
#include "app/ui/editor/lock_wait_rescue.h"

#include <QPointer>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel {

class ConfigManager;
class EditorGuides;
class PluginManager;
class IconButton;
class OutputSink;
class PathBar;
class SearchBar;

// The "Error" pop-up's text for a failed plug-in function, hook or task.
QString plugin_failure_text(const std::string& plugin, const std::string& function, const std::string& message);

class EditorMainWindow : public ThemedScreen, public EditorContext {
    Q_OBJECT
public:
    static constexpr int kButtonHeight = 60;
    static constexpr int kSpacing = 5;
    static constexpr double kResizeDelaySeconds = 0.3;

    // Reads the file; a file that cannot be read throws LoadError (its what()
    // is the "Error loading file: ..." text) and no screen is made.
    EditorMainWindow(const std::string& file_path, bool is_new, ConfigManager* config, PluginManager* plugin_manager,
                     QWidget* parent = nullptr);
    // The screen for a playlist already read.
    EditorMainWindow(std::unique_ptr<PlaylistDocument> document, ConfigManager* config, PluginManager* plugin_manager,
                     QWidget* parent = nullptr);
    ~EditorMainWindow() override;

    // Reads the file first and builds the screen only for a playlist that was
    // read; a load failure is reported in error instead: null then.
    static EditorMainWindow* create(const std::string& file_path, bool is_new, ConfigManager* config,
                                    PluginManager* plugin_manager, QString* error, QWidget* parent = nullptr);

    // The playlist, owned by the screen for its whole life. data, file_path
    // and is_new are the document's, seen through the window.
    PlaylistDocument* document() const override { return document_.get(); }
    MapRef data() const { return document_->root_map(); }
    const std::string& file_path() const { return document_->file_path(); }
    bool is_new() const { return document_->is_new(); }

    // The level list: its controller, the model holding its rows and the
    // view showing them.
    EditorCustomQListItems* list_controller() const override { return list_controller_; }
    EditorListModel* list_model() const { return list_model_; }
    EditorListView* list_view() const { return list_view_; }
    // The window pop-ups open over.
    QWidget* popup_host() const override;

    ConfigManager* config() const { return config_; }
    PluginManager* plugin_manager() const { return plugin_manager_; }
    // The theme shown: read from the configuration at the start, flipped by
    // toggle_theme. set_dark_mode (a script's window.dark_mode = ...) sets
    // the flag only: the colours stay until the next toggle_theme.
    bool dark_mode() const override { return dark_mode_; }
    void set_dark_mode(bool dark) { dark_mode_ = dark; }
    // The colours and fonts of the theme last applied.
    const StyleRecord& style() const { return style_; }

    // The toolbar: the panel holding the buttons, and the buttons in toolbar order.
    QWidget* toolbar() const { return button_panel_; }
    enum class ToolbarButton { Add, Remove, CopyMove, Select, MoveUp, MoveDown, Theme, Plugins, Import, Save };
    static constexpr std::size_t kToolbarButtonCount = 10;
    IconButton* toolbar_button(ToolbarButton which) const { return toolbar_[std::size_t(which)]; }
    std::array<IconButton*, kToolbarButtonCount> toolbar_buttons() const { return toolbar_; }
    // Refresh from the source (F5): on the toolbar of a source-linked
    // playlist only. In the bottom group before Theme when the column has
    // room for it; in Theme's place when not (Theme stays on Ctrl+T).
    IconButton* refresh_button() const { return refresh_button_; }
    // True while the toolbar is the right-hand column.
    bool is_landscape() const { return landscape_; }

    // Operations
    void setup_ui();
    void update_layout_orientation();
    void on_window_resize(QWidget* window, int width, int height);
    void finish_resize();
    void set_theme();
    void toggle_theme();
    Popup* show_popup(const QString& title, const QString& message) override;
    // Over the bottom of the list, above the path bar; gone after a few seconds.
    void show_notice(const QString& text) override;
    // The line under the list: the level's path and counts.
    PathBar* path_bar() const { return path_bar_; }

    // Undo and redo of the last edit (Ctrl+Z; Ctrl+Shift+Z and Ctrl+Y). The
    // list then shows the level of that edit with the rows it touched.
    bool undo();
    bool redo();

    // Runs a plug-in function with this window as its argument, as one
    // undoable edit of whatever it changed (recorded only when it changed
    // the tree); the list is rebuilt after it either way. Returns the
    // failure's message, as PluginManager::call_function does.
    // plugin names the plug-in it comes from (running_plugin() meanwhile).
    std::optional<std::string> run_plugin_function(const std::string& label, const python::PyRef& fn,
                                                   const std::string& plugin = {});

    // The plug-in whose function or hook runs in this window now; empty
    // between runs and for code of no plug-in's. A background task the code
    // starts reports its failure under this name.
    const std::string& running_plugin() const { return running_plugin_; }
    // Makes plugin the running one while it lives, then the one before
    // again (if the window is still there).
    class RunningPlugin {
    public:
        RunningPlugin(EditorMainWindow& window, std::string plugin);
        ~RunningPlugin();
        RunningPlugin(const RunningPlugin&) = delete;
        RunningPlugin& operator=(const RunningPlugin&) = delete;

    private:
        QPointer<EditorMainWindow> window_;
        std::string before_;
    };

    // Opens popup over the window and waits for it in a nested event loop
    // until it is dismissed: how plug-in functions ask a question and read
    // the answer as a return value. True when it was answered by the user;
    // false when the window is closing (the pop-up is dismissed then, and
    // every question asked until the function has returned is answered at
    // once the same way), when the window or the pop-up went away, or when
    // the program is leaving its event loop. A close asked for meanwhile is
    // carried out once the plug-in's run has ended.
    bool run_modal(Popup* popup);
    // Questions waiting in run_modal.
    int modal_depth() const { return modal_depth_; }

    // "{file name} › {group} › ... — Vestrel" (the level shown), marked
    // while there are unsaved changes.
    QString window_title() const;

    // Toolbar actions, as the buttons and their keys start them.
    void add_popup();
    void delete_selected();
    void open_copy_move_menu();
    void select_dialog();
    void reorder_selected_items(const std::string& direction);
    void import_dialog();
    void save_btn_action();

    // Adding: "Add Item" asks for the kind; its OK closes it and starts the
    // addition ("Channel": the channel dialog, anything else: "New Group").
    void _on_add_popup_ok(const QString& choice, Popup* popup);
    // Single steps for plug-ins: one channel or one group of the level
    // current_data one place "up" or "down"; the list is not rebuilt (a
    // plug-in run rebuilds it when it ends). _move_group counts _channels as
    // one more key.
    void _move_channel(const Value& current_data, const Value& channel_data, const std::string& direction);
    void _move_group(const Value& current_data, const std::string& group_key, const std::string& direction);

    // Row buttons: rename of a group, channel dialog on a channel record.
    void _rename_group_requested(const MapRef& entry);
    void _edit_channel_requested(const MapRef& tree_record);

    // ---- Plug-ins menu (editor_plugins_menu.cpp) ----

    // The functions of every loaded plug-in, active or not, as a menu:
    // display names and function names split on "/" into sub-menus, equal
    // paths sharing one sub-menu. With a parent_instance each action runs
    // the function with that window as one undoable edit under a busy
    // cursor; a failure shows "Error" with its message and prints its
    // traceback. Without one the function is called with no arguments. A
    // plug-in whose get_functions() fails, or gives anything but (name,
    // callable) pairs, gets a "(failed)" row in its menu instead of
    // functions; that row shows why.
    static MenuStructureRef populate_plugins_structure(PluginManager* plugin_manager,
                                                       EditorMainWindow* parent_instance = nullptr);

    // Calls hook_name(window[, path]) of every active plug-in that has it,
    // each like a menu function (one undo step when it changed the tree, a
    // failure shown as "Error", under the script time limit). Returns the
    // first text a hook returned; the hooks after it are not called.
    std::optional<QString> run_plugin_hooks(const char* hook_name, const std::string* path = nullptr);

public slots:
    // The toolbar's plug-ins button: the menu above, titled "Plugins".
    void open_plugins_menu();

public:
    // ---- Import, save and export ----

    // Files at least this big show "Reading {name}..." while an import reads them.
    static constexpr qint64 kBigImportBytes = qint64{8} << 20;
    // The diagnostic dump of a merged level stops after this many bytes.
    static constexpr std::size_t kImportDumpLimit = std::size_t{64} << 10;

    // The import's continuation: reads path and merges its top level into
    // the level shown, as one undoable edit. Read failures go to standard
    // output ("Error importing data: ..."), wrong types and structures to an
    // "Error" pop-up.
    void on_file_chosen(const QString& path);
    // Merges imported_data into current_data in place (taken names get
    // "_{n}") and returns current_data. Recorded only as part of a plug-in
    // run; the import records its own edit.
    Value merge_data_with_recure_names(const Value& imported_data, const Value& current_data);

    // Ctrl+S: writes the open file in place, in the form its name gives
    // (JSON for .json, M3U otherwise); a new file, or one whose name is an
    // address, asks for a name as save_btn_action does.
    void save();
    // save() with a continuation for a successful save.
    void save_then(std::function<void()> on_saved);
    // Save As (Ctrl+Shift+S, and save_btn_action): the file dialog in the
    // open file's folder with its name filled in.
    void save_as_then(std::function<void()> on_saved);

    // The save's continuation: writes the whole tree to full_path, as M3U or
    // JSON by its extension (filter's when it has none). True when written
    // now; false when refused, failed, or when the plain-save question is up
    // (on_saved runs after a write, once the "Success" pop-up is up). After a
    // write under another name the document takes that name: the title, the
    // close question and last_file follow it.
    bool on_file_selected(const QString& full_path, const QString& filter, std::function<void()> on_saved = {});

    // A plain save that would drop option lines or header data asks first,
    // once per document; "Keep them" saves every line from then on. The open
    // question, null when none.
    Popup* plain_save_popup() const {
        return plain_question_ && plain_question_->is_open() ? plain_question_ : nullptr;
    }

    // Writes without a dialog, for plug-in functions. export_m3u records
    // out_file as last_file.
    void export_m3u(const QString& out_file);
    void export_json(const QString& out_file);
    void print_json_data();
    // The same text into out (tests).
    void print_json_data_to(OutputSink& out) const;

    // Closing with unsaved changes asks "Save", "Discard" or "Cancel" first.
    // True when the window may close now; otherwise the question is up.
    bool may_close();
    // The open question, null when none.
    Popup* unsaved_changes_popup() const {
        return unsaved_question_ && unsaved_question_->is_open() ? unsaved_question_ : nullptr;
    }
    // Ctrl+Q: closes the window (asking first when there are unsaved changes).
    void quit();
    // Ctrl+W: closes the playlist (asking first when there are unsaved
    // changes): close_requested then tells the screen's owner to take the
    // screen away.
    void close_playlist();

    // ---- Search, editing several channels at once, keyboard shortcuts ----

    // The search field over the list (hidden until Ctrl+F).
    SearchBar* search_bar() const { return search_bar_; }
    // Ctrl+F (the level shown) and Ctrl+Shift+F (the whole tree).
    void open_search(bool everywhere);
    // Ctrl+E: the channel dialog for the one channel selected, the "set for
    // all" form for several.
    void edit_selected();
    // The "set for all" form for these channel records of the tree; its
    // changed fields go into every one of them as one edit.
    void bulk_edit_channels(const std::vector<MapRef>& tree_records);
    // F1: the pop-up listing every key.
    Popup* show_shortcuts();
    struct ShortcutInfo {
        const char* keys;
        const char* action;
    };
    static const std::vector<ShortcutInfo>& shortcut_table();

    // ---- Programme guides (emw_guides.cpp) ----

    // The guides this window loaded (not kept with the playlist).
    EditorGuides* guides() const { return guides_; }
    // Ctrl+G: the "Guides" pop-up (addresses, loading, filter, shift, tvg-ids).
    Popup* open_guides();

signals:
    // After every completed re-layout (finish_resize).
    void relayout_finished();
    // A close was asked for while questions wait in run_modal: they end.
    void modal_aborted();
    // The playlist is closed (close_playlist, after its question): the
    // screen is done with and may be deleted.
    void close_requested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void watch_window();
    void update_title();
    // After every change of the rows: the title's path, the empty list's hint.
    void on_rows_changed();
    void apply_theme(bool rebuild_list);
    IconButton* make_button(const char* icon);
    void install_file_shortcuts();
    // The unsaved-changes question; leave runs after "Discard" or a save.
    void ask_before_close(std::function<void()> leave);
    // Writes the tree to path in form, asking first when a plain save would
    // drop lines. True when written now.
    bool write_playlist(const std::string& path, SaveForm form, std::function<void()> on_saved);
    bool write_now(const std::string& path, SaveForm form, bool keep_everything, const std::function<void()>& on_saved);
    void install_editing_shortcuts();
    std::vector<MapRef> selected_channel_records() const;
    void install_guides();
    EditorGuides* guides_ = nullptr;

    ConfigManager* config_ = nullptr;
    PluginManager* plugin_manager_ = nullptr;
    std::string running_plugin_;
    // The plug-ins' on_playlist_opened hooks have been called for this window.
    bool opened_hooks_run_ = false;
    bool dark_mode_ = true;
    StyleRecord style_;

    BoxLayout* main_layout_ = nullptr;
    EditorListView* list_view_ = nullptr;
    EditorListModel* list_model_ = nullptr;
    EditorCustomQListItems* list_controller_ = nullptr;
    QWidget* button_panel_ = nullptr;
    std::array<IconButton*, kToolbarButtonCount> toolbar_{};
    IconButton* refresh_button_ = nullptr;
    bool toolbar_linked_ = false;  // the toolbar was laid out for a source-linked playlist
    SearchBar* search_bar_ = nullptr;
    PathBar* path_bar_ = nullptr;
    // Pending re-layout timer, 0 when none.
    FrameScheduler::Handle resize_event_ = 0;

    std::unique_ptr<PlaylistDocument> document_;
    // Saves document_ when a plug-in keeps Python's lock from the window; gone before it.
    LockWaitRescueFor lock_wait_rescue_{document_.get()};
    bool landscape_ = false;
    QPointer<QWidget> watched_window_;

    // Import, save and export.
    QPointer<Popup> unsaved_question_;
    bool discard_changes_ = false;  // "Discard" was chosen: close without asking
    QPointer<Popup> plain_question_;
    bool plain_answered_ = false;   // the plain-save question was answered for this document
    bool keep_everything_ = false;  // ... with "Keep them"

    // Plug-in questions (run_modal).
    void close_when_idle();
    int modal_depth_ = 0;
    bool close_pending_ = false;
};

}  // namespace vestrel
