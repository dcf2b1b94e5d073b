// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching a source into a playlist tree without blocking the caller: the
// download and the reading run on a thread of their own, the caller hears of
// them through signals. An http(s) answer is parsed while it arrives (M3U
// piece by piece; JSON held once, then parsed); an Xtream account is read
// from its panel's answers. The tree remembers its source under kSourceKey
// (no password).
#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/document/file_options.h"
#include "app/document/m3u_reader.h"
#include "app/document/value.h"
#include "app/sources/source.h"

class QThread;

namespace vestrel {

struct FetchOptions {
    // Until the server answers (connecting, TLS, the status line), and for
    // each redirect.
    int connect_timeout_ms = 20000;
    // The longest pause while the answer arrives: a big list may take
    // minutes as long as it keeps coming, a stalled one fails.
    int silence_timeout_ms = 30000;
    // The longest the whole fetch may take, however steadily the bytes
    // come: a server dripping a byte now and then must not hold it for ever.
    int deadline_ms = 30 * 60 * 1000;
    // The most bytes a playlist may have (after gzip is undone).
    std::uint64_t size_cap = std::uint64_t{2} << 30;
    int max_redirects = 10;
    // How M3U text is read (lossless by default, as files are).
    FileOptions file_options;
    // How a downloaded M3U text is cut into pieces for the reading threads
    // (0: the reader's defaults).
    M3uFeedPieces pieces;
    // Certificate authorities trusted besides the system's (a private CA).
    // Certificate errors are never ignored.
    QList<QSslCertificate> extra_ca_certificates;
    // What the answer is, for the messages ("the playlist is bigger ...").
    QString noun = "playlist";
    // When set, an http(s) answer's bytes go here as they arrive, on the
    // fetch's thread, instead of into a playlist tree; loaded() then carries
    // no tree. For other files a source serves (programme guides). May throw
    // SourceError to end the fetch with that reason.
    std::function<void(const char*, std::size_t)> body_sink;
};

class FetchWorker;

class SourceFetch : public QObject {
    Q_OBJECT
public:
    explicit SourceFetch(Source source, FetchOptions options = {}, QObject* parent = nullptr);
    // Stops a running fetch (nothing is emitted then).
    ~SourceFetch() override;

    const Source& source() const { return source_; }

    // Starts the fetch; once. Returns at once.
    void start();
    // Stops the download; cancelled() follows, and nothing else.
    void cancel();
    bool running() const { return running_; }

signals:
    // bytes: read from the network so far; total: how many there are, -1
    // while unknown; rate: bytes per second since the start.
    void progress(qint64 bytes, qint64 total, double bytes_per_second);
    // One of these ends every fetch that started.
    void loaded(vestrel::MapRef tree);
    // "Cannot open ADDRESS: reason", passwords masked.
    void failed(const QString& message);
    void cancelled();

private:
    friend class FetchWorker;
    void deliver(std::shared_ptr<MapRef> tree, const QString& error, bool was_cancelled);
    void stop_thread();

    Source source_;
    FetchOptions options_;
    QThread* thread_ = nullptr;
    FetchWorker* worker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool started_ = false;
    bool running_ = false;
};

// "12.3 MiB of 217 MiB, 45.6 MiB/s": a progress report as text.
QString progress_text(qint64 bytes, qint64 total, double bytes_per_second);

}  // namespace vestrel

Q_DECLARE_METATYPE(vestrel::MapRef)
