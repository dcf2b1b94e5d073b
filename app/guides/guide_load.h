// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a guide from a file or an address without blocking the caller.
// Addresses are fetched through app/sources (redirects, timeouts, the
// User-Agent providers accept) into the cache folder, then read from there;
// a cached copy younger than the cache time is read without a download.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/guides/guide.h"
#include "app/guides/xmltv_reader.h"
#include "app/sources/source_fetch.h"

class QThread;

namespace vestrel {

class ConfigManager;
class SourceFetch;

struct GuideLoadOptions {
    GuideReadOptions read;
    // A downloaded guide is used again for this long; 0: always download.
    int cache_hours = 12;
    // Tests use a folder of their own; empty: the user's cache folder.
    QString cache_dir;
    // The download's time limits (its size cap is read.size_cap).
    int connect_timeout_ms = FetchOptions{}.connect_timeout_ms;
    int silence_timeout_ms = FetchOptions{}.silence_timeout_ms;
    int deadline_ms = FetchOptions{}.deadline_ms;
};

// The cache time the settings hold (hours; the default when unset or unreadable).
int guide_cache_hours(const ConfigManager* config);

struct LoadedGuide {
    QString location;  // as given (an address with its password masked)
    std::shared_ptr<const Guide> guide;
    std::int64_t fetched_at = 0;  // UTC seconds: the download's time, or the file's change time
    bool from_cache = false;
};

class GuideLoad : public QObject {
    Q_OBJECT
public:
    // location: a file path or an http(s) address.
    GuideLoad(QString location, GuideLoadOptions options = {}, QObject* parent = nullptr);
    ~GuideLoad() override;

    void start();
    void cancel();
    bool running() const { return running_; }

    // The cache file an address is kept in.
    static QString cache_file(const QString& cache_dir, const QString& address);

signals:
    // bytes: downloaded or read so far; total -1 while unknown.
    void progress(qint64 bytes, qint64 total);
    void loaded(vestrel::LoadedGuide guide);
    // "Cannot load the guide ...: reason".
    void failed(const QString& message);
    void cancelled();

private:
    void read_file(const QString& path, std::int64_t fetched_at, bool from_cache, bool drop_on_error);
    void download(const QString& cache_path);
    void end_with_error(const QString& message);

    QString location_;
    GuideLoadOptions options_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    SourceFetch* fetch_ = nullptr;
    QThread* thread_ = nullptr;
    bool running_ = false;
};

// The same, waiting for the end (for vestrel-tool and tests): runs an event
// loop until the load ends. Throws GuideError with the message.
LoadedGuide load_guide_blocking(const QString& location, const GuideLoadOptions& options = {});

}  // namespace vestrel

Q_DECLARE_METATYPE(vestrel::LoadedGuide)
