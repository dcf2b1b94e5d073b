// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/file_dialog/file_dialog.h"

#include "app/ui/common/box_layout.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QHelpEvent>
#include <QToolTip>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace vestrel {

// A one-line label that shows as much of a long path as fits, cutting in the
// middle so both the root and the folder's own name stay visible.
class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent = nullptr) : QLabel(parent) {
        // The Ignored width keeps the label's text out of the layout's width sums: a long path
        // cannot widen the dialog, and the setText() in refresh() cannot cause another resize.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Plain text keeps a folder name that contains markup characters from being rendered as
        // rich text.
        setTextFormat(Qt::PlainText);
    }
    void set_full_text(const QString& text) {
        full_ = text;
        setToolTip(text);
        refresh();
    }
    const QString& full_text() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refresh();
    }

private:
    // QLabel's own text holds only the shortened form, so each refresh cuts full_ afresh and a
    // label that grows wider gets its hidden part back.
    void refresh() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, qMax(0, contentsRect().width()))); }
    QString full_;
};

namespace {

// Folder and file pictures from the widget style: the platform's icon theme is
// often missing (minimal desktops, offscreen runs) and would leave blank tiles.
class StyleIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override {
        QStyle* style = QApplication::style();
        switch (type) {
        case Folder: return style->standardIcon(QStyle::SP_DirIcon);
        case Drive: return style->standardIcon(QStyle::SP_DriveHDIcon);
        case Computer: return style->standardIcon(QStyle::SP_ComputerIcon);
        default: return style->standardIcon(QStyle::SP_FileIcon);
        }
    }
    QIcon icon(const QFileInfo& info) const override {
        // This test comes before isDir() because ".." is a folder too and would otherwise get the
        // plain folder picture.
        if (info.fileName() == QLatin1String(".."))
            return QApplication::style()->standardIcon(QStyle::SP_FileDialogToParent);
        return icon(info.isDir() ? Folder : File);
    }
};

// Every tile the same size: the icon view lays out without measuring each of
// a folder's entries, and a long name shows on two lines inside its tile,
// shortened in the middle of the second so its ending (the extension) stays
// visible. The full name is the tile's tooltip.
class TileDelegate : public QStyledItemDelegate {
public:
    static constexpr int kTextWidth = 104;  // the tile's width less the style's text margins

    using QStyledItemDelegate::QStyledItemDelegate;
    // The tile is a little smaller than the view's 120 by 90 grid cell, which leaves 8 pixels
    // between neighbours across and 6 down. The view asks for uniform sizes, so this must not vary
    // by index.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(112, 84); }

protected:
    // Only the text being drawn is replaced. The model's data keeps the full name, which
    // helpEvent() relies on for the tooltip.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = tile_label(option->text, option->fontMetrics, kTextWidth);
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event && event->type() == QEvent::ToolTip && index.isValid()) {
            QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

// The dialogs now open, in the order they opened, newest last. The QPointer entries turn null when
// a dialog is destroyed, so a leftover entry never dangles. A function-local static is built at
// first use, whatever the start-up order of other globals.
QList<QPointer<FileDialog>>& open_dialogs() {
    static QList<QPointer<FileDialog>> list;
    return list;
}

std::function<void(FileDialog&)>& open_hook() {
    static std::function<void(FileDialog&)> hook;
    return hook;
}

// The clean-up works on the text alone and follows no symbolic links. On Linux "/music/rock/.."
// becomes "/music", which is how activating the ".." tile ends in a plain parent path.
QString absolute_native(const QString& path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
}

// Both branches give the standard library the same name Qt uses for the file: wide characters on
// Windows, Qt's file name encoding elsewhere. A plain toStdString() on Windows could garble names
// outside ASCII.
std::filesystem::path to_fs(const QString& path) {
#if defined(_WIN32)
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// symlink_status() looks at a link itself and not its target, so a link that points nowhere still
// counts as a taken name; creating a folder over it would fail. The error code overload reports
// trouble without throwing.
bool anything_at(const QString& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(to_fs(path), ec));
}

QLabel* fixed_label(const QString& text, int height, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFixedHeight(height);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton* fixed_button(const QString& text, int height, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(height);
    // With autoDefault on, a button in a QDialog can become the one that Return presses; Return is
    // meant for the name field and the file list.
    button->setAutoDefault(false);
    // The button can be reached with Tab, but a click leaves the focus in the file list or the
    // name field.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// A recent folder's button: its text (up to the last 30 characters of the
// path) is cut off at both ends in a narrow sidebar, losing the folder's own
// name, so the font shrinks until the whole text fits the button.
class FittingButton : public QPushButton {
public:
    static constexpr int kSmallestPixelSize = 8;

    FittingButton(const QString& text, QWidget* parent) : QPushButton(text, parent), base_(font()) {
        // A font set in points reports a pixel size of -1, and fit() counts down in pixels, so the
        // size actually in use is written into base_ once.
        if (base_.pixelSize() <= 0) base_.setPixelSize(QFontInfo(base_).pixelSize());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        fit();
    }

private:
    // Each fit starts again from base_ and not from the current font, so the text grows back when
    // the sidebar widens. From 14 pixels the loop can take at most six steps down to 8; a text
    // still too wide at that size stays clipped.
    void fit() {
        // Room for the text: the button less its frame and text margins.
        const int room = width() - 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) + 2);
        QFont f = base_;
        while (f.pixelSize() > kSmallestPixelSize && QFontMetrics(f).horizontalAdvance(text()) > room)
            f.setPixelSize(f.pixelSize() - 1);
        // Setting an equal font would only cause needless change events and repaints during
        // resizing.
        if (f != font()) setFont(f);
    }
    QFont base_;
};

}  // namespace

// Works in UTF-16 units. Take "Summer Evening Mix.m3u" with room for 14 units: fit is 14, the
// blank at index 14 becomes the cut, and the lines are "Summer Evening" and "Mix.m3u". With room
// for 13 the last blank found is at index 6, so the lines are "Summer" and "Evening Mix.m3u", the
// second shortened if it is too wide.
QString tile_label(const QString& name, const QFontMetrics& metrics, int width) {
    if (width <= 0 || metrics.horizontalAdvance(name) <= width) return name;
    // First line: as much as fits, broken after a blank when there is one.
    qsizetype fit = 0;
    while (fit < name.size() && metrics.horizontalAdvance(name.left(fit + 1)) <= width) ++fit;
    if (fit > 0 && fit < name.size() && name.at(fit).isLowSurrogate()) --fit;  // never split a character in two
    qsizetype cut = fit;
    // One unit past the fitting part is searched as well, so a word that exactly fills the line is
    // kept whole when a blank follows it.
    const qsizetype blank = name.left(fit + 1).lastIndexOf(u' ');
    // A blank at index 0 is not used, since cutting there would leave the first line empty.
    if (blank > 0) cut = blank;
    // When not even one character fits, the first line still takes one unit and so is never cut at
    // zero.
    if (cut <= 0) cut = qMax<qsizetype>(fit, 1);
    const QString first = name.left(cut).trimmed();
    QString rest = name.mid(cut);
    while (!rest.isEmpty() && rest.front().isSpace()) rest.remove(0, 1);
    // Nothing is left when the part after the cut was only blanks; a second line would then be
    // empty.
    if (rest.isEmpty()) return first;
    return first + u'\n' + metrics.elidedText(rest, Qt::ElideMiddle, width);
}

QStringList FileDialog::default_file_types() {
    return {QStringLiteral("*.m3u"), QStringLiteral("*.m3u8"), QStringLiteral("*.json")};
}

// The match is exact and case-sensitive, so "Save" gives Open, as does an empty text.
FileDialog::Mode FileDialog::mode_from_text(const QString& text) {
    if (text == QLatin1String("save")) return Mode::Save;
    if (text == QLatin1String("new")) return Mode::New;
    return Mode::Open;
}

QString FileDialog::mode_text(Mode mode) {
    switch (mode) {
    case Mode::Save: return QStringLiteral("save");
    case Mode::New: return QStringLiteral("new");
    case Mode::Open: break;
    }
    return QStringLiteral("open");
}

// The widgets must exist before the starting folder is set, because set_folder() uses the model,
// the view and the path label. Nothing is shown here: the dialog registers itself and takes the
// focus only when Popup reports that it has opened.
FileDialog::FileDialog(Mode mode, QStringList file_types, const QString& title, const QString& default_path,
                       Callback callback, bool auto_dismiss)
    : Popup(title, nullptr, SizeHint{0.95, 0.95}, auto_dismiss),
      mode_(mode),
      file_types_(file_types.isEmpty() ? default_file_types() : std::move(file_types)),
      callback_(std::move(callback)) {
    setObjectName(QStringLiteral("file_dialog"));

    auto* body = new QWidget;
    auto* row = new BoxLayout(BoxLayout::Orientation::Horizontal, body);
    row->setSpacing(5);
    row->set_padding(5);
    row->add_widget(build_sidebar(), SizeHint{0.25, 1.0});
    const QString start = default_path.isEmpty() ? QDir::currentPath() : default_path;
    row->add_widget(build_central(default_path.isEmpty() ? QDir::toNativeSeparators(start) : default_path),
                    SizeHint{1.0, 1.0});
    set_content(body);

    const QString wanted = default_path.isEmpty() ? QStringLiteral(".") : default_path;
    if (QFileInfo(wanted).isDir()) {
        // set_folder() writes the absolute path into the label, so the caller's own text has to be
        // put back afterwards, not before.
        set_folder(wanted);
        // The label shows what the caller handed in until the chooser moves.
        path_label_->set_full_text(default_path.isEmpty() ? QDir::toNativeSeparators(start) : default_path);
    } else {
        // A starting folder that is gone (or never was) would leave the chooser
        // on the file-system root while the label and "Accept" name the missing
        // folder: start in its nearest existing parent instead.
        QString folder = QDir::cleanPath(QDir(wanted).absolutePath());
        // If only "/music" exists, "/music/old/lists" is tried first, then "/music/old", then
        // "/music". The path was made absolute beforehand so that each step reaches a real parent.
        // A root is its own parent, and that comparison ends the loop.
        while (!QFileInfo(folder).isDir()) {
            const QString parent = QFileInfo(folder).path();
            if (parent == folder) break;
            folder = parent;
        }
        // The climb can end on a root that is not there, such as a missing drive on Windows; the
        // system's root folder is used then.
        set_folder(QFileInfo(folder).isDir() ? folder : QDir::rootPath());
    }

    // In this mode the name field only mirrors the selection, because the result is taken from
    // selection_ and never from typed text.
    if (mode_ == Mode::Open) {
        filename_input_->setReadOnly(true);
        filename_input_->clear();
    }

    // The dialog is listed before the hook runs, so active() can find it from inside the hook. The
    // hook comes last because it may call choose(), which can finish and dismiss the dialog before
    // returning here.
    connect(this, &Popup::opened, this, [this] {
        open_dialogs().append(this);
        if (mode_ == Mode::Open) view_->setFocus(Qt::PopupFocusReason);
        else filename_input_->setFocus(Qt::PopupFocusReason);
        if (auto& hook = open_hook()) hook(*this);
    });
    connect(this, &Popup::dismissed, this, [this] { open_dialogs().removeAll(QPointer<FileDialog>(this)); });
}

// A dialog may be destroyed without being dismissed first. Its own entry is not null yet at this
// point, since QPointer is cleared later by the base class destructors, so it is removed by value;
// the second call drops entries that are already null.
FileDialog::~FileDialog() {
    open_dialogs().removeAll(QPointer<FileDialog>(this));
    open_dialogs().removeAll(QPointer<FileDialog>());
}

// The open hook may have answered the dialog before this returns, and a closed dialog deletes
// itself, so a caller that keeps the result should hold it in a QPointer.
FileDialog* FileDialog::open(QWidget* window, Mode mode, Callback callback, const QString& title,
                             const QStringList& file_types, const QString& default_path) {
    auto* dialog = new FileDialog(mode, file_types, title, default_path, std::move(callback));
    dialog->Popup::open(window);
    return dialog;
}

// Runs before build_central(), so the model and the view do not exist yet. The buttons may only
// reach them later, through change_dir() in their click handlers.
QWidget* FileDialog::build_sidebar() {
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("file_dialog_sidebar"));
    auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, sidebar);
    column->setSpacing(5);
    const SizeHint full_width{1.0, std::nullopt};

    column->add_widget(fixed_label(QCoreApplication::translate("vestrel::FileDialog", "Locations"), 30, sidebar),
                       full_width);
    const LocationList locations = get_default_locations();
    for (const auto& [label, path] : locations) {
        auto* button = fixed_button(label, 35, sidebar);
        button->setToolTip(path);
        // The handler outlives the local list, and a structured binding cannot be captured by a
        // lambda before C++20, so it gets a copy of its own.
        const QString target = path;
        connect(button, &QPushButton::clicked, this, [this, target] { change_dir(target); });
        column->add_widget(button, full_width);
        location_buttons_.append(button);
    }

    // The empty widget takes all the spare height, which keeps the locations at the top and pushes
    // the recent folders to the bottom.
    auto* spacer = new QWidget(sidebar);
    spacer->setMinimumSize(0, 0);
    column->add_widget(spacer, SizeHint{1.0, 1.0});

    const QStringList recent = load_recent_paths();
    // The heading depends on the stored list alone, not on how many of its folders pass the checks
    // in the loop.
    if (!recent.isEmpty()) {
        recent_heading_ = fixed_label(QCoreApplication::translate("vestrel::FileDialog", "Recent"), 30, sidebar);
        column->add_widget(recent_heading_, full_width);
        for (const QString& path : recent) {
            bool is_default = false;
            for (const auto& location : locations) is_default = is_default || location.second == path;
            // Folders already offered as a location and paths that have gone are left out. A
            // folder may still vanish while the dialog is open, so change_dir() checks again at
            // the click.
            if (is_default || !QFileInfo::exists(path)) continue;
            auto* button = new FittingButton(shorten_recent_label(path), sidebar);
            button->setFixedHeight(35);
            button->setAutoDefault(false);
            button->setFocusPolicy(Qt::TabFocus);
            button->setToolTip(path);
            connect(button, &QPushButton::clicked, this, [this, path] { change_dir(path); });
            column->add_widget(button, full_width);
            recent_buttons_.append(button);
        }
    }

    // Locations and ten recent folders need more height than a small window
    // gives: rather than cut the last buttons off, the column scrolls then.
    // When everything fits it looks and behaves as a plain column.
    auto* scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("file_dialog_sidebar_scroll"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The column is stretched to the viewport's size, which gives the spacer its spare height to
    // fill and lets the recent buttons narrow and refit their text.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->viewport()->setAutoFillBackground(false);
    sidebar->setAutoFillBackground(false);
    // The scroll area takes ownership of the sidebar, and the sidebar owns the buttons and labels
    // made with it as their parent.
    scroller->setWidget(sidebar);
    return scroller;
}

QWidget* FileDialog::build_central(const QString& start_label) {
    auto* central = new QWidget;
    auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, central);
    column->setSpacing(5);

    path_label_ = new PathLabel(central);
    path_label_->setObjectName(QStringLiteral("path_label"));
    path_label_->setFixedHeight(25);
    path_label_->set_full_text(start_label);
    column->add_widget(path_label_, SizeHint{1.0, std::nullopt});

    model_ = new QFileSystemModel(this);
    // Folders always show (AllDirs bypasses the name filters) so the user can
    // move into them; ".." leads back up.
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDot);
    // Files that do not match are hidden; the model's default would show them greyed out.
    model_->setNameFilterDisables(false);
    model_->setNameFilters(file_types_);
    static StyleIconProvider icons;  // outlives every model that uses it
    model_->setIconProvider(&icons);
    model_->setReadOnly(false);  // lets "New folder" create through the model, which shows it at once
    // The model reads folders in the background, so entries can still be missing when set_folder()
    // returns. Code that needs them waits for folder_loaded.
    connect(model_, &QFileSystemModel::directoryLoaded, this,
            [this](const QString& path) { emit folder_loaded(QDir::toNativeSeparators(path)); });

    view_ = new QListView(central);
    view_->setObjectName(QStringLiteral("filechooser"));
    view_->setAccessibleName(QCoreApplication::translate("vestrel::FileDialog", "Files"));
    view_->setViewMode(QListView::IconMode);
    view_->setResizeMode(QListView::Adjust);
    view_->setMovement(QListView::Static);
    view_->setWrapping(true);
    view_->setUniformItemSizes(true);
    view_->setGridSize(QSize(120, 90));
    // A view does not take ownership of its delegate, so the delegate gets the view as its parent
    // and is deleted with it.
    view_->setItemDelegate(new TileDelegate(view_));
    view_->setIconSize(QSize(48, 48));
    view_->setWordWrap(true);
    view_->setTextElideMode(Qt::ElideMiddle);
    // The model is writable for the sake of "New folder", so without this a key or a click in the
    // view could start renaming a file.
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Setting a model gives the view a new selection model, so the selectionChanged connection
    // below has to be made after this.
    view_->setModel(model_);
    connect(view_, &QListView::activated, this, &FileDialog::on_activated);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileDialog::on_view_selection_changed);
    column->add_widget(view_, SizeHint{1.0, 1.0});

    auto* input_row = new QWidget(central);
    input_row->setFixedHeight(30);
    auto* inputs = new BoxLayout(BoxLayout::Orientation::Horizontal, input_row);
    inputs->setSpacing(5);
    filename_input_ = new QLineEdit(input_row);
    filename_input_->setObjectName(QStringLiteral("filename_input"));
    filename_input_->setPlaceholderText(QCoreApplication::translate("vestrel::FileDialog", "Filename"));
    filename_input_->setAccessibleName(filename_input_->placeholderText());
    inputs->add_widget(filename_input_, SizeHint{1.0, 1.0});
    filter_spinner_ = new QComboBox(input_row);
    filter_spinner_->setObjectName(QStringLiteral("filter_spinner"));
    filter_spinner_->setAccessibleName(QCoreApplication::translate("vestrel::FileDialog", "File type"));
    filter_spinner_->addItems(file_types_);
    filter_spinner_->setCurrentIndex(0);
    filter_spinner_->setFixedWidth(100);
    inputs->add_widget(filter_spinner_, SizeHint{std::nullopt, 1.0});
    column->add_widget(input_row, SizeHint{1.0, std::nullopt});
    // Connected only after the list is filled, because adding the first item changes the current
    // text and would already narrow the filter. The model keeps every pattern in file_types_ until
    // the user picks one.
    connect(filter_spinner_, &QComboBox::currentTextChanged, this, &FileDialog::set_filter);
    // Return accepts only where a name can be typed; when opening, the field is read-only.
    connect(filename_input_, &QLineEdit::returnPressed, this, [this] {
        if (mode_ != Mode::Open) on_ok();
    });

    auto* button_row = new QWidget(central);
    button_row->setFixedHeight(40);
    auto* buttons = new BoxLayout(BoxLayout::Orientation::Horizontal, button_row);
    buttons->setSpacing(5);
    new_folder_button_ = fixed_button(QCoreApplication::translate("vestrel::FileDialog", "New folder"), 40, button_row);
    accept_button_ = fixed_button(QCoreApplication::translate("vestrel::FileDialog", "Accept"), 40, button_row);
    cancel_button_ = fixed_button(QCoreApplication::translate("vestrel::FileDialog", "Cancel"), 40, button_row);
    for (QPushButton* b : {new_folder_button_, accept_button_, cancel_button_})
        buttons->add_widget(b, SizeHint{1.0, 1.0});
    column->add_widget(button_row, SizeHint{1.0, std::nullopt});
    connect(new_folder_button_, &QPushButton::clicked, this, [this] { create_folder(); });
    connect(accept_button_, &QPushButton::clicked, this, [this] { on_ok(); });
    connect(cancel_button_, &QPushButton::clicked, this, &FileDialog::cancel);
    return central;
}

// The header only declares PathLabel, and the conversion to QLabel needs the full class, so this
// cannot be inline there.
QLabel* FileDialog::path_label() const { return path_label_; }

QString FileDialog::path_label_text() const { return path_label_->full_text(); }

QStringList FileDialog::current_filters() const { return model_->nameFilters(); }

// Every move of the chooser ends here. The path must name an existing folder, which change_dir()
// and the constructor check first. The name field is left alone, so a name typed for saving
// survives a change of folder.
void FileDialog::set_folder(const QString& path) {
    const QString folder = absolute_native(path);
    const QString model_path = QDir::fromNativeSeparators(folder);
    current_folder_ = folder;
    model_->setRootPath(model_path);
    view_->setRootIndex(model_->index(model_path));
    // A selection from the folder left behind must not be accepted here.
    selection_.clear();
    syncing_selection_ = true;
    view_->clearSelection();
    syncing_selection_ = false;
    update_path_label(folder);
    // Sent last, so that listeners find the folder, the label and the empty selection already in
    // place.
    emit folder_changed(folder);
}

void FileDialog::update_path_label(const QString& folder) { path_label_->set_full_text(folder); }

// A refused path leaves the folder, the label and the selection as they were.
bool FileDialog::change_dir(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir()) return false;
    set_folder(path);
    return true;
}

void FileDialog::set_filter(const QString& pattern) {
    model_->setNameFilters(QStringList{pattern});
    // A file the new pattern hides is no longer on screen: it must not stay
    // chosen, or "Accept" would open a file the user cannot see.
    QStringList kept;
    for (const QString& path : std::as_const(selection_)) {
        // Decided from the file's name alone, so the answer does not depend on what the model has
        // loaded. With "*.m3u" chosen, a selected "a.json" is dropped.
        if (QDir::match(pattern, QFileInfo(QDir::fromNativeSeparators(path)).fileName())) {
            kept.append(path);
            continue;
        }
        const QModelIndex index = model_->index(QDir::fromNativeSeparators(path));
        if (index.isValid()) {
            // Deselecting signals at once. Without the flag, on_view_selection_changed() would
            // replace selection_ while this loop is still walking through it.
            syncing_selection_ = true;
            view_->selectionModel()->select(index, QItemSelectionModel::Deselect);
            syncing_selection_ = false;
        }
    }
    selection_ = kept;
}

QString FileDialog::create_folder() {
    const QString folder = current_folder_;
    const QString name = free_folder_name(folder, anything_at);
    const QModelIndex parent = model_->index(QDir::fromNativeSeparators(folder));
    // The model's mkdir() returns an invalid index on failure. The attempt below is a real second
    // try, so it may still succeed and return the name.
    if (parent.isValid() && model_->mkdir(parent, name).isValid()) return name;

    // The model gives no reason; ask the file system for one.
    std::error_code ec;
    const bool created = std::filesystem::create_directory(to_fs(join_path(folder, name)), ec);
    // create_directory() returns false without an error when a folder of that name is already
    // there. That is why the reason below has a general text for the case with no error code.
    if (created && !ec) return name;
    const QString reason = ec ? QString::fromLocal8Bit(ec.message().c_str())
                              : QCoreApplication::translate("vestrel::FileDialog", "it could not be created");
    show_message_popup(
        QCoreApplication::translate("vestrel::FileDialog", "Error"),
        QCoreApplication::translate("vestrel::FileDialog", "Could not create the folder \"%1\" in %2: %3")
            .arg(name, folder, reason),
        SizeHint{0.4, 0.3}, window_widget());
    return {};
}

// An empty selection leaves the field as it is, so clicking a folder or an empty spot does not
// wipe a typed name.
void FileDialog::update_filename_input(const QStringList& selection) {
    if (selection.isEmpty()) return;
    filename_input_->setText(QFileInfo(QDir::fromNativeSeparators(selection.first())).fileName());
}

// Takes over what the user selects in the view. Folders are left out, so selecting one empties
// selection_ and "Accept" then does nothing in Open mode.
void FileDialog::on_view_selection_changed() {
    // Set while code changes the view's selection itself; selection_ is then managed by that code
    // and must not be rewritten from the view.
    if (syncing_selection_) return;
    QStringList files;
    for (const QModelIndex& index : view_->selectionModel()->selectedIndexes())
        if (!model_->isDir(index)) files.append(QDir::toNativeSeparators(model_->filePath(index)));
    selection_ = files;
    update_filename_input(selection_);
}

void FileDialog::set_selection(const QStringList& paths) {
    selection_.clear();
    for (const QString& p : paths) selection_.append(QDir::toNativeSeparators(p));
    syncing_selection_ = true;
    view_->clearSelection();
    for (const QString& p : selection_) {
        const QModelIndex index = model_->index(QDir::fromNativeSeparators(p));
        // A path the model has no index for is not highlighted, but it stays in selection_ and can
        // still be accepted.
        if (index.isValid()) view_->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    syncing_selection_ = false;
    update_filename_input(selection_);
}

// Activating a folder enters it in every mode. Activating a file accepts it only when opening; for
// saving, its name has already reached the field through the selection, and the user still has to
// confirm.
void FileDialog::on_activated(const QModelIndex& index) {
    if (!index.isValid()) return;
    const QString path = model_->filePath(index);
    if (model_->isDir(index)) {
        change_dir(path);
        return;
    }
    if (mode_ == Mode::Open) {
        set_selection({path});
        on_ok();
    }
}

// done_ is set only once there is a result, so an attempt with no selection or with a blank name
// can be repeated. From then on further calls to on_ok() and cancel() do nothing, also when they
// come from inside the callback.
bool FileDialog::on_ok() {
    if (done_) return false;
    const QString folder = current_folder_;
    QString result;
    if (mode_ == Mode::Open) {
        if (selection_.isEmpty()) return false;
        result = selection_.first();
    } else {
        const QString name = filename_input_->text().trimmed();
        if (name.isEmpty()) return false;
        result = join_path(folder, name);
    }
    done_ = true;
    // Recorded before the callback runs, so the folder is remembered even if the callback fails.
    save_recent_path(folder);

    // The callback may destroy the dialog. After it returns, members may be used only if the guard
    // is still set; result is a local copy and stays valid.
    QPointer<FileDialog> guard(this);
    if (callback_) {
        // The continuation is the caller's action; its failure must not take
        // the program down from inside a button press.
        try {
            callback_(result, *this);
        } catch (const std::exception& e) {
            std::cout << "[FileDialog] The chosen file could not be handled: " << e.what() << std::endl;
            show_message_popup(QCoreApplication::translate("vestrel::FileDialog", "Error"), QString::fromUtf8(e.what()),
                               SizeHint{0.4, 0.3}, guard ? window_widget() : nullptr);
        }
    }
    if (!guard) return true;
    // Sent after the callback has returned, even if it threw a standard exception, and before the
    // dialog closes.
    emit accepted(result);
    dismiss();
    return true;
}

// Shares done_ with on_ok(), so a dialog ends as accepted or cancelled but never both.
void FileDialog::cancel() {
    if (done_) return;
    done_ = true;
    emit cancelled();
    dismiss();
}

// Escape goes through cancel(), so that cancelled() is sent and done_ is set before the dialog
// closes. Accepting the event keeps it from travelling on to the parent widget.
void FileDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cancel();
        return;
    }
    Popup::keyPressEvent(event);
}

// A relative path is resolved against the program's working folder, not the chooser's. The folder
// must be changed before the file is selected, because set_folder() clears the selection.
bool FileDialog::choose(const QString& path) {
    const QFileInfo info(path);
    if (mode_ == Mode::Open) {
        if (!change_dir(info.absolutePath())) return false;
        set_selection({info.absoluteFilePath()});
    } else {
        if (!change_dir(info.absolutePath())) return false;
        filename_input_->setText(info.fileName());
    }
    return on_ok();
}

// There is one hook for the whole program: a new one replaces the last, and an empty function
// turns it off.
void FileDialog::set_open_hook(std::function<void(FileDialog&)> hook) { open_hook() = std::move(hook); }

// Walks from the newest entry back and skips dialogs that are listed but no longer open, so with
// two open dialogs the later one is returned.
FileDialog* FileDialog::active() {
    auto& list = open_dialogs();
    list.removeAll(QPointer<FileDialog>());
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it && (*it)->is_open()) return it->data();
    return nullptr;
}

}  // namespace vestrel
