// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sources/source_fetch.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <new>
#include <string>

#include "app/document/emw_file_utils.h"
#include "app/sources/playlist_body.h"
#include "app/sources/xtream_tree.h"

namespace vestrel {

namespace {

QString seconds_text(int ms) { return QString::number(ms / 1000.0, 'g', 3) + " s"; }

QString http_reason(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 509: return "Bandwidth Limit Exceeded";
    default: return {};
    }
}

QString host_port(const QUrl& u) {
    const int port = u.port(u.scheme() == "https" ? 443 : 80);
    return u.host() + ":" + QString::number(port);
}

}  // namespace

// Lives on the fetch's own thread: the network manager, the replies and the
// readers. It tells its SourceFetch through queued calls.
class FetchWorker : public QObject {
public:
    FetchWorker(SourceFetch* owner, Source source, FetchOptions options, std::shared_ptr<std::atomic<bool>> cancel)
        : owner_(owner), source_(std::move(source)), options_(std::move(options)), cancel_(std::move(cancel)) {}

    void run() {
        clock_.start();
        if (options_.deadline_ms > 0 && source_.kind() != Source::Kind::File) {
            deadline_ = new QTimer;
            deadline_->setSingleShot(true);
            connect(deadline_, &QTimer::timeout, this, [this] {
                past_deadline_ = true;
                if (reply_) stop_past_deadline();
            });
            deadline_->start(options_.deadline_ms);
        }
        try {
            switch (source_.kind()) {
            case Source::Kind::File: {
                MapRef tree = load_file(source_.file_path().toStdString(), false, options_.file_options);
                finish_with(std::move(tree));
                return;
            }
            case Source::Kind::Http: start_http(); return;
            case Source::Kind::Xtream: start_xtream(); return;
            }
        } catch (const std::bad_alloc&) {
            fail("not enough memory");
        } catch (const std::exception& e) {
            fail(QString::fromStdString(e.what()));
        }
    }

    // Cancel: from the owner, queued to this thread.
    void abort_now() {
        if (done_) return;
        if (!reply_) {
            report(nullptr, QString(), true);
            return;
        }
        stop_reason_ = Stop::Cancelled;
        reply_->abort();
    }

    // Before the thread ends: nothing of the network is left behind.
    void shut_down() {
        done_ = true;
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
            delete reply_;
            reply_ = nullptr;
        }
        delete timer_;
        timer_ = nullptr;
        delete deadline_;
        deadline_ = nullptr;
        delete nam_;
        nam_ = nullptr;
        direct_ = nullptr;
        body_.reset();
    }

private:
    enum class Stop { None, Cancelled, Failed };
    static constexpr qint64 kReadStep = 256 << 10;
    using Sink = std::function<void(const char*, std::size_t)>;
    using Done = std::function<void()>;

    // ---- One GET with every rule of the fetch --------------------------------

    void get(const QUrl& address, Sink sink, Done done) {
        if (!nam_) {
            nam_ = new QNetworkAccessManager;
            // Redirects are followed by the request's policy; credentials come
            // from the address when the server asks.
            connect(nam_, &QNetworkAccessManager::authenticationRequired, this,
                    [this](QNetworkReply*, QAuthenticator* auth) {
                        if (credentials_offered_ || user_.isEmpty()) return;  // refused: the reply ends with 401
                        credentials_offered_ = true;
                        auth->setUser(user_);
                        auth->setPassword(password_);
                    });
            timer_ = new QTimer;
            timer_->setSingleShot(true);
            connect(timer_, &QTimer::timeout, this, [this] { on_timeout(); });
        }
        QUrl url = address;
        url.setUserInfo(QString());
        request_url_ = url;
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::UserAgentHeader, source_.user_agent());
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        req.setMaximumRedirectsAllowed(options_.max_redirects);
        // The size cap bounds what is read; Qt's own ratio check would refuse
        // well-compressed big lists.
        req.setDecompressedSafetyCheckThreshold(-1);
        if (!options_.extra_ca_certificates.isEmpty()) {
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.addCaCertificates(options_.extra_ca_certificates);
            req.setSslConfiguration(conf);
        }
        sink_ = std::move(sink);
        done_step_ = std::move(done);
        status_ = 0;
        answered_ = false;
        ssl_errors_.clear();
        stop_reason_ = Stop::None;
        step_bytes_ = 0;
        reply_ = nam_->get(req);
        // A reader slower than the network holds the download back instead
        // of the whole answer piling up in memory.
        reply_->setReadBufferSize(1 << 20);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { on_headers(); });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { on_data(); });
        connect(reply_, &QNetworkReply::downloadProgress, this,
                [this](qint64 got, qint64 total) { on_progress(got, total); });
        connect(reply_, &QNetworkReply::redirected, this,
                [this](const QUrl&) { timer_->start(options_.connect_timeout_ms); });
        connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
            for (const QSslError& e : errors) ssl_errors_ << e.errorString();
        });
        connect(reply_, &QNetworkReply::finished, this, [this] { on_finished(); });
        timer_->start(options_.connect_timeout_ms);
        if (past_deadline_) stop_past_deadline();
    }

    void stop_past_deadline() {
        stop("the download took longer than " + seconds_text(options_.deadline_ms) + " (after " +
             QString::fromStdString(byte_size_text(std::uint64_t(bytes_before_ + step_bytes_))) + ")");
    }

    void on_headers() {
        const QVariant s = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!s.isValid()) return;
        status_ = s.toInt();
        if (status_ >= 300 && status_ < 400) return;  // a redirect, followed
        answered_ = true;
        timer_->start(options_.silence_timeout_ms);
        content_type_ = reply_->header(QNetworkRequest::ContentTypeHeader).toString();
        if (body_) body_->set_answer(status_, content_type_);
        if (account_check_ && (status_ == 401 || status_ == 403)) {
            // Panels refuse a wrong account with a status as often as in JSON.
            stop(QString("the panel refused the account: the user name or password is wrong (HTTP %1)").arg(status_),
                 false);
            return;
        }
        if (status_ == 401) return;  // answered with the credentials, or ends as a 401
        if (status_ >= 400) {
            const QString reason = http_reason(status_);
            stop(QString("the server answered HTTP %1%2").arg(status_).arg(reason.isEmpty() ? "" : " " + reason),
                 false);
            return;
        }
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        const bool encoded = !reply_->rawHeader("Content-Encoding").isEmpty();
        if (length.isValid() && !encoded && std::uint64_t(length.toLongLong()) > options_.size_cap)
            stop("the " + options_.noun + " is " + QString::fromStdString(byte_size_text(length.toULongLong())) +
                 ", more than the size limit of " + QString::fromStdString(byte_size_text(options_.size_cap)) + "");
    }

    void on_data() {
        if (stop_reason_ != Stop::None || !reply_) return;
        if (status_ >= 400 || status_ == 401) {
            reply_->readAll();
            return;
        }
        try {
            while (reply_ && stop_reason_ == Stop::None && reply_->bytesAvailable() > 0) {
                if (direct_) {
                    // Straight from the reply's buffer into the reader's.
                    const qint64 want = std::min<qint64>(reply_->bytesAvailable(), kReadStep);
                    char* room = direct_->room(std::size_t(want));
                    const qint64 got = reply_->read(room, want);
                    if (got <= 0) break;
                    direct_->commit(std::size_t(got));
                } else {
                    const QByteArray part = reply_->read(kReadStep);
                    if (part.isEmpty()) break;
                    sink_(part.constData(), std::size_t(part.size()));
                }
                if (cancel_->load()) {
                    stop_reason_ = Stop::Cancelled;
                    abort_soon();
                    return;
                }
            }
        } catch (const std::bad_alloc&) {
            stop("not enough memory");
        } catch (const std::exception& e) {
            stop(QString::fromStdString(e.what()));
        }
    }

    void on_progress(qint64 got, qint64 total) {
        if (stop_reason_ != Stop::None) return;
        if (answered_) timer_->start(options_.silence_timeout_ms);
        step_bytes_ = got;
        if (std::uint64_t(got) > options_.size_cap) {
            stop("the " + options_.noun + " is bigger than the size limit of " +
                 QString::fromStdString(byte_size_text(options_.size_cap)) + " (more than that was sent)");
            return;
        }
        total_ = steps_ == 1 ? total : -1;
        report_progress(false);
    }

    void on_timeout() {
        if (!reply_) return;
        if (!answered_)
            stop("no answer from " + host_port(request_url_) + " within " + seconds_text(options_.connect_timeout_ms));
        else
            stop("the server stopped sending for " + seconds_text(options_.silence_timeout_ms) + " (after " +
                 QString::fromStdString(byte_size_text(std::uint64_t(bytes_before_ + step_bytes_))) + ")");
    }

    // Ends the reply with reason as the fetch's error. The reply is
    // aborted from the event loop: Qt's replies must not be aborted from
    // inside their own signals.
    // abort false: the reply ends by itself (Qt ends answers with an error
    // status as errors already).
    void stop(const QString& reason, bool abort = true) {
        if (stop_reason_ != Stop::None) return;
        stop_reason_ = Stop::Failed;
        stop_message_ = reason;
        if (abort) abort_soon();
    }

    void abort_soon() {
        QPointer<QNetworkReply> r = reply_;
        QMetaObject::invokeMethod(
            this,
            [this, r] {
                if (r && r == reply_ && !r->isFinished() && r->error() == QNetworkReply::NoError) r->abort();
            },
            Qt::QueuedConnection);
    }

    void on_finished() {
        QNetworkReply* reply = reply_;
        if (!reply) return;
        reply_ = nullptr;
        timer_->stop();
        reply->deleteLater();
        if (stop_reason_ == Stop::Cancelled || cancel_->load()) {
            report(nullptr, QString(), true);
            return;
        }
        if (stop_reason_ == Stop::Failed) {
            fail(stop_message_);
            return;
        }
        const QNetworkReply::NetworkError error = reply->error();
        if (error != QNetworkReply::NoError) {
            fail(network_error_text(reply, error));
            return;
        }
        // What arrived after the last readyRead.
        if (reply->bytesAvailable() > 0) {
            reply_ = reply;
            on_data();
            reply_ = nullptr;
            if (stop_reason_ == Stop::Failed) {
                fail(stop_message_);
                return;
            }
        }
        bytes_before_ += step_bytes_;
        step_bytes_ = 0;
        try {
            Done next = std::move(done_step_);
            next();
        } catch (const std::bad_alloc&) {
            fail("not enough memory");
        } catch (const std::exception& e) {
            fail(QString::fromStdString(e.what()));
        }
    }

    QString network_error_text(QNetworkReply* reply, QNetworkReply::NetworkError error) const {
        const QString where = host_port(request_url_);
        switch (error) {
        case QNetworkReply::ConnectionRefusedError: return "cannot connect to " + where + ": connection refused";
        case QNetworkReply::HostNotFoundError: return "the server name \"" + request_url_.host() + "\" is not known";
        case QNetworkReply::RemoteHostClosedError:
            return "the server closed the connection before the answer was complete";
        case QNetworkReply::SslHandshakeFailedError:
            return "the secure connection to " + where +
                   " failed: " + (ssl_errors_.isEmpty() ? reply->errorString() : ssl_errors_.join("; "));
        case QNetworkReply::InsecureRedirectError:
            return "the server redirected the https address to an unencrypted http address, which is not followed";
        case QNetworkReply::TooManyRedirectsError:
            return QString("the server redirected more than %1 times (a redirect loop?)").arg(options_.max_redirects);
        case QNetworkReply::AuthenticationRequiredError:
            if (account_check_) return "the panel refused the account: the user name or password is wrong (HTTP 401)";
            return user_.isEmpty() ? "the server asks for a user name and password (HTTP 401): give them in the "
                                     "address, as https://USER:PASSWORD@HOST/..."
                                   : "the server refused the user name and password (HTTP 401)";
        default: break;
        }
        if (status_ >= 400) return QString("the server answered HTTP %1 %2").arg(status_).arg(http_reason(status_));
        return reply->errorString();
    }

    // ---- http(s) -------------------------------------------------------------

    void start_http() {
        steps_ = 1;
        user_ = source_.url().userName(QUrl::FullyDecoded);
        password_ = source_.url().password(QUrl::FullyDecoded);
        if (options_.body_sink) {
            get(source_.url(), options_.body_sink, [this] {
                if (status_ < 200 || status_ >= 300)
                    throw SourceError("the server answered HTTP " + std::to_string(status_) + " instead of a " +
                                      options_.noun.toStdString());
                report_progress(true);
                report(std::make_shared<MapRef>(), QString(), false);
            });
            return;
        }
        body_ = std::make_unique<PlaylistBody>(source_.display(), options_.file_options, options_.size_cap,
                                               options_.pieces);
        direct_ = body_.get();
        get(
            source_.url(), [this](const char* d, std::size_t n) { body_->feed(d, n); },
            [this] {
                direct_ = nullptr;
                std::unique_ptr<PlaylistBody> body = std::move(body_);
                if (status_ < 200 || status_ >= 300)
                    throw SourceError("the server answered HTTP " + std::to_string(status_) + " instead of a playlist");
                finish_with(body->finish());
            });
    }

    // ---- Xtream Codes ----------------------------------------------------------

    QUrl api_url(const char* action) const {
        const XtreamAccount& a = source_.account();
        QUrl u = a.server;
        u.setPath(a.server.path() + "/player_api.php");
        QUrlQuery q;
        q.addQueryItem("username", QString::fromUtf8(QUrl::toPercentEncoding(a.user)));
        q.addQueryItem("password", QString::fromUtf8(QUrl::toPercentEncoding(a.password)));
        if (action) q.addQueryItem("action", action);
        u.setQuery(q);
        return u;
    }

    // An answer held whole (panels answer JSON), within the size cap.
    Sink hold_in(QByteArray* into) {
        return [this, into](const char* d, std::size_t n) {
            if (std::uint64_t(into->size()) + n > options_.size_cap)
                throw SourceError("the panel's answer is bigger than the size limit of " +
                                  byte_size_text(options_.size_cap));
            into->append(d, qsizetype(n));
        };
    }

    void need_ok_status(const char* what) const {
        if (status_ < 200 || status_ >= 300)
            throw SourceError(std::string("the panel answered ") + what + " with HTTP " + std::to_string(status_));
    }

    void start_xtream() {
        steps_ = 3;
        account_check_ = true;
        get(api_url(nullptr), hold_in(&answer_), [this] {
            account_check_ = false;
            need_ok_status("the account check");
            const XtreamAccountInfo info = check_xtream_account(answer_, QDateTime::currentDateTimeUtc());
            extension_ = xtream_live_extension(info.output_formats);
            answer_.clear();
            get(api_url("get_live_categories"), hold_in(&categories_), [this] {
                need_ok_status("get_live_categories");
                get(api_url("get_live_streams"), hold_in(&answer_), [this] {
                    need_ok_status("get_live_streams");
                    QByteArray streams = std::move(answer_);
                    QByteArray categories = std::move(categories_);
                    MapRef tree = xtream_live_tree(source_.account(), extension_, categories, streams);
                    finish_with(std::move(tree));
                });
            });
        });
    }

    // ---- Ends ---------------------------------------------------------------

    void finish_with(MapRef tree) {
        if (!tree) throw SourceError("the answer gave no playlist");
        if (source_.kind() != Source::Kind::File) tree->set(kSourceKey, Value(source_.remembered().toStdString()));
        report_progress(true);
        report(std::make_shared<MapRef>(std::move(tree)), QString(), false);
    }

    void fail(const QString& reason) {
        QString message = source_.kind() == Source::Kind::File
                              ? reason
                              : "Cannot open " + source_.display() + ": " + mask_passwords(reason);
        // Qt's texts may quote a request address, where an Xtream password
        // rides in the query or the path.
        if (source_.kind() == Source::Kind::Xtream && source_.account().password.size() >= 2) {
            message.replace(source_.account().password, "***");
            message.replace(QString::fromUtf8(QUrl::toPercentEncoding(source_.account().password)), "***");
        }
        report(nullptr, message, false);
    }

    void report_progress(bool final) {
        const qint64 elapsed = clock_.elapsed();
        if (!final && elapsed - last_report_ms_ < 100) return;
        last_report_ms_ = elapsed;
        const qint64 bytes = bytes_before_ + step_bytes_;
        const double rate = elapsed > 0 ? double(bytes) * 1000.0 / double(elapsed) : 0.0;
        const qint64 total = final ? bytes : total_;
        if (source_.kind() == Source::Kind::File) return;
        QPointer<SourceFetch> owner = owner_;
        QMetaObject::invokeMethod(
            owner_,
            [owner, bytes, total, rate] {
                if (owner) emit owner->progress(bytes, total, rate);
            },
            Qt::QueuedConnection);
    }

    void report(std::shared_ptr<MapRef> tree, const QString& error, bool was_cancelled) {
        if (done_) return;
        done_ = true;
        direct_ = nullptr;
        body_.reset();
        SourceFetch* owner = owner_;
        QMetaObject::invokeMethod(
            owner_, [owner, tree, error, was_cancelled] { owner->deliver(tree, error, was_cancelled); },
            Qt::QueuedConnection);
    }

    SourceFetch* owner_;
    Source source_;
    FetchOptions options_;
    std::shared_ptr<std::atomic<bool>> cancel_;

    QNetworkAccessManager* nam_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* deadline_ = nullptr;  // the whole fetch's
    bool past_deadline_ = false;
    QElapsedTimer clock_;
    Sink sink_;
    Done done_step_;
    QUrl request_url_;
    QString user_, password_;
    bool credentials_offered_ = false;
    bool account_check_ = false;  // the request checks an Xtream account
    int status_ = 0;
    bool answered_ = false;
    QString content_type_;
    QStringList ssl_errors_;
    Stop stop_reason_ = Stop::None;
    QString stop_message_;
    bool done_ = false;

    int steps_ = 1;
    qint64 bytes_before_ = 0;  // of the requests before this one
    qint64 step_bytes_ = 0;
    qint64 total_ = -1;
    qint64 last_report_ms_ = -1000;

    std::unique_ptr<PlaylistBody> body_;
    PlaylistBody* direct_ = nullptr;  // the body the answer is read into in place
    QByteArray answer_, categories_;
    QString extension_;
};

SourceFetch::SourceFetch(Source source, FetchOptions options, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      options_(std::move(options)),
      cancel_(std::make_shared<std::atomic<bool>>(false)) {
    static const int registered = qRegisterMetaType<vestrel::MapRef>();
    (void)registered;
}

SourceFetch::~SourceFetch() { stop_thread(); }

void SourceFetch::start() {
    if (started_) return;
    started_ = running_ = true;
    thread_ = new QThread;
    thread_->setObjectName("source fetch");
    worker_ = new FetchWorker(this, source_, options_, cancel_);
    worker_->moveToThread(thread_);
    thread_->start();
    FetchWorker* w = worker_;
    QMetaObject::invokeMethod(
        w, [w] { w->run(); }, Qt::QueuedConnection);
}

void SourceFetch::cancel() {
    if (!running_) return;
    cancel_->store(true);
    FetchWorker* w = worker_;
    QMetaObject::invokeMethod(
        w, [w] { w->abort_now(); }, Qt::QueuedConnection);
}

void SourceFetch::stop_thread() {
    if (!thread_) return;
    cancel_->store(true);
    FetchWorker* w = worker_;
    QMetaObject::invokeMethod(
        w, [w] { w->shut_down(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
    worker_ = nullptr;
    delete thread_;
    thread_ = nullptr;
}

void SourceFetch::deliver(std::shared_ptr<MapRef> tree, const QString& error, bool was_cancelled) {
    if (!running_) return;
    running_ = false;
    // A cancel that came while the tree was on its way still leaves all as it was.
    was_cancelled = was_cancelled || cancel_->load();
    stop_thread();
    if (was_cancelled) {
        emit cancelled();
    } else if (tree) {
        // The only handle to the tree: none stays on the fetch's thread.
        MapRef t = std::move(*tree);
        tree.reset();
        emit loaded(t);
    } else {
        emit failed(error);
    }
}

QString progress_text(qint64 bytes, qint64 total, double bytes_per_second) {
    QString s = QString::fromStdString(byte_size_text(std::uint64_t(std::max<qint64>(bytes, 0))));
    if (total >= 0) s += " of " + QString::fromStdString(byte_size_text(std::uint64_t(total)));
    s += ", " + QString::fromStdString(byte_size_text(std::uint64_t(bytes_per_second))) + "/s";
    return s;
}

}  // namespace vestrel
