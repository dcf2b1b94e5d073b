// SPDX-License-Identifier: GPL-3.0-or-later
// FileDialog: the program's own dialog for every file choice.
//
//   "open"          pick an existing file in the chooser;
//   "save" / "new"  pick a folder and type a file name.
//
// It is a pop-up over the window and never blocks: the chosen full path goes
// to the caller's continuation, which runs while the dialog is still open (so
// it may read filter_spinner()->currentText()), after which the dialog closes
// and deletes itself. The continuation is called at most once; "Cancel",
// Escape or a press outside the panel close the dialog without calling it.
//
//   FileDialog::open(window, FileDialog::Mode::Save,
//                    [](const QString& path, FileDialog& dlg) { ... },
//                    "Save File", FileDialog::default_file_types(), QDir::currentPath());
//
// Each successful "Accept" records the chooser's folder in recent_paths.json
// (see file_dialog_paths.h). The dialog neither checks whether a file to be
// saved exists nor adds an extension.
//
// Seams for tests and for code that drives the dialog without a user:
//   - FileDialog::set_open_hook(fn): fn(dialog) runs each time a FileDialog
//     opens, right after it is shown; it may answer at once with choose().
//   - FileDialog::active(): the most recently opened FileDialog still open.
//   - choose(path): does what a user would to pick path (moves to its folder,
//     selects the file or types the name) and presses "Accept".
#pragma once

#include "app/ui/common/popup.h"
#include "app/ui/file_dialog/file_dialog_paths.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class QComboBox;
class QFontMetrics;
class QFileSystemModel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;

namespace vestrel {

class PathLabel;

// The text of a file's tile in the chooser: the name when it fits width,
// otherwise two lines, the first as much as fits (broken after a blank when
// there is one), the second shortened in the middle so the end stays visible.
QString tile_label(const QString& name, const QFontMetrics& metrics, int width);

class FileDialog : public Popup {
    Q_OBJECT
public:
    enum class Mode { Open, Save, New };
    using Callback = std::function<void(const QString& path, FileDialog& dialog)>;

    static QStringList default_file_types();          // "*.m3u", "*.m3u8", "*.json"
    static Mode mode_from_text(const QString& text);  // "save", "new"; anything else opens
    static QString mode_text(Mode mode);

    // Builds the whole dialog; the caller then opens it. An empty default_path
    // starts in the current working folder; empty file_types means the defaults.
    explicit FileDialog(Mode mode = Mode::Open, QStringList file_types = default_file_types(),
                        const QString& title = tr("Select File"), const QString& default_path = {},
                        Callback callback = {}, bool auto_dismiss = true);
    ~FileDialog() override;

    // Builds a dialog and opens it over window (the main window when null).
    using Popup::open;
    static FileDialog* open(QWidget* window, Mode mode, Callback callback, const QString& title = tr("Select File"),
                            const QStringList& file_types = default_file_types(), const QString& default_path = {});

    Mode mode() const { return mode_; }
    const QStringList& file_types() const { return file_types_; }

    QLabel* path_label() const;
    QString path_label_text() const;  // the full text, before it is shortened to fit
    QListView* filechooser() const { return view_; }
    QFileSystemModel* filesystem_model() const { return model_; }
    QLineEdit* filename_input() const { return filename_input_; }
    QComboBox* filter_spinner() const { return filter_spinner_; }
    QPushButton* new_folder_button() const { return new_folder_button_; }
    QPushButton* accept_button() const { return accept_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    const QList<QPushButton*>& location_buttons() const { return location_buttons_; }
    const QList<QPushButton*>& recent_buttons() const { return recent_buttons_; }
    QLabel* recent_heading() const { return recent_heading_; }  // null when no recent folders were read

    // The chooser's folder (absolute, native separators), its filter patterns
    // and its selected files.
    QString current_folder() const { return current_folder_; }
    QStringList current_filters() const;
    QStringList selection() const { return selection_; }

    // The controls' operations.
    void update_path_label(const QString& folder);
    bool change_dir(const QString& path);  // false when path is not a folder now
    void set_filter(const QString& pattern);
    QString create_folder();  // the new folder's name; empty on failure
    void update_filename_input(const QStringList& selection);
    bool on_ok();  // false when nothing was accepted
    void cancel();

    // Selects these files in the chooser (paths in the current folder).
    void set_selection(const QStringList& paths);
    bool choose(const QString& path);

    static void set_open_hook(std::function<void(FileDialog&)> hook);
    static FileDialog* active();

signals:
    void folder_changed(const QString& folder);
    void folder_loaded(const QString& folder);  // the chooser has read the folder's entries
    void accepted(const QString& path);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* build_sidebar();
    QWidget* build_central(const QString& start_label);
    void set_folder(const QString& path);
    void on_activated(const QModelIndex& index);
    void on_view_selection_changed();

    Mode mode_;
    QStringList file_types_;
    Callback callback_;
    bool done_ = false;

    QString current_folder_;
    QStringList selection_;
    bool syncing_selection_ = false;

    PathLabel* path_label_ = nullptr;
    QFileSystemModel* model_ = nullptr;
    QListView* view_ = nullptr;
    QLineEdit* filename_input_ = nullptr;
    QComboBox* filter_spinner_ = nullptr;
    QPushButton* new_folder_button_ = nullptr;
    QPushButton* accept_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QList<QPushButton*> location_buttons_;
    QList<QPushButton*> recent_buttons_;
    QLabel* recent_heading_ = nullptr;
};

}  // namespace vestrel
