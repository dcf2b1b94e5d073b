// SPDX-License-Identifier: GPL-3.0-or-later
// A small preview of a channel's stream inside the editor.
//
// The pane floats over the editor's bottom right corner and never takes the
// editor from the user: it is no pop-up, the list keeps its keys, and a
// stream that fails shows the player backend's reason in the pane itself.
// It plays only when asked (play()); Stop ends the stream, the close button
// hides the pane. Whether the stream played is told once per play() by
// stream_state, so the editor can mark the channel's row.
#pragma once

#include "app/document/value.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <vector>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QSlider;
class QVideoWidget;

namespace vestrel {

class EditorMainWindow;

class PreviewPane : public QFrame {
    Q_OBJECT
public:
    // A stream that has not moved after this long counts as failed.
    static constexpr int kStartLimitMs = 30000;

    // A child of host, placed in its bottom right corner; hidden until play().
    explicit PreviewPane(QWidget* host);
    ~PreviewPane() override;

    // Shows the pane and plays address; title names the channel.
    void play(const QString& title, const QUrl& address);
    // Where the pane sits: the bottom right corner of area (a widget inside
    // the host), else of the host.
    void set_area(QWidget* area);
    // Ends the stream; the pane stays with its last words.
    void stop();
    // Ends the stream and hides the pane.
    void close_pane();

    QMediaPlayer* player() const { return player_; }
    QAudioOutput* audio() const { return audio_; }
    QVideoWidget* video() const { return video_; }
    // The line under the picture: loading, playing (with the time), or why it failed.
    QString status_text() const;
    QUrl address() const { return address_; }

signals:
    // Once per play(): true when the stream's position moved, false when the
    // backend failed (or it did not start within kStartLimitMs).
    void stream_state(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A fresh player for each stream.
    void make_player();
    void place();
    void show_status(const QString& text);
    void report(bool ok);
    void fail(const QString& reason);
    void on_position(qint64 ms);
    // Backends often say only that no data came: a look at an http(s)
    // address of our own adds what the server (or the network) said.
    void probe_address();
    void drop_probe();

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QVideoWidget* video_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* close_ = nullptr;
    QSlider* volume_ = nullptr;
    QTimer start_limit_;
    QUrl address_;
    QPointer<QWidget> area_;
    QPointer<QNetworkReply> probe_;
    QNetworkAccessManager* network_ = nullptr;
    bool reported_ = true;  // nothing to report before the first play()
    bool failed_ = false;
};

// The editor's play actions: "Play" (Ctrl+Enter) in the pane and "Play in
// player" (Ctrl+Shift+Enter) in the user's player, for the channel under the
// cursor, from the keys and from the list's context menu. The pane closes
// when the level shown changes; a play's outcome is kept on the channel as
// stream_ok (one undoable edit).
class PlayActions : public QObject {
    Q_OBJECT
public:
    explicit PlayActions(EditorMainWindow* window);

    // The channel the keys act on: the current row when it is a channel,
    // else the first selected channel; null when neither.
    MapRef target_channel() const;
    // Plays record in the pane (made on first use).
    void play(const MapRef& record);
    // Starts the configured player (found and remembered on first use);
    // a failure is shown as a notice.
    void play_in_player(const MapRef& record);
    PreviewPane* pane() const { return pane_; }

private:
    void context_menu(const QPoint& pos);
    void mark(const MapRef& record, bool ok);

    EditorMainWindow* window_;
    QPointer<PreviewPane> pane_;
    MapRef playing_;                          // the channel the pane plays
    std::vector<std::string> playing_level_;  // the level it was started from
};

}  // namespace vestrel
