// SPDX-License-Identifier: GPL-3.0-or-later
// The questions plug-in functions ask while they run (a form of values, an
// OK/Cancel question, a file to open) and the panel that shows a background
// task's progress.
//
// The questions are the editor's own pop-ups, but they block their caller:
// each runs a nested event loop (EditorMainWindow::run_modal) until it is
// answered, so a plug-in function reads the answer as a return value while
// it is still inside its undo snapshot. The pop-ups are modal, so nothing
// else edits the document meanwhile; a window closing meanwhile answers them
// as cancelled (see run_modal).
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vestrel {

class EditorMainWindow;
class Popup;

struct FormField {
    enum class Type { Text, Int, Bool, Choice };
    QString key;
    QString label;
    Type type = Type::Text;
    QVariant default_value;  // QString, qlonglong (within int's range), bool; a Choice's text
    QStringList choices;     // Choice only
};

// The form pop-up for fields, not yet opened: a label and an editor per
// field in a scrolling column, "OK" and "Cancel" below. on_ok receives the
// values in field order (QString, qlonglong, bool, QString). Escape, a press
// outside and "Cancel" close it without calling on_ok.
Popup* make_values_form(const QString& title, const std::vector<FormField>& fields,
                        std::function<void(const QVariantList&)> on_ok);

// Opens a pop-up and waits until it is dismissed; true when the user
// answered it (EditorMainWindow::run_modal, ConfigWindow::run_modal).
using RunModal = std::function<bool(Popup*)>;

// The blocking forms: the answer, or nothing when cancelled (or when the
// window closed meanwhile).
std::optional<QVariantList> ask_values(const RunModal& run_modal, const QString& title,
                                       const std::vector<FormField>& fields);
// True only for "OK". A long message scrolls.
bool confirm(const RunModal& run_modal, const QString& title, const QString& message);
// The program's FileDialog in "open" mode; file_types as FileDialog takes
// them ("*.xml", ...; empty for its defaults).
std::optional<QString> choose_file(const RunModal& run_modal, const QString& title, const QStringList& file_types);
// The same in "save" mode: the path to write (the file need not exist). A
// name typed without an extension gets the chosen pattern's ("*.csv").
std::optional<QString> choose_save_file(const RunModal& run_modal, const QString& title, const QStringList& file_types);

// A long text to read and copy (a report, a log): monospace, scrolling,
// selectable, with "Copy" (all of it to the clipboard) and "Close". Opened
// over window at once; the caller does not wait for it.
Popup* show_text_popup(const QString& title, const QString& text, QWidget* window);

// The same over the editor window.
std::optional<QVariantList> ask_values(EditorMainWindow& window, const QString& title,
                                       const std::vector<FormField>& fields);
bool confirm(EditorMainWindow& window, const QString& title, const QString& message);
std::optional<QString> choose_file(EditorMainWindow& window, const QString& title, const QStringList& file_types);

// A background task's progress: a small panel at the bottom of the window
// with the task's title, its text, a bar and "Cancel". It is no modal
// pop-up: the editor stays usable under it. It follows the window's size.
class TaskProgressPanel : public QFrame {
    Q_OBJECT
public:
    TaskProgressPanel(const QString& title, QWidget* window);
    ~TaskProgressPanel() override;

    // total <= 0 shows a busy bar.
    void set_progress(long long done, long long total, const QString& text);
    QProgressBar* bar() const { return bar_; }
    QLabel* text_label() const { return text_; }
    QPushButton* cancel_button() const { return cancel_; }

signals:
    void cancel_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QWidget> window_;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace vestrel
