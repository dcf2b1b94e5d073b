// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/preview_pane.h"

#include "app/editing/bulk_edit_channels_edit.h"
#include "app/editing/playlist_document.h"
#include "app/playback/external_player.h"
#include "app/settings/config_manager.h"
#include "app/ui/editor/editor_custom_listitems.h"
#include "app/ui/editor/editor_main_window.h"

#include <QAudioOutput>
#include <QBoxLayout>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QVideoWidget>

#include <algorithm>

namespace vestrel {

namespace {

// Plays a channel's stream in a small pane over the editor, or hands it to an external player.
// PlayActions finds the channel from a shortcut or the context menu, passes its name and address
// to PreviewPane::play(), and writes the outcome signalled by stream_state into the channel's
// record. The pane uses a new QMediaPlayer for each play: a position above zero counts as success,
// while an error, invalid media or the start limit counts as failure. After a failure an HTTP
// request looks for a reason to add to the message. failed_ and reported_ belong to the current
// play and are reset by the next.
constexpr int kMargin = 12;
constexpr int kWidth = 360;
constexpr int kHeight = 300;
constexpr int kDefaultVolume = 70;
constexpr int kProbeTimeoutMs = 5000;

// Minutes do not roll over into hours: 3,725,000 ms is 3725 s and gives "62:05". Negative times
// give "0:00".
QString clock_text(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

PreviewPane::PreviewPane(QWidget* host) : QFrame(host) {
    setObjectName(QStringLiteral("preview_pane"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setStyleSheet(
        QStringLiteral("QFrame#preview_pane { background: rgb(25, 25, 25); border: 1px solid rgba(255, 255, 255, 90);"
                       " border-radius: 6px; } QLabel { color: white; }"));

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("preview_title"));
    // Titles come from the playlist and may hold "<", which must not be read as markup.
    title_->setTextFormat(Qt::PlainText);
    close_ = new QPushButton(QStringLiteral("×"), this);
    close_->setObjectName(QStringLiteral("preview_close"));
    close_->setToolTip(tr("Close the preview"));
    close_->setAccessibleName(tr("Close the preview"));
    close_->setFixedSize(28, 28);
    // None of the pane's controls takes the focus, so the keys stay with the list.
    close_->setFocusPolicy(Qt::NoFocus);

    video_ = new QVideoWidget(this);
    video_->setObjectName(QStringLiteral("preview_video"));
    video_->setMinimumSize(160, 90);
    video_->setAspectRatioMode(Qt::KeepAspectRatio);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("preview_status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    // Lets the user copy an error message.
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    stop_ = new QPushButton(tr("Stop"), this);
    stop_->setObjectName(QStringLiteral("preview_stop"));
    stop_->setFocusPolicy(Qt::NoFocus);
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName(QStringLiteral("preview_volume"));
    volume_->setRange(0, 100);
    volume_->setValue(kDefaultVolume);
    volume_->setToolTip(tr("Volume"));
    volume_->setAccessibleName(tr("Volume"));
    volume_->setFocusPolicy(Qt::NoFocus);

    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(close_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(stop_);
    bottom->addWidget(new QLabel(tr("Volume"), this));
    bottom->addWidget(volume_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->addLayout(top);
    column->addWidget(video_, 1);
    column->addWidget(status_);
    column->addLayout(bottom);

    // Made before make_player(), which connects it to the player. This one output serves every
    // later player, so the chosen volume lasts from stream to stream.
    audio_ = new QAudioOutput(this);
    audio_->setVolume(kDefaultVolume / 100.0f);
    make_player();

    connect(volume_, &QSlider::valueChanged, this, [this](int v) { audio_->setVolume(float(v) / 100.0f); });
    connect(stop_, &QPushButton::clicked, this, &PreviewPane::stop);
    connect(close_, &QPushButton::clicked, this, &PreviewPane::close_pane);
    // One shot per play: play() starts it, and the first sign of playback, a failure, stop() or
    // close_pane() ends it.
    start_limit_.setSingleShot(true);
    connect(&start_limit_, &QTimer::timeout, this,
            [this] { fail(tr("The stream did not start within %1 seconds.").arg(kStartLimitMs / 1000)); });

    resize(kWidth, kHeight);
    // The pane sits in no layout and follows the host's size through this filter; host must not be
    // null.
    host->installEventFilter(this);
    // Stays hidden until the first play().
    hide();
}

// Replaces the player instead of giving the old one a new source. The constructor's call finds no
// old player and only creates one.
void PreviewPane::make_player() {
    if (player_) {
        // What the last stream still has to say (a late error) must not
        // reach the next one: its player goes with it.
        player_->disconnect(this);
        player_->stop();
        // The old player lives on until the event loop deletes it, so it is detached from the
        // video widget and audio output that the new one takes over.
        player_->setVideoOutput(nullptr);
        player_->setAudioOutput(nullptr);
        player_->deleteLater();
    }
    player_ = new QMediaPlayer(this);
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        // The signal can also announce that an error was cleared.
        if (error == QMediaPlayer::NoError) return;
        fail(text.isEmpty() ? tr("The stream could not be played.") : text);
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        // After a failure the reason stays on show; status changes that follow, such as those
        // caused by stopping, must not replace it.
        if (failed_) return;
        switch (s) {
        case QMediaPlayer::LoadingMedia: show_status(tr("Opening the stream…")); break;
        case QMediaPlayer::StalledMedia:
        case QMediaPlayer::BufferingMedia: show_status(tr("Buffering…")); break;
        case QMediaPlayer::EndOfMedia: show_status(tr("The stream ended.")); break;
        // The error signal may come as well. Its handler does not check failed_, so a more precise
        // text from the player still replaces this general one.
        case QMediaPlayer::InvalidMedia: fail(tr("The stream could not be played.")); break;
        default: break;
        }
    });
    connect(player_, &QMediaPlayer::positionChanged, this, &PreviewPane::on_position);
}

PreviewPane::~PreviewPane() {
    // The backend must not report into a half-destroyed pane.
    player_->disconnect(this);
    player_->stop();
}

// Sets the widget whose rectangle the pane keeps to; null means the whole host. The resize filter
// moves along from the old area to the new one.
void PreviewPane::set_area(QWidget* area) {
    if (area_ == area) return;
    if (area_) area_->removeEventFilter(this);
    area_ = area;
    if (area_) area_->installEventFilter(this);
    if (isVisible()) place();
}

void PreviewPane::drop_probe() {
    if (!probe_) return;
    QNetworkReply* reply = probe_;
    // Cleared, and the reply disconnected, before abort(): that call emits finished(), which would
    // otherwise be handled as an answer.
    probe_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void PreviewPane::play(const QString& title, const QUrl& address) {
    // A late answer about the previous address must not be added to the new stream's status.
    drop_probe();
    make_player();
    failed_ = false;
    reported_ = false;
    address_ = address;
    title_->setText(title);
    // toDisplayString() leaves out a password contained in the address.
    title_->setToolTip(address.toDisplayString());
    show_status(tr("Opening the stream…"));
    // Resizes are ignored while the pane is hidden, so its place is worked out anew before it is
    // shown.
    place();
    show();
    raise();
    player_->setSource(address);
    start_limit_.start(kStartLimitMs);
    player_->play();
}

// Keeps the pane open and reports nothing, so a stream stopped before it started leaves the
// channel's mark unchanged. A failure message is kept too.
void PreviewPane::stop() {
    start_limit_.stop();
    player_->stop();
    if (!failed_) show_status(tr("Stopped."));
}

void PreviewPane::close_pane() {
    drop_probe();
    start_limit_.stop();
    player_->stop();
    // Nothing may keep reading the stream once the pane is gone.
    player_->setSource(QUrl());
    hide();
}

QString PreviewPane::status_text() const { return status_->text(); }

void PreviewPane::show_status(const QString& text) {
    status_->setText(text);
    status_->setAccessibleName(text);
}

// Lets through one result per play. A stream that played and broke off later has already counted
// as working.
void PreviewPane::report(bool ok) {
    if (reported_) return;
    reported_ = true;
    emit stream_state(ok);
}

void PreviewPane::fail(const QString& reason) {
    start_limit_.stop();
    // Set before player_->stop(), so that status changes during the stop find the flag and leave
    // the reason alone.
    failed_ = true;
    show_status(reason);
    player_->stop();
    // The result does not wait for the probe, which only adds to the text.
    report(false);
    probe_address();
}

// Asks the address itself why it failed, as the player's message may not carry the server's reply.
// It applies to web addresses only and runs one request at a time.
void PreviewPane::probe_address() {
    const QString scheme = address_.scheme().toLower();
    if (probe_ || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return;
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(address_);
    request.setTransferTimeout(kProbeTimeoutMs);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    probe_ = reply;
    auto done = [this, reply] {
        // Two signals lead here. The first to arrive clears probe_, so the second, or the
        // finished() that abort() emits, returns at this line.
        if (reply != probe_) return;
        probe_ = nullptr;
        // Zero when no HTTP response came at all, for instance because the host was not found; the
        // network error is used then.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString said;
        // Status 404 gives "HTTP 404 Not Found". Below 400 the server has nothing to explain, and
        // the message stays as it is.
        if (status >= 400)
            said = QStringLiteral("HTTP %1 %2")
                       .arg(status)
                       .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        else if (status == 0 && reply->error() != QNetworkReply::NoError &&
                 reply->error() != QNetworkReply::OperationCanceledError)
            said = reply->errorString();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        if (!said.isEmpty() && failed_)
            show_status(status_->text() + QLatin1Char('\n') + tr("The address: %1").arg(said));
    };
    // The headers say enough; the body is not read.
    connect(reply, &QNetworkReply::metaDataChanged, this, done);
    // Covers requests that end without any headers.
    connect(reply, &QNetworkReply::finished, this, done);
}

// Runs for every position update. Stopping the timer and reporting again have no further effect,
// so only the clock text changes after the first time.
void PreviewPane::on_position(qint64 ms) {
    // A position of zero, as after a reset, does not prove that the stream plays.
    if (failed_ || ms <= 0 || player_->playbackState() != QMediaPlayer::PlayingState) return;
    start_limit_.stop();
    show_status(tr("Playing %1").arg(clock_text(ms)));
    report(true);
}

void PreviewPane::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    QRect room = host->rect();
    // mapTo() requires host to be an ancestor of the area; otherwise the host's whole rectangle is
    // used.
    if (area_ && area_ != host && host->isAncestorOf(area_))
        room = QRect(area_->mapTo(host, QPoint(0, 0)), area_->size()).intersected(host->rect());
    // A room of 1000 by 600 gives the full 360 by 300 at x = 628, y = 288. A room 250 wide gives
    // 250 - 24 = 226. The lower limits of 200 and 160 hold even if the room is smaller.
    const int w = std::min(kWidth, std::max(200, room.width() - 2 * kMargin));
    const int h = std::min(kHeight, std::max(160, room.height() - 2 * kMargin));
    setGeometry(room.x() + room.width() - w - kMargin, room.y() + room.height() - h - kMargin, w, h);
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == parentWidget() || watched == area_) && event->type() == QEvent::Resize && isVisible()) place();
    return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

PlayActions::PlayActions(EditorMainWindow* window) : QObject(window), window_(window) {
    // Binds keys to an action. The channel is looked up when the keys are pressed, and an action
    // is called only with a record that exists.
    auto shortcut = [this](const QKeySequence& keys, void (PlayActions::*action)(const MapRef&)) {
        auto* s = new QShortcut(keys, window_);
        // The keys work while the focus is in the window or one of its child widgets.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this, action] {
            const MapRef record = target_channel();
            if (!record) {
                window_->show_notice(tr("No channel to play: move to a channel or select one."));
                return;
            }
            (this->*action)(record);
        });
    };
    // Return is the main key and Enter the one on the number pad; Qt tells them apart, so each
    // needs its own shortcut.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &PlayActions::play);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), &PlayActions::play);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), &PlayActions::play_in_player);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter), &PlayActions::play_in_player);

    EditorListView* view = window_->list_view();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &PlayActions::context_menu);

    // Another level, another list: the preview of a channel left behind ends.
    connect(window_->list_controller(), &EditorCustomQListItems::rows_changed, this, [this] {
        // New rows on the same level leave the preview running; only a changed path closes it.
        if (pane_ && pane_->isVisible() && window_->list_controller()->current_path != playing_level_)
            pane_->close_pane();
    });
}

// The current row wins if it is a channel, then the first selected channel in list order. An empty
// reference means there is none, and callers must test for it.
MapRef PlayActions::target_channel() const {
    const EditorListModel* model = window_->list_model();
    const CustomListItem* current = model ? model->item(window_->list_view()->current_row()) : nullptr;
    if (current && current->item_type == "channel" && current->tree_record) return current->tree_record;
    for (const CustomListItem& row : window_->list_controller()->items)
        if (row.selected && row.item_type == "channel" && row.tree_record) return row.tree_record;
    return {};
}

void PlayActions::context_menu(const QPoint& pos) {
    EditorListView* view = window_->list_view();
    const QModelIndex index = view->indexAt(pos);
    const CustomListItem* row = index.isValid() ? window_->list_model()->item(index.row()) : nullptr;
    if (!row || row->item_type != "channel" || !row->tree_record) return;
    // Copied from the row, since the list may be rebuilt while the menu is open and row would then
    // no longer be valid.
    const MapRef record = row->tree_record;
    QMenu menu(view);
    menu.setObjectName(QStringLiteral("channel_context_menu"));
    QAction* play = menu.addAction(tr("Play"), this, [this, record] { this->play(record); });
    // Shows the keys beside the entry; outside the menu the shortcuts made in the constructor
    // answer them.
    play->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    QAction* external = menu.addAction(tr("Play in player"), this, [this, record] { play_in_player(record); });
    external->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    // exec() waits for the choice, so the menu can live on the stack.
    menu.exec(view->viewport()->mapToGlobal(pos));
}

// record must not be empty, as it is dereferenced at once.
void PlayActions::play(const MapRef& record) {
    const QString address = channel_address(*record);
    if (address.isEmpty()) {
        window_->show_notice(tr("This channel has no address to play."));
        return;
    }
    // Created on first use and kept, so stream_state is connected only once.
    if (!pane_) {
        pane_ = new PreviewPane(window_);
        connect(pane_, &PreviewPane::stream_state, this, [this](bool ok) {
            if (playing_) mark(playing_, ok);
        });
    }
    // Both are set before the pane starts, because mark() needs them as soon as a result is
    // signalled.
    playing_ = record;
    playing_level_ = window_->list_controller()->current_path;
    pane_->set_area(window_->list_view()->viewport());
    // fromUserInput() also accepts an address written without a scheme.
    pane_->play(row_name_text(*record), QUrl::fromUserInput(address));
}

void PlayActions::play_in_player(const MapRef& record) {
    ConfigManager* config = window_->config();
    // A command of blanks alone counts as not set.
    QString command = config ? QString::fromStdString(config->get(ConfigKey::player_command)).trimmed() : QString();
    if (command.isEmpty()) {
        const QString found = find_known_player();
        if (found.isEmpty()) {
            window_->show_notice(
                tr("No player found (mpv, vlc, celluloid or xdg-open): name one as %1 in [%2] of config.cfg.")
                    .arg(QLatin1String(config_entry(ConfigKey::player_command).key),
                         QLatin1String(config_entry(ConfigKey::player_command).section)));
            return;
        }
        // Quoted, so a path with blanks stays one program.
        command = QLatin1Char('"') + found + QLatin1Char('"');
        // Stored so the search is not repeated and the user finds an entry to edit. Without a
        // configuration the player is still started, just not remembered.
        if (config) config->set(ConfigKey::player_command, command.toStdString());
    }
    QString error;
    if (!start_player(player_command(command, *record), &error)) window_->show_notice(error);
}

// Writes stream_ok through a document edit holding this one record. The level is the one the
// channel was started from, which need not be the level shown when the result arrives.
void PlayActions::mark(const MapRef& record, bool ok) {
    PlaylistDocument* document = window_->document();
    if (!document) return;
    Value fields = Value::new_map();
    fields.map()->set("stream_ok", Value(ok));
    document->apply(
        std::make_unique<BulkEditChannelsEdit>(playing_level_, std::vector<Value>{Value(record)}, std::move(fields)));
}

}  // namespace vestrel
