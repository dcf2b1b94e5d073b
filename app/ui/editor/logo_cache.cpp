// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/logo_cache.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace vestrel {

namespace {

// Loads pictures by address in the background and keeps them, shrunk, in a hash. get() queues an
// unknown address, pump() moves queued ones into the free load slots, and start() picks the
// network or a file. Bodies are decoded on pool threads, and the results come back through queued
// calls to finish(), which stores the pixmap, frees the slot, pumps again and emits logo_ready.
// The hash, the queue and the counters are touched only on the cache's own thread, so they need no
// lock.
QImage decode_and_shrink(const QByteArray& body) {
    QImage img = QImage::fromData(body);
    if (img.isNull()) return img;
    // Only shrinks, keeping the proportions: 560 by 280 becomes 140 by 70, while 100 by 80 stays
    // as it is.
    if (img.width() > LogoCache::kMaxSide || img.height() > LogoCache::kMaxSide)
        img = img.scaled(LogoCache::kMaxSide, LogoCache::kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

}  // namespace

LogoCache& LogoCache::instance() {
    // Parented to the application so it goes before the application does.
    static QPointer<LogoCache> cache;
    // The QPointer turns null when the application deletes the cache, so a later call makes a new
    // one instead of using a dead pointer.
    if (!cache) cache = new LogoCache(QCoreApplication::instance());
    return *cache;
}

LogoCache::LogoCache(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(2); }

LogoCache::~LogoCache() {
    // Decoding jobs post back to this object: let them end first.
    pool_.waitForDone();
}

LogoCache::State LogoCache::state(const QString& address) const {
    auto it = entries_.constFind(address);
    return it == entries_.constEnd() ? State::Unknown : it->state;
}

// Loads under way go on, and in_flight_ is left alone: each of them still reaches finish(), which
// counts it down.
void LogoCache::clear() {
    entries_.clear();
    queue_.clear();
}

// The pointer leads into the hash, so it is good only until the cache next changes; use it at once
// and do not keep it.
const QPixmap* LogoCache::get(const QString& address) {
    if (address.isEmpty()) return nullptr;
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        it = entries_.insert(address, Entry{});
        it->state = State::Queued;
        it->last_use = ++clock_;
        queue_.push_front(address);
        while (queue_.size() > kMaxQueued) {
            // The oldest request is for a row scrolled away long ago: forget
            // it so it is asked for again if the row comes back.
            entries_.remove(queue_.back());
            queue_.pop_back();
        }
        if (entries_.size() > kMaxEntries) evict();
        pump();
        // The removals above, in the queue loop or in evict(), can invalidate the iterator, so the
        // entry is looked up afresh.
        it = entries_.find(address);
        if (it == entries_.end()) return nullptr;
    }
    it->last_use = ++clock_;
    if (it->state == State::Queued) {
        // Asked for again while waiting: move it to the front.
        auto q = std::find(queue_.begin(), queue_.end(), address);
        if (q != queue_.end() && q != queue_.begin()) {
            queue_.erase(q);
            queue_.push_front(address);
        }
    }
    return it->state == State::Ready ? &it->pixmap : nullptr;
}

void LogoCache::evict() {
    // Drop the least recently used finished half.
    std::vector<std::pair<std::uint64_t, QString>> done;
    // Queued and loading entries are kept, as the queue or a running load still refers to them.
    // Failed ones may go, and such an address is tried again when next asked for.
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        if (it->state == State::Ready || it->state == State::Failed) done.emplace_back(it->last_use, it.key());
    std::sort(done.begin(), done.end());
    // Sorted by last use, oldest first: of 3947 finished entries the first 1973 go. Dropping half
    // at once keeps this full scan rare.
    for (std::size_t i = 0; i < done.size() / 2; ++i) entries_.remove(done[i].second);
}

void LogoCache::pump() {
    while (in_flight_ < kMaxInFlight && !queue_.empty()) {
        QString address = queue_.front();
        queue_.pop_front();
        auto it = entries_.find(address);
        // An address whose entry is gone or no longer waiting is skipped before it takes a slot.
        if (it == entries_.end() || it->state != State::Queued) continue;
        it->state = State::Loading;
        ++in_flight_;
        ++loads_started_;
        start(address);
    }
}

// Whichever way is taken must end in exactly one finish(), since that is what gives back the slot
// counted in pump().
void LogoCache::start(const QString& address) {
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // With remote loading off, web addresses fall through to the branch for schemes that are not
    // loaded. That one fails them by a queued call, so finish() does not re-enter pump() while its
    // loop is running.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && remote_enabled_) {
        start_network(address, url);
    } else if (scheme == QLatin1String("file")) {
        start_file(address, url.toLocalFile());
    } else if (scheme.size() > 1 || scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // Other schemes (data:, ftp:, ...) are not loaded. One-letter schemes
        // are Windows drive letters, i.e. local paths.
        QMetaObject::invokeMethod(
            this, [this, address] { finish(address, QImage()); }, Qt::QueuedConnection);
    } else {
        // Reached without a scheme, as in "/logos/a.png", or with a single letter:
        // "C:/logos/a.png" parses as scheme "c".
        start_file(address, address);
    }
}

void LogoCache::start_network(const QString& address, const QUrl& url) {
    if (!net_) net_ = new QNetworkAccessManager(this);
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = net_->get(req);
    // The overall deadline: the timer belongs to the reply, so it goes with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(deadline_ms_);
    // Shared by the size check and the finished handler, which both run after this function has
    // returned. It is set before abort(), because abort() itself brings on finished.
    auto too_big = std::make_shared<bool>(false);
    auto check_size = [reply, too_big] {
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        // The declared length allows giving up at the headers. A server may leave it out, so the
        // bytes received are checked too; nothing reads them before the end, so bytesAvailable()
        // is the whole body so far.
        if ((len.isValid() && len.toLongLong() > kMaxBodyBytes) || reply->bytesAvailable() > kMaxBodyBytes) {
            *too_big = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, check_size);
    connect(reply, &QNetworkReply::readyRead, this, check_size);
    connect(reply, &QNetworkReply::finished, this, [this, reply, address, too_big] {
        // Deleted later rather than here, as the reply is still emitting this signal.
        reply->deleteLater();
        if (*too_big || reply->error() != QNetworkReply::NoError) {
            finish(address, QImage());
            return;
        }
        decode_async(address, reply->readAll());
    });
}

void LogoCache::start_file(const QString& address, const QString& path) {
    // The cache waits for its pool in the destructor, so `this` outlives the job.
    pool_.start([this, address, path] {
        QImage img;
        QFile f(path);
        // isFile() leaves out folders and devices. Any failed test leaves img null, which finish()
        // records as Failed.
        if (QFileInfo(path).isFile() && f.size() <= kMaxBodyBytes && f.open(QIODevice::ReadOnly))
            img = decode_and_shrink(f.read(kMaxBodyBytes + 1));
        QMetaObject::invokeMethod(
            this, [this, address, img] { finish(address, img); }, Qt::QueuedConnection);
    });
}

void LogoCache::decode_async(const QString& address, QByteArray body) {
    // Works with QImage, which may be used off the UI thread; the pixmap is made in finish().
    pool_.start([this, address, body = std::move(body)] {
        QImage img = decode_and_shrink(body);
        QMetaObject::invokeMethod(
            this, [this, address, img] { finish(address, img); }, Qt::QueuedConnection);
    });
}

void LogoCache::finish(const QString& address, const QImage& image) {
    // Counted down even when clear() has removed the entry meanwhile; otherwise the slot would be
    // lost for good.
    --in_flight_;
    auto it = entries_.find(address);
    if (it != entries_.end()) {
        if (image.isNull()) {
            it->state = State::Failed;
        } else {
            it->state = State::Ready;
            it->pixmap = QPixmap::fromImage(image);  // pixmaps only on the UI thread
        }
    }
    // Refills the freed slot before the signal, so in_flight() is already up to date for whoever
    // receives it.
    pump();
    emit logo_ready(address);
}

}  // namespace vestrel
