// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/plugin_dialogs.h"

#include "app/document/file_names.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/file_dialog/file_dialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <memory>

namespace vestrel {

namespace {

// "OK" and "Cancel" side by side, as the editor's other pop-ups have them.
QWidget* ok_cancel_row(QPushButton** ok, QPushButton** cancel) {
    // The row has no parent yet; the layout the caller adds it to takes it over. Both out-pointers
    // stay valid as long as the row does.
    auto* row = new QWidget;
    row->setFixedHeight(40);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    *ok = new QPushButton(QCoreApplication::translate("vestrel::TaskProgressPanel", "OK"));
    (*ok)->setObjectName(QStringLiteral("ok"));
    *cancel = new QPushButton(QCoreApplication::translate("vestrel::TaskProgressPanel", "Cancel"));
    (*cancel)->setObjectName(QStringLiteral("cancel"));
    // The equal stretch makes the two buttons share the width evenly.
    for (QPushButton* b : {*ok, *cancel}) {
        b->setFixedHeight(40);
        line->addWidget(b, 1);
    }
    return row;
}

// Wraps inner in a frameless scroll area, which takes ownership of it.
QScrollArea* scrolling(QWidget* inner) {
    auto* scroll = new QScrollArea;
    // Lets inner follow the viewport's width; at a fixed size, word-wrapped labels and growing
    // fields would not adapt to the pop-up.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    return scroll;
}

// Reads one field's value back from its editor.
using Reader = std::function<QVariant()>;

// Rows as high as the channel dialog's.
constexpr int kRowHeight = 40;

// Adds exactly one row to form and returns a reader for it. The reader holds a bare pointer to the
// editor widget, so it may be called only while the form exists. make_values_form() counts on the
// one row per call when it looks up the first editor.
Reader add_editor(QFormLayout* form, const FormField& field) {
    const QString name = QStringLiteral("field_") + field.key;
    switch (field.type) {
    case FormField::Type::Int: {
        auto* spin = new QSpinBox;
        spin->setObjectName(name);
        // Comes before setValue(): a new QSpinBox spans 0 to 99 and would clamp a default such as
        // 500 to 99.
        spin->setRange(INT_MIN, INT_MAX);
        spin->setValue(int(field.default_value.toLongLong()));
        spin->setFixedHeight(kRowHeight);
        form->addRow(field.label, spin);
        // Widened to qlonglong, the type callers are promised for an Int field.
        return [spin] { return QVariant(qlonglong(spin->value())); };
    }
    case FormField::Type::Bool: {
        auto* box = new QCheckBox;
        box->setObjectName(name);
        box->setChecked(field.default_value.toBool());
        box->setMinimumHeight(kRowHeight);
        form->addRow(field.label, box);
        return [box] { return QVariant(box->isChecked()); };
    }
    case FormField::Type::Choice: {
        auto* combo = new QComboBox;
        combo->setObjectName(name);
        combo->addItems(field.choices);
        // indexOf() gives -1 for a default that is not among the choices, and the first choice is
        // taken instead. With no choices at all the combo box stays empty and reads back as an
        // empty text.
        const int at = field.choices.indexOf(field.default_value.toString());
        combo->setCurrentIndex(at < 0 ? 0 : at);
        combo->setFixedHeight(kRowHeight);
        form->addRow(field.label, combo);
        return [combo] { return QVariant(combo->currentText()); };
    }
    case FormField::Type::Text: break;
    }
    // Text fields leave the switch and are built here, so every path returns a reader.
    auto* line = new QLineEdit(field.default_value.toString());
    line->setObjectName(name);
    line->setFixedHeight(kRowHeight);
    form->addRow(field.label, line);
    return [line] { return QVariant(line->text()); };
}

}  // namespace

// Keeps one reader per field, in field order, and runs them all when "OK" is pressed. The pop-up
// is returned unopened, and the caller has to open it or hand it to a RunModal.
Popup* make_values_form(const QString& title, const std::vector<FormField>& fields,
                        std::function<void(const QVariantList&)> on_ok) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setVerticalSpacing(5);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);  // a long label puts its field below it
    // Shared with the click handler, which needs the readers long after this function has
    // returned.
    auto readers = std::make_shared<std::vector<Reader>>();
    QWidget* first = nullptr;
    for (const FormField& field : fields) {
        readers->push_back(add_editor(form, field));
        // add_editor() returns only a reader, so the widget is fetched from the row just added. It
        // is remembered to receive the focus later.
        if (!first) first = form->itemAt(form->rowCount() - 1, QFormLayout::FieldRole)->widget();
    }
    column->addWidget(scrolling(inner), 1);
    QPushButton *ok = nullptr, *cancel = nullptr;
    column->addWidget(ok_cancel_row(&ok, &cancel));
    auto* popup = new Popup(title, content, SizeHint{0.5, 0.6}, true);
    QObject::connect(ok, &QPushButton::clicked, popup, [popup, readers, on_ok = std::move(on_ok)] {
        // The values are collected before dismiss(), while the editors are sure to exist.
        QVariantList values;
        for (const Reader& read : *readers) values.append(read());
        // Closed before the answer is handed on: the continuation may open the next question.
        popup->dismiss();
        if (on_ok) on_ok(values);
    });
    QObject::connect(cancel, &QPushButton::clicked, popup, &Popup::dismiss);
    // Focus is given once the pop-up has opened, not while it is being built. A form without
    // fields leaves first null.
    QObject::connect(popup, &Popup::opened, popup, [first] {
        if (first) first->setFocus(Qt::PopupFocusReason);
    });
    return popup;
}

// Turns the callback of make_values_form() into a return value. The handler writes to a local by
// reference, which holds because run_modal returns only after the pop-up is dismissed.
std::optional<QVariantList> ask_values(const RunModal& run_modal, const QString& title,
                                       const std::vector<FormField>& fields) {
    std::optional<QVariantList> answer;
    Popup* popup = make_values_form(title, fields, [&answer](const QVariantList& values) { answer = values; });
    // A false result discards whatever was entered. With a true result, answer is still empty
    // unless "OK" was pressed, so a cancelled form yields nothing either way.
    if (!run_modal(popup)) return std::nullopt;
    return answer;
}

bool confirm(const RunModal& run_modal, const QString& title, const QString& message) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    auto* label = new QLabel(message);
    label->setObjectName(QStringLiteral("popup_message"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Text from a plug-in may hold "<" or "&"; as plain text it is shown literally and not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    column->addWidget(scrolling(label), 1);
    QPushButton *ok = nullptr, *cancel = nullptr;
    column->addWidget(ok_cancel_row(&ok, &cancel));
    auto* popup = new Popup(title, content, SizeHint{0.5, 0.6}, true);
    // Only the "OK" handler sets this, so each other way of closing counts as a refusal.
    bool accepted = false;
    QObject::connect(ok, &QPushButton::clicked, popup, [popup, &accepted] {
        accepted = true;
        popup->dismiss();
    });
    QObject::connect(cancel, &QPushButton::clicked, popup, &Popup::dismiss);
    QObject::connect(popup, &Popup::opened, popup, [ok] { ok->setFocus(Qt::PopupFocusReason); });
    // The flag lives on this frame: the pop-up is gone (or no longer answers) once run_modal returns.
    const bool answered = run_modal(popup);
    // Both are needed: the pop-up was answered, and the answer was "OK".
    return answered && accepted;
}

// The dialog's callback stores the path in a local, which is returned only if run_modal reports an
// answer. If the callback never ran, the result is empty.
std::optional<QString> choose_file(const RunModal& run_modal, const QString& title, const QStringList& file_types) {
    std::optional<QString> chosen;
    auto* dialog = new FileDialog(FileDialog::Mode::Open, file_types, title, {},
                                  [&chosen](const QString& path, FileDialog&) { chosen = path; });
    if (!run_modal(dialog)) return std::nullopt;
    return chosen;
}

std::optional<QString> choose_save_file(const RunModal& run_modal, const QString& title,
                                        const QStringList& file_types) {
    std::optional<QString> chosen;
    auto* dialog =
        new FileDialog(FileDialog::Mode::Save, file_types, title, {}, [&chosen](const QString& path, FileDialog& dlg) {
            QString out = path;
            const QString pattern = dlg.filter_spinner()->currentText();
            // With the pattern "*.csv", mid(1) is ".csv", so "report" becomes "report.csv" while
            // "report.xml" stays as typed. The pattern "*.*" names no particular extension and
            // adds nothing.
            if (path_extension(path.toStdString()).empty() && pattern.startsWith(QStringLiteral("*.")) &&
                pattern != QStringLiteral("*.*"))
                out += pattern.mid(1);
            chosen = out;
        });
    if (!run_modal(dialog)) return std::nullopt;
    return chosen;
}

// Builds the viewer, opens it and returns the open pop-up without running a nested event loop.
Popup* show_text_popup(const QString& title, const QString& text, QWidget* window) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new QPlainTextEdit;
    view->setObjectName(QStringLiteral("popup_text"));
    view->setAccessibleName(title);
    view->setReadOnly(true);
    // Follows setReadOnly(), which sets the interaction flags itself and would undo this choice.
    // The keyboard flag lets text be selected without a mouse.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long lines scroll sideways, so columns aligned in the fixed-width font stay aligned.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(text);
    column->addWidget(view, 1);
    auto* row = new QWidget;
    row->setFixedHeight(40);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    auto* copy = new QPushButton(QCoreApplication::translate("PluginDialogs", "Copy"));
    copy->setObjectName(QStringLiteral("copy"));
    auto* close = new QPushButton(QCoreApplication::translate("PluginDialogs", "Close"));
    close->setObjectName(QStringLiteral("close"));
    line->addWidget(copy);
    line->addWidget(close);
    column->addWidget(row);
    auto* popup = new Popup(title, content, SizeHint{0.8, 0.8}, true);
    // Takes the whole text, whatever is selected. With view as the context object, the connection
    // ends with the view.
    QObject::connect(copy, &QPushButton::clicked, view,
                     [view] { QGuiApplication::clipboard()->setText(view->toPlainText()); });
    QObject::connect(close, &QPushButton::clicked, popup, [popup] { popup->dismiss(); });
    // Opened before the cursor is moved, since how far to scroll depends on the size the view has
    // been laid out to.
    popup->open(window);
    // At the end: a log's newest lines are what one looks for.
    view->moveCursor(QTextCursor::End);
    view->ensureCursorVisible();
    return popup;
}

namespace {

// Binds a window to the RunModal form. The guarded pointer matters because a runner can be kept
// and called after its window has been destroyed.
RunModal runner_of(EditorMainWindow& window) {
    QPointer<EditorMainWindow> w(&window);
    return [w](Popup* popup) {
        if (w) return w->run_modal(popup);
        // Nobody else will take the pop-up once the window is gone, so it is disposed of here, and
        // false makes the question count as cancelled.
        popup->deleteLater();
        return false;
    };
}

}  // namespace

// This and the two functions below only supply the window's runner, so questions asked over the
// editor follow the same rules as those with a custom runner.
std::optional<QVariantList> ask_values(EditorMainWindow& window, const QString& title,
                                       const std::vector<FormField>& fields) {
    return ask_values(runner_of(window), title, fields);
}

bool confirm(EditorMainWindow& window, const QString& title, const QString& message) {
    return confirm(runner_of(window), title, message);
}

std::optional<QString> choose_file(EditorMainWindow& window, const QString& title, const QStringList& file_types) {
    return choose_file(runner_of(window), title, file_types);
}

// ---------------------------------------------------------------------------

TaskProgressPanel::TaskProgressPanel(const QString& title, QWidget* window) : QFrame(window), window_(window) {
    setObjectName(QStringLiteral("task_progress"));
    // The panel lies on top of other widgets, which would show through without a filled
    // background.
    setAutoFillBackground(true);
    setPalette(toolkit_palette());
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    title_ = new QLabel(title);
    QFont f = title_->font();
    f.setBold(true);
    title_->setFont(f);
    column->addWidget(title_);
    text_ = new QLabel;
    text_->setObjectName(QStringLiteral("task_text"));
    text_->setTextFormat(Qt::PlainText);
    column->addWidget(text_);
    auto* line = new QHBoxLayout;
    bar_ = new QProgressBar;
    // An empty range is QProgressBar's busy display; it stays until set_progress() brings a
    // positive total.
    bar_->setRange(0, 0);
    line->addWidget(bar_, 1);
    cancel_ = new QPushButton(QCoreApplication::translate("vestrel::TaskProgressPanel", "Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setFocusPolicy(Qt::NoFocus);  // keys stay with the list
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // The disabled button is also the mark that cancelling has begun: it prevents a second
        // request, and set_progress() checks it before it changes the text.
        cancel_->setEnabled(false);
        text_->setText(QCoreApplication::translate("vestrel::TaskProgressPanel", "Cancelling..."));
        emit cancel_requested();
    });
    line->addWidget(cancel_);
    column->addLayout(line);
    // The panel belongs to no layout, so it watches the window's resize events to keep its place.
    if (window_) window_->installEventFilter(this);
    // Called after the children are in the layout, because the height comes from sizeHint().
    place();
    // A child created under a window that is already visible stays hidden until it is shown
    // explicitly.
    show();
    raise();
}

TaskProgressPanel::~TaskProgressPanel() {
    // window_ is null if the window was destroyed first.
    if (window_) window_->removeEventFilter(this);
}

void TaskProgressPanel::set_progress(long long done, long long total, const QString& text) {
    if (total <= 0) {
        bar_->setRange(0, 0);
    } else {
        // QProgressBar counts in int: scale big totals down.
        const long long scale = total > INT_MAX ? total / INT_MAX + 1 : 1;
        // A total of 5,000,000,000 gives scale 5,000,000,000 / 2,147,483,647 + 1 = 3 and a maximum
        // of 1,666,666,666, which fits an int.
        bar_->setRange(0, int(total / scale));
        // done is clamped to 0..total before scaling, so a count that overshoots shows a full bar.
        // The same scale keeps the proportion: 3,000,000,000 becomes 1,000,000,000.
        bar_->setValue(int(std::min(std::max(done, 0LL), total) / scale));
    }
    // After "Cancel" the bar may still move, but "Cancelling..." stays until the panel goes.
    if (cancel_->isEnabled()) text_->setText(text);
}

// Only observes: the event is passed on, so the window still handles its own resize.
bool TaskProgressPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) place();
    return QFrame::eventFilter(watched, event);
}

// Centres the panel near the bottom edge. In a window of 1000 by 700 it is 400 wide at x = 300;
// with the least height of 90, y is 699 - 90 - 20 = 589. Windows narrower than 600 get the minimum
// width of 240.
void TaskProgressPanel::place() {
    if (!window_) return;
    const QRect area = window_->rect();
    const int w = std::max(240, area.width() * 2 / 5);
    const int h = std::max(sizeHint().height(), 90);
    setGeometry(area.x() + (area.width() - w) / 2, area.bottom() - h - 20, w, h);
}

}  // namespace vestrel
