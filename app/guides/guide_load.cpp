// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/guides/guide_load.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <mutex>

#include "app/settings/config_keys.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/sources/source.h"
#include "app/sources/source_fetch.h"

namespace vestrel {

// Loads a guide in the background and reports the end by one of three signals: loaded, failed or
// cancelled. start() sends a local file straight to read_file; an address is read from its cached
// copy if that is recent enough, else download() fetches it into the cache first. read_file parses
// on a worker thread and posts its outcome back to the object's thread. running_ guards the whole
// path, while the shared cancel_ flag reaches the worker.
int guide_cache_hours(const ConfigManager* config) {
    const std::string text =
        config ? config->get(ConfigKey::guide_cache_hours) : config_entry(ConfigKey::guide_cache_hours).default_value;
    bool ok = false;
    const int h = QString::fromStdString(text).trimmed().toInt(&ok);
    // Unreadable or negative text falls back to the default; 0 is kept, and makes start() download
    // each time.
    if (!ok || h < 0) return QString(config_entry(ConfigKey::guide_cache_hours).default_value).toInt();
    return h;
}

// The name is the first 32 hex digits of the address's SHA-256, so characters unfit for a file
// name do not matter and the same address finds its copy again. Changing this leaves existing
// copies unfound.
QString GuideLoad::cache_file(const QString& cache_dir, const QString& address) {
    const QByteArray hash = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(cache_dir).filePath(QString::fromLatin1(hash) + ".xmltv");
}

GuideLoad::GuideLoad(QString location, GuideLoadOptions options, QObject* parent)
    : QObject(parent),
      location_(std::move(location)),
      options_(std::move(options)),
      cancel_(std::make_shared<std::atomic<bool>>(false)) {
    static const int registered = qRegisterMetaType<vestrel::LoadedGuide>();
    (void)registered;
    // The reader polls through a raw pointer, so the flag has to outlive the read; the worker
    // holds its own share of cancel_ for that.
    options_.read.cancel = cancel_.get();
}

// The flag is raised before the wait so that a read in progress can stop early. The wait must
// finish before the object goes, because the worker still posts to it.
GuideLoad::~GuideLoad() {
    cancel_->store(true);
    delete fetch_;
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

namespace {
QString masked(const QString& location) { return Source::is_address(location) ? mask_passwords(location) : location; }

// The fetch time written beside a cached guide: "SECONDS\nADDRESS (masked)\n".
QString meta_file(const QString& cache_path) { return cache_path + ".fetched"; }

// Returns -1 unless both the guide and its time file exist and the first line is a number; start()
// then downloads.
std::int64_t read_fetch_time(const QString& cache_path) {
    QFile f(meta_file(cache_path));
    if (!f.open(QIODevice::ReadOnly) || !QFileInfo::exists(cache_path)) return -1;
    bool ok = false;
    const qint64 t = f.readLine().trimmed().toLongLong(&ok);
    return ok ? t : -1;
}
}  // namespace

void GuideLoad::start() {
    if (running_) return;
    running_ = true;
    if (!Source::is_address(location_)) {
        const QFileInfo info(location_);
        if (!info.exists()) return end_with_error("Cannot load the guide \"" + location_ + "\": no such file");
        if (info.isDir()) return end_with_error("Cannot load the guide \"" + location_ + "\": it is a folder");
        // The file's change time stands in for a fetch time, and the last false keeps a user's own
        // file from being deleted when it cannot be read.
        read_file(location_, info.lastModified().toSecsSinceEpoch(), false, false);
        return;
    }
    QString dir = options_.cache_dir;
    if (dir.isEmpty()) dir = QString::fromStdString((get_cache_dir() / "guides").string());
    if (!QDir().mkpath(dir))
        return end_with_error("Cannot load the guide " + masked(location_) + ": cannot make the cache folder \"" + dir +
                              "\"");
    const QString cache_path = cache_file(dir, location_);
    const std::int64_t fetched = read_fetch_time(cache_path);
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // With 12 hours, a copy aged 43199 s is used and one aged 43200 s is not. A time in the
    // future, as after the clock was set back, also leads to a download.
    if (fetched >= 0 && options_.cache_hours > 0 && now - fetched >= 0 &&
        now - fetched < std::int64_t(options_.cache_hours) * 3600) {
        read_file(cache_path, fetched, true, true);
        return;
    }
    download(cache_path);
}

void GuideLoad::download(const QString& cache_path) {
    Source source = Source::parse(location_);
    FetchOptions fo;
    fo.noun = "guide";
    fo.size_cap = options_.read.size_cap;
    fo.connect_timeout_ms = options_.connect_timeout_ms;
    fo.silence_timeout_ms = options_.silence_timeout_ms;
    fo.deadline_ms = options_.deadline_ms;
    // Written while it arrives; renamed into place only when complete, so a
    // broken download never replaces a good copy.
    auto out = std::make_shared<QSaveFile>(cache_path);
    if (!out->open(QIODevice::WriteOnly))
        return end_with_error("Cannot load the guide " + masked(location_) + ": cannot write \"" + cache_path +
                              "\": " + out->errorString());
    // Keeps a write from the sink and the final commit from overlapping.
    auto lock = std::make_shared<std::mutex>();
    fo.body_sink = [out, lock](const char* data, std::size_t n) {
        std::lock_guard<std::mutex> hold(*lock);
        if (out->write(data, qint64(n)) != qint64(n))
            throw SourceError("cannot write the guide to the cache: " + out->errorString().toStdString());
    };
    fetch_ = new SourceFetch(source, fo);
    connect(fetch_, &SourceFetch::progress, this, [this](qint64 b, qint64 t, double) { emit progress(b, t); });
    connect(fetch_, &SourceFetch::loaded, this, [this, out, lock, cache_path](MapRef) {
        // The fetch is still emitting this signal, so it is deleted later. Clearing the pointer
        // stops cancel() and the destructor from using it again.
        fetch_->deleteLater();
        fetch_ = nullptr;
        {
            std::lock_guard<std::mutex> hold(*lock);
            if (!out->commit())
                return end_with_error("Cannot load the guide " + masked(location_) + ": cannot write \"" + cache_path +
                                      "\": " + out->errorString());
        }
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        // The time is written only after the guide is in place. If that fails the load still goes
        // on: a missing or older time merely brings the next download sooner.
        QSaveFile meta(meta_file(cache_path));
        if (meta.open(QIODevice::WriteOnly)) {
            meta.write(QByteArray::number(qint64(now)) + "\n" + mask_passwords(location_).toUtf8() + "\n");
            meta.commit();
        }
        read_file(cache_path, now, false, true);
    });
    connect(fetch_, &SourceFetch::failed, this, [this, out](const QString& message) {
        out->cancelWriting();
        fetch_->deleteLater();
        fetch_ = nullptr;
        QString m = message;
        // "Cannot open " is 12 characters long, so only the opening words are replaced and the
        // rest of the message stays.
        if (m.startsWith("Cannot open ")) m.replace(0, 12, "Cannot load the guide ");
        end_with_error(m);
    });
    connect(fetch_, &SourceFetch::cancelled, this, [this, out] {
        out->cancelWriting();
        fetch_->deleteLater();
        fetch_ = nullptr;
        running_ = false;
        emit cancelled();
    });
    fetch_->start();
}

// Everything the worker needs is copied into it, so it does not read the object's members. It uses
// self only to address the calls it queues.
void GuideLoad::read_file(const QString& path, std::int64_t fetched_at, bool from_cache, bool drop_on_error) {
    const QString shown = masked(location_);
    const GuideReadOptions read = options_.read;
    QPointer<GuideLoad> self(this);
    auto cancel = cancel_;
    thread_ = QThread::create([self, path, shown, read, fetched_at, from_cache, drop_on_error, cancel] {
        LoadedGuide result;
        QString error;
        bool was_cancelled = false;
        try {
            auto progress = [self, cancel, last = std::int64_t(-1)](std::uint64_t b, std::uint64_t t) mutable {
                const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
                // The first call reports at once, later ones at least 100 ms apart, so a fast read
                // does not flood the event queue.
                if (now - last < 100) return;
                last = now;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, cancel, b, t] {
                        // Checked on delivery, as cancel() may have come while this call was
                        // queued.
                        if (self && !cancel->load()) emit self->progress(qint64(b), t ? qint64(t) : -1);
                    },
                    Qt::QueuedConnection);
            };
            Guide g = read_guide_file(path.toStdString(), read, progress);
            result.guide = std::make_shared<const Guide>(std::move(g));
            result.location = shown;
            result.fetched_at = fetched_at;
            result.from_cache = from_cache;
        } catch (const GuideError& e) {
            // An error after a cancel counts as the cancellation, and the cached copy is kept.
            if (cancel->load()) {
                was_cancelled = true;
            } else {
                QString what = QString::fromStdString(e.what());
                // The file named is the cache's: the user knows the address.
                const QString prefix = "cannot read the guide \"" + path + "\": ";
                if (what.startsWith(prefix)) what = what.mid(prefix.size());
                error = "Cannot load the guide " + (shown == path ? "\"" + shown + "\"" : shown) + ": " + what;
                // Without this, a broken copy would be read again on each start until its cache
                // time ran out.
                if (drop_on_error) {
                    QFile::remove(path);
                    QFile::remove(meta_file(path));
                }
            }
        } catch (const std::bad_alloc&) {
            error = "Cannot load the guide " + shown + ": not enough memory";
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, result, error, was_cancelled] {
                if (!self || !self->running_) return;
                self->running_ = false;
                // A cancel that arrives after the parse ended still wins over its result. running_
                // is cleared before the signal, so slots already see the load as ended.
                if (was_cancelled || self->cancel_->load()) emit self->cancelled();
                else if (!error.isEmpty()) emit self->failed(error);
                else emit self->loaded(result);
            },
            Qt::QueuedConnection);
    });
    thread_->start();
}

// Only asks for the end: running_ stays true until the fetch or the worker has stopped and the
// outcome is delivered.
void GuideLoad::cancel() {
    if (!running_) return;
    cancel_->store(true);
    if (fetch_) fetch_->cancel();
}

// Queued, so failed never arrives inside start(). load_guide_blocking depends on this: a quit()
// before exec() would have no effect and its loop would wait on.
void GuideLoad::end_with_error(const QString& message) {
    QPointer<GuideLoad> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, message] {
            if (!self || !self->running_) return;
            self->running_ = false;
            emit self->failed(message);
        },
        Qt::QueuedConnection);
}

LoadedGuide load_guide_blocking(const QString& location, const GuideLoadOptions& options) {
    GuideLoad load(location, options);
    LoadedGuide out;
    QString error;
    QEventLoop loop;
    QObject::connect(&load, &GuideLoad::loaded, [&](const LoadedGuide& g) {
        out = g;
        loop.quit();
    });
    QObject::connect(&load, &GuideLoad::failed, [&](const QString& m) {
        error = m;
        loop.quit();
    });
    QObject::connect(&load, &GuideLoad::cancelled, [&] {
        error = "cancelled";
        loop.quit();
    });
    load.start();
    loop.exec();
    // A null guide means that failed or cancelled ended the loop, and both have set error.
    if (!out.guide) throw GuideError(error.toStdString());
    return out;
}

}  // namespace vestrel
