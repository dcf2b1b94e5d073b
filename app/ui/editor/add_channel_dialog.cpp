// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/add_channel_dialog.h"

#include "app/document/item_editing.h"
#include "app/document/json_writer.h"
#include "app/ui/common/style_manager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace vestrel {

namespace channel_dialog {

// Shows a pop-up form for one channel record, or for values to set on many, with a live logo
// preview beside it. The constructor fills one line edit per FIELD_ICONS entry; _on_accept reads
// them back, closes the pop-up and then calls the stored callback with a new map. Logo edits pass
// from logo_edited through a typing pause to update_logo_preview, start_download,
// download_finished, a decoding thread and show_decoded. generation_ ties that chain together:
// each logo edit or preview update raises it, and an answer carrying an older number is dropped.
IconButton::IconButton(const QString& icon_path_, QWidget* parent) : QAbstractButton(parent), icon_path(icon_path_) {
    setFocusPolicy(Qt::NoFocus);  // Tab walks the fields; Enter and Escape answer the dialog
    icon = new TintedImage(icon_path, this);
    icon->set_color(Rgba{0.2, 0.6, 0.9, 1});
    // The image lies over the button, so the mouse has to pass through it for presses to land on
    // the button itself.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    icon->setGeometry(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding));
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, Rgba{0.25, 0.25, 0.25, 1}.to_qcolor());
}

}  // namespace channel_dialog

namespace {

// The text an input shows for a field of the record: text as it is, other
// values as their JSON text (a number read from a JSON playlist), nothing
// for null.
QString field_text(const Value& v) {
    if (v.is_string()) return QString::fromUtf8(v.str().data(), qsizetype(v.str().size()));
    if (v.is_null()) return {};
    QString json = QString::fromStdString(to_json_text(v));
    // A line edit holds one line, so the line breaks of a JSON list or map become blanks.
    json.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return json;
}

QFont glyph_font() {
    QFont f;
    // The glyphs are emoji: the colour emoji font draws them, other fonts as fallbacks.
    f.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Symbola")});
    f.setPixelSize(20);
    return f;
}

}  // namespace

// The order here is the order of the form's rows and of the keys written on saving. The first text
// is the record key and also the key of field_edits, so the names looked up there as literals
// (name, url, tvg-logo) must stay in step. The hints are only marked for translation here; tr()
// looks them up when the form is built.
const std::array<AddChannelDialog::FieldInfo, 10> AddChannelDialog::FIELD_ICONS = {{
    {"name", "\U0001F4FA", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Visible channel name")},
    {"tvg-id", "\U0001F194", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Unique channel identifier")},
    {"tvg-name", "\u270F\uFE0F", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Internal EPG name if different")},
    {"tvg-logo", "\U0001F5BC\uFE0F", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Channel logo URL")},
    {"tvg-country", "\U0001F30D", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Country code (ISO 3166-1 alpha-2)")},
    {"tvg-language", "\U0001F5E3\uFE0F", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Channel language")},
    {"tvg-url", "\U0001F517", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Electronic Program Guide URL")},
    {"tvg-rec", "\u23FA\uFE0F", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Recording ID")},
    {"tvg-chno", "\U0001F522", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Channel number")},
    {"url", "\U0001F310", QT_TRANSLATE_NOOP("vestrel::AddChannelDialog", "Streaming URL of the channel")},
}};

// A null record becomes an empty map, so the lookups below need no null test, and _on_accept later
// takes an empty map as a new channel. Auto-dismiss is off so that a stray press on the backdrop
// does not throw away what was typed.
AddChannelDialog::AddChannelDialog(const MapRef& channel_data_, bool dark_mode_, SaveCallback on_save_)
    : Popup(tr("Add/Edit Channel"), nullptr, SizeHint{0.9, 0.9}, /*auto_dismiss=*/false),
      channel_data(channel_data_ ? channel_data_ : Map::make()),
      on_save(std::move(on_save_)),
      dark_mode(dark_mode_) {
    for (std::size_t i = 0; i < FIELD_ICONS.size(); ++i) all_fields[i] = FIELD_ICONS[i].field;

    main_widget = new QWidget;
    main_layout = new BoxLayout(BoxLayout::Orientation::Horizontal, main_widget);
    main_layout->setSpacing(10);
    main_layout->set_padding(10);

    // The form: ten rows of 40 px, 5 px apart, in a scroll view.
    form_scroll = new QScrollArea;
    form_scroll->setObjectName(QStringLiteral("form_scroll"));
    form_scroll->setWidgetResizable(true);
    form_scroll->setFrameShape(QFrame::NoFrame);
    form_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    auto* grid = new QVBoxLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(5);
    const int rows = int(FIELD_ICONS.size());
    // Ten rows of 40 px and nine gaps of 5 px make 445 px. The height is fixed because the scroll
    // view resizes its widget: in a low window the form scrolls instead of being squeezed, and in
    // a high one the rows are not pulled apart.
    form->setFixedHeight(rows * kRowHeight + (rows - 1) * 5);
    const QFont glyphs = glyph_font();
    for (const FieldInfo& info : FIELD_ICONS) {
        const QString field = QString::fromLatin1(info.field);
        auto* row = new QWidget(form);
        row->setFixedHeight(kRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        auto* glyph = new QLabel(QString::fromUtf8(info.glyph), row);
        glyph->setObjectName(field + QStringLiteral("_glyph"));
        glyph->setFont(glyphs);
        glyph->setFixedWidth(kGlyphWidth);
        glyph->setAlignment(Qt::AlignCenter);
        auto* label = new QLabel(field + QLatin1Char(':'), row);
        label->setObjectName(field + QStringLiteral("_label"));
        label->setFixedWidth(kLabelWidth);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new QLineEdit(row);
        edit->setFixedHeight(kRowHeight);
        edit->setObjectName(field);
        edit->setPlaceholderText(tr(info.hint));
        edit->setAccessibleName(field);
        edit->setAccessibleDescription(tr(info.hint));
        // A key the record lacks leaves the field empty, so its hint shows.
        if (const Value* v = channel_data->find(info.field)) edit->setText(field_text(*v));
        // setText leaves the cursor at the end, which would scroll a long URL to its tail; this
        // shows its start.
        edit->setCursorPosition(0);
        line->addWidget(glyph);
        line->addWidget(label);
        line->addWidget(edit, 1);
        grid->addWidget(row);
        field_edits.insert(field, edit);
        connect(edit, &QLineEdit::returnPressed, this, [this] { _on_accept(); });
    }
    form_scroll->setWidget(form);
    typing_pause_ = new QTimer(this);
    typing_pause_->setSingleShot(true);
    typing_pause_->setInterval(kTypingPauseMs);
    connect(typing_pause_, &QTimer::timeout, this, [this] { update_logo_preview(); });
    // Connected after the fields were filled, so the initial text does not count as an edit.
    // textChanged also reports text set by code, unlike textEdited.
    connect(field_edits.value(QStringLiteral("tvg-logo")), &QLineEdit::textChanged, this, [this] { logo_edited(); });

    // Preview on top, a 20 px gap, then the two buttons sharing an 80 px row.
    right_panel = new QWidget;
    right_layout = new QVBoxLayout(right_panel);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(10);
    logo_preview = new TintedImage;
    logo_preview->setObjectName(QStringLiteral("logo_preview"));
    // An explicit minimum replaces the widget's own minimum size hint, so the panel can shrink
    // whatever the picture's size.
    logo_preview->setMinimumSize(1, 1);
    right_layout->addWidget(logo_preview, 1);
    auto* spacer = new QLabel;
    spacer->setFixedHeight(20);
    right_layout->addWidget(spacer);
    auto* buttons = new QWidget;
    buttons->setFixedHeight(80);
    auto* button_row = new QHBoxLayout(buttons);
    button_row->setContentsMargins(0, 0, 0, 0);
    button_row->setSpacing(10);
    ok_button = new channel_dialog::IconButton(QStringLiteral("app/icons/accept.png"));
    ok_button->setObjectName(QStringLiteral("ok_button"));
    cancel_button = new channel_dialog::IconButton(QStringLiteral("app/icons/cancel.png"));
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    ok_button->setAccessibleName(tr("OK"));
    cancel_button->setAccessibleName(tr("Cancel"));
    button_row->addWidget(ok_button, 1);
    button_row->addWidget(cancel_button, 1);
    right_layout->addWidget(buttons);
    connect(ok_button, &QAbstractButton::clicked, this, [this] { _on_accept(); });
    connect(cancel_button, &QAbstractButton::clicked, this, [this] { cancel(); });

    main_layout->add_widget(form_scroll, SizeHint{0.65, 1.0});
    main_layout->add_widget(right_panel, SizeHint{0.35, 1.0});
    set_content(main_widget);
    // The arrangement depends on the panel's width, not on that of the overlay around it, so the
    // panel's resize events are watched.
    panel()->installEventFilter(this);

    // The name field has the keys as soon as the dialog shows.
    connect(this, &Popup::opened, this, [this] { field_edits.value(QStringLiteral("name"))->setFocus(); });

    // A logo already in the record is fetched at once, without the typing pause. A value that is
    // not text is shown in its field but not fetched here.
    if (const Value* logo = channel_data->find("tvg-logo"); logo && logo->is_string() && !logo->is_empty_text())
        update_logo_preview(field_text(*logo));
}

// The reply belongs to the network manager, not to this dialog, so it would go on loading after
// the dialog is gone.
AddChannelDialog::~AddChannelDialog() { drop_download(); }

void AddChannelDialog::drop_download() {
    if (!reply_) return;
    // Must come before abort(), which emits finished() at once: download_finished would then run
    // inside this call and set reply_ to null just before the deleteLater() below uses it. It cuts
    // only the connections to this dialog; the deadline timer's connection to the reply stays.
    disconnect(reply_, nullptr, this, nullptr);
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
}

void AddChannelDialog::clear_preview() {
    const bool had = logo_preview->has_image();
    logo_preview->set_image(QImage());
    preview_address_.clear();
    // Sent only when a picture was really taken away, so clearing an empty preview is silent.
    if (had) emit preview_changed();
}

void AddChannelDialog::logo_edited() {
    // What is on its way is for an address no longer in the field. An emptied
    // field clears at once; anything else waits for the typing to pause.
    ++generation_;
    drop_download();
    if (field_edits.value(QStringLiteral("tvg-logo"))->text().trimmed().isEmpty()) {
        // A pause still running from an earlier keystroke would otherwise end in a needless
        // update.
        typing_pause_->stop();
        clear_preview();
        return;
    }
    // Starting a running timer restarts it, so each keystroke puts the download off by the full
    // kTypingPauseMs. The earlier picture stays up meanwhile.
    typing_pause_->start();
}

bool AddChannelDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel() && event->type() == QEvent::Resize) apply_shape(panel()->width());
    return Popup::eventFilter(watched, event);
}

void AddChannelDialog::keyPressEvent(QKeyEvent* event) {
    // Enter reaches here after the field's own returnPressed: nothing more to do.
    if (event->key() == Qt::Key_Escape) {
        // With auto-dismiss off the base class does not close on Escape, so the dialog does it
        // here.
        event->accept();
        cancel();
        return;
    }
    Popup::keyPressEvent(event);
}

void AddChannelDialog::apply_shape(int width) {
    // A panel of exactly kStackBelowWidth still counts as wide; one pixel less stacks the form
    // above the preview.
    const bool wide = width >= kStackBelowWidth;
    // shaped_ makes the first call go through whatever wide_ holds. After that only crossing the
    // limit rebuilds the arrangement, not every resize step.
    if (shaped_ && wide == wide_) return;
    shaped_ = true;
    wide_ = wide;
    if (wide) {
        main_layout->set_orientation(BoxLayout::Orientation::Horizontal);
        main_layout->set_item_hint(form_scroll, SizeHint{0.65, 1.0});
        main_layout->set_item_hint(right_panel, SizeHint{0.35, 1.0});
    } else {
        main_layout->set_orientation(BoxLayout::Orientation::Vertical);
        // The form keeps its 0.65 share and the preview its 0.35, now measured along the height,
        // with both at full width.
        main_layout->set_item_hint(form_scroll, SizeHint{1.0, 0.65});
        main_layout->set_item_hint(right_panel, SizeHint{1.0, 0.35});
    }
    // Places the items now instead of waiting for the next layout event.
    main_layout->activate();
}

void AddChannelDialog::_on_accept() {
    auto trimmed = [this](const char* field) {
        return field_edits.value(QString::fromLatin1(field))->text().trimmed();
    };
    // Set only by set_for_all(), this callback decides which of the two ways of saving applies.
    // Here name and url may stay empty, since an empty field can mean that the records differ.
    if (on_set_for_all_) {
        // Only fields the user typed in are passed on. One that was emptied goes in as empty text,
        // so clearing a field is a change too, while an untouched one is absent from the map. With
        // nothing typed the map is empty.
        MapRef changed = Map::make();
        for (const char* field : all_fields)
            if (changed_fields_.contains(QString::fromLatin1(field)))
                changed->set(field, Value(trimmed(field).toStdString()));
        // Copied to the stack because dismiss() may lead to the dialog's deletion; from there on
        // no member is read.
        const SetForAllCallback callback = on_set_for_all_;
        dismiss();
        callback(changed);
        return;
    }
    if (trimmed("name").isEmpty() || trimmed("url").isEmpty()) return;  // refused silently; everything stays
    MapRef record = Map::make();
    // All ten keys are written, empty ones included, and always as text: a tvg-chno read as the
    // number 5 comes back as "5". Other keys of the original are not carried into this map, and
    // the original itself is not changed here.
    for (const char* field : all_fields) record->set(field, Value(trimmed(field).toStdString()));
    // Null tells the callback that the record is new; otherwise it gets the map the dialog was
    // opened with, next to the new one.
    const MapRef edited = channel_data->empty() ? nullptr : channel_data;
    // Keep the continuation alive even if it closes or deletes this dialog.
    const SaveCallback callback = on_save;
    dismiss();
    if (callback) callback(record, edited);
}

void AddChannelDialog::cancel() { dismiss(); }

void AddChannelDialog::update_logo_preview(std::optional<QString> url_text) {
    // The constructor passes the address in; the typing timer passes none, and the field is read
    // at that moment.
    const QString address = (url_text ? *url_text : field_edits.value(QStringLiteral("tvg-logo"))->text()).trimmed();
    // Every change makes earlier answers stale, whatever they bring.
    ++generation_;
    // Otherwise a pause still running would fetch the same address a second time.
    typing_pause_->stop();
    drop_download();
    if (address.isEmpty()) {
        clear_preview();
        return;
    }
    start_download(address);
}

void AddChannelDialog::start_download(const QString& address) {
    // Strict mode refuses a malformed address, where the tolerant mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web addresses: a preview never reads local files.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        clear_preview();
        return;
    }
    QNetworkRequest request(url);
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    // The transfer time-out runs from the start (connecting) and again after
    // every piece of data: the two waits are both this long.
    static_assert(kConnectTimeoutMs == kReadTimeoutMs, "one transfer time-out serves both waits");
    request.setTransferTimeout(kReadTimeoutMs);
    ++downloads_started_;
    QNetworkReply* reply = RemoteImage::network()->get(request);
    reply_ = reply;
    // The overall deadline: the timer belongs to the reply, so it goes with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    // The transfer time-out starts afresh with each piece of data, so a server sending a little at
    // a time could hold the download open without end; this timer limits the whole of it.
    deadline->start(deadline_ms_);
    const std::uint64_t generation = generation_;
    // Shared because check_size is copied into two connections and the finished handler needs the
    // value either copy wrote.
    auto too_big = std::make_shared<bool>(false);
    // Runs when headers or data arrive. A declared length over the limit stops the download before
    // its body is loaded; the count of waiting bytes covers a missing or wrong length, and equals
    // all that has come in because nothing is read before the end. The flag is set before abort(),
    // since abort() calls the finished handler at once.
    auto check_size = [reply, too_big] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((length.isValid() && length.toLongLong() > kMaxBodyBytes) || reply->bytesAvailable() > kMaxBodyBytes) {
            *too_big = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, check_size);
    connect(reply, &QNetworkReply::readyRead, this, check_size);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, generation, address, too_big] { download_finished(reply, generation, address, *too_big); });
}

void AddChannelDialog::download_finished(QNetworkReply* reply, std::uint64_t generation, const QString& address,
                                         bool too_big) {
    // The reply is still emitting its signal here, so it cannot be deleted on the spot.
    reply->deleteLater();
    // A newer download may already have taken this place and must not be forgotten.
    if (reply == reply_) reply_ = nullptr;
    if (generation != generation_) return;
    QByteArray body;
    // Too large, a network error, an abort by time-out and any status but 200 all leave the body
    // empty, so the one test below handles them together.
    if (!too_big && reply->error() == QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
        body = reply->read(kMaxBodyBytes + 1);
    if (body.isEmpty() || body.size() > kMaxBodyBytes) {
        // The picture of an earlier address must not pass for this one's.
        clear_preview();
        return;
    }
    // Decoded off the UI thread; the picture comes back to this dialog if it
    // is still there (the weak handle is only read on the UI thread).
    auto target = std::make_shared<QPointer<AddChannelDialog>>(this);
    // The worker gets copies and a shared handle it does not look into. The result is queued to
    // qApp rather than to the dialog, because the UI thread may delete the dialog while the
    // picture is being decoded.
    QThreadPool::globalInstance()->start([target, generation, address, body = std::move(body)] {
        const QImage image = QImage::fromData(body);
        QMetaObject::invokeMethod(
            qApp,
            [target, generation, address, image] {
                if (*target) (*target)->show_decoded(generation, address, image);
            },
            Qt::QueuedConnection);
    });
}

void AddChannelDialog::show_decoded(std::uint64_t generation, const QString& address, const QImage& image) {
    // Checked again because the field may have changed during decoding.
    if (generation != generation_) return;
    // The data was in no image format Qt could read.
    if (image.isNull()) {
        clear_preview();
        return;
    }
    logo_preview->set_image(image);
    // Set together with the picture and cleared with it, so it names the address of what is on
    // show.
    preview_address_ = address;
    emit preview_changed();
}

// ---- The "set for all" form ----

AddChannelDialog* AddChannelDialog::set_for_all(const std::vector<MapRef>& records, bool dark_mode,
                                                SetForAllCallback on_save) {
    // The values every record shares, shown as they are; the others empty.
    MapRef shared = Map::make();
    std::vector<const char*> differing;
    for (const FieldInfo& info : FIELD_ICONS) {
        // The first record is the yardstick; null means that it lacks the field or that there are
        // no records.
        const Value* first = records.empty() ? nullptr : records.front()->find(info.field);
        bool same = true;
        for (const MapRef& r : records) {
            const Value* v = r->find(info.field);
            // A field present in one record and missing in another counts as different, even if
            // the present one is empty. With "FR" and "FR" the value is shared, with "FR" and "DE"
            // it differs, and if no record has the field it is the same but there is nothing to
            // show, so it keeps its usual hint.
            if ((v == nullptr) != (first == nullptr) || (v && !(*v == *first))) {
                same = false;
                break;
            }
        }
        if (same && first) shared->set(info.field, *first);
        else if (!same) differing.push_back(info.field);
    }
    // The shared values go in as the record, so the constructor fills the form and starts the logo
    // preview as for a single channel. No save callback is needed, because on_set_for_all_ takes
    // its place.
    auto* dialog = new AddChannelDialog(shared, dark_mode, nullptr);
    dialog->on_set_for_all_ = std::move(on_save);
    dialog->set_title(tr("Set for all %n channels", nullptr, int(records.size())));
    for (const char* field : differing)
        dialog->field_edits.value(QString::fromLatin1(field))->setPlaceholderText(tr("(differs: kept as it is)"));
    for (auto it = dialog->field_edits.begin(); it != dialog->field_edits.end(); ++it) {
        const QString field = it.key();
        // textEdited fires only for the user's own edits, so the values filled in above do not
        // count as changed. A field typed in and then put back as it was still does.
        connect(it.value(), &QLineEdit::textEdited, dialog, [dialog, field] { dialog->changed_fields_.insert(field); });
    }
    // Not opened yet; that is left to the caller.
    return dialog;
}

}  // namespace vestrel
