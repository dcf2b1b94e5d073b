// SPDX-License-Identifier: GPL-3.0-or-later
// Channel logos for the list rows, loaded in the background and kept in one
// cache keyed by address, so a rebuild of the list (which makes every row
// anew) does not load the same picture again.
//
// Rows ask for a logo only while they are painted, i.e. while on screen. The
// newest requests go first and the queue is short, so scrolling quickly
// through a long list does not pile up downloads for rows long gone.
#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <deque>

class QNetworkAccessManager;
class QNetworkReply;

namespace vestrel {

class LogoCache : public QObject {
    Q_OBJECT
public:
    enum class State { Unknown, Queued, Loading, Ready, Failed };

    // Largest body accepted, from the network or from a file.
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;
    // Pictures are kept scaled down to this box (rows draw them at 70 px).
    static constexpr int kMaxSide = 140;
    static constexpr int kMaxInFlight = 6;
    static constexpr std::size_t kMaxQueued = 48;
    static constexpr int kMaxEntries = 4000;
    // Silence allowed before a download is given up (restarts on every byte).
    static constexpr int kTransferTimeoutMs = 15000;
    // Whole time a download may take, however steadily the data trickles in:
    // a slow server must not keep one of the few slots for ever.
    static constexpr int kDeadlineMs = 20000;

    // The cache of the run, made on first use (needs the QApplication).
    static LogoCache& instance();

    explicit LogoCache(QObject* parent = nullptr);
    ~LogoCache() override;

    // The picture when it is loaded; otherwise asks for it (once) and returns
    // null. A failed address is not asked for again.
    const QPixmap* get(const QString& address);
    State state(const QString& address) const;

    // Number of loads started (network and file), for tests.
    std::uint64_t loads_started() const { return loads_started_; }
    void clear();
    // Off: network addresses fail at once (tests that must not go online).
    void set_remote_enabled(bool on) { remote_enabled_ = on; }
    // Downloads started after this take at most ms (tests shorten it).
    void set_deadline_ms(int ms) { deadline_ms_ = ms; }
    int deadline_ms() const { return deadline_ms_; }
    // Loads started and not yet finished (at most kMaxInFlight).
    int in_flight() const { return in_flight_; }

signals:
    // A picture arrived or failed; rows showing it repaint.
    void logo_ready(const QString& address);

private:
    struct Entry {
        State state = State::Unknown;
        QPixmap pixmap;
        std::uint64_t last_use = 0;
    };

    void pump();
    void start(const QString& address);
    void start_network(const QString& address, const QUrl& url);
    void start_file(const QString& address, const QString& path);
    void decode_async(const QString& address, QByteArray body);
    void finish(const QString& address, const QImage& image);
    void evict();

    QHash<QString, Entry> entries_;
    std::deque<QString> queue_;  // newest first
    int in_flight_ = 0;
    std::uint64_t clock_ = 0;
    std::uint64_t loads_started_ = 0;
    QNetworkAccessManager* net_ = nullptr;
    bool remote_enabled_ = true;
    int deadline_ms_ = kDeadlineMs;
    QThreadPool pool_;
};

}  // namespace vestrel
