// SPDX-License-Identifier: GPL-3.0-or-later
// A small scripted HTTP/1.1 server for the source tests, on 127.0.0.1 only,
// in the test's thread (its event loop runs while a test waits for a fetch).
// Each request goes to the handler, whose Response says what to send and
// how: all at once, chunked, dripped with pauses, or nothing at all. Every
// connection is closed after its answer. The server stops with the object.
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vestrel::test {

struct Request {
    QByteArray method, target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
    QString path() const { return QUrl::fromEncoded(target).path(); }
    QUrlQuery query() const { return QUrlQuery(QUrl::fromEncoded(target)); }
};

struct Response {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool content_length = true;  // else the end of the body is the closed connection
    bool chunked = false;
    int chunk_bytes = 0;        // pieces of the body (chunks, or drips); 0: all at once
    int pause_ms = 0;           // between pieces
    int silent_after = -1;      // bytes of the body after which nothing more comes (connection kept)
    bool never_answer = false;  // accept, read, say nothing
    bool endless = false;       // the body again and again, never ended (no length)
    int header_bytes = 0;       // this many bytes of extra header lines before the body

    // Hostile answers, for the tests of every network path.
    static Response endless_body(QByteArray piece, int pause_ms = 0, int chunk_bytes = 0) {
        Response r = ok(std::move(piece));
        r.endless = true;
        r.content_length = false;
        r.pause_ms = pause_ms;
        r.chunk_bytes = chunk_bytes;
        return r;
    }

    Response& header(QByteArray k, QByteArray v) {
        headers.append({std::move(k), std::move(v)});
        return *this;
    }
    static Response ok(QByteArray body, QByteArray type = "audio/x-mpegurl") {
        Response r;
        r.body = std::move(body);
        r.header("Content-Type", type);
        return r;
    }
    static Response redirect(const QByteArray& to, int status = 302) {
        Response r;
        r.status = status;
        r.reason = "Found";
        r.header("Location", to);
        return r;
    }
    static Response error(int status, QByteArray reason) {
        Response r;
        r.status = status;
        r.reason = std::move(reason);
        r.body = "<html><body>" + r.reason + "</body></html>";
        r.header("Content-Type", "text/html");
        return r;
    }
};

class TestServer : public QObject {
public:
    using Handler = std::function<Response(const Request&)>;

    // With tls, a QSslServer with that configuration.
    explicit TestServer(Handler handler, std::optional<QSslConfiguration> tls = std::nullopt)
        : handler_(std::move(handler)) {
        if (tls) {
            auto* s = new QSslServer(this);
            s->setSslConfiguration(*tls);
            server_ = s;
        } else {
            server_ = new QTcpServer(this);
        }
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection()) serve(s);
        });
        server_->listen(QHostAddress::LocalHost, 0);
    }
    ~TestServer() override {
        for (const QPointer<QTcpSocket>& s : sockets_)
            if (s) s->abort();
    }

    bool listening() const { return server_->isListening(); }
    quint16 port() const { return server_->serverPort(); }
    QByteArray base(const char* scheme = "http") const {
        return QByteArray(scheme) + "://127.0.0.1:" + QByteArray::number(port());
    }
    QString url(const QByteArray& path, const char* scheme = "http") const {
        return QString::fromUtf8(base(scheme) + path);
    }
    int requests() const { return requests_; }
    const QList<Request>& seen() const { return seen_; }

private:
    struct Connection {
        QByteArray in;
        bool answered = false;
    };

    void serve(QTcpSocket* socket) {
        sockets_.append(socket);
        auto conn = std::make_shared<Connection>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, conn] {
            conn->in += socket->readAll();
            if (conn->answered) return;
            const int end = conn->in.indexOf("\r\n\r\n");
            if (end < 0) return;
            conn->answered = true;
            Request req;
            const QList<QByteArray> lines = conn->in.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.target = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon > 0) req.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            ++requests_;
            seen_.append(req);
            answer(socket, handler_(req));
        });
    }

    void answer(QTcpSocket* socket, Response r) {
        if (r.never_answer) return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + r.reason + "\r\n";
        for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
        for (int i = 0; head.size() < r.header_bytes; ++i)
            head += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'f') + "\r\n";
        if (r.chunked) head += "Transfer-Encoding: chunked\r\n";
        else if (r.content_length) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (r.endless && r.pause_ms <= 0) {
            // As fast as the client reads, with a little kept queued.
            const QByteArray piece = r.body.isEmpty() ? QByteArray(64 * 1024, 'x') : r.body;
            auto top_up = [socket, piece] {
                while (socket->bytesToWrite() < 1 << 20) socket->write(piece);
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, top_up);
            top_up();
            return;
        }
        auto pieces = std::make_shared<QList<QByteArray>>();
        const int step = r.chunk_bytes > 0 ? r.chunk_bytes : std::max<qsizetype>(1, r.body.size());
        const int limit = r.silent_after >= 0 ? r.silent_after : int(r.body.size());
        for (int at = 0; at < limit; at += step) pieces->append(r.body.mid(at, std::min(step, limit - at)));
        const bool chunked = r.chunked;
        const bool end = r.silent_after < 0;
        const QList<QByteArray> again = r.endless ? *pieces : QList<QByteArray>{};
        const int pause = r.pause_ms;
        QPointer<QTcpSocket> s(socket);
        auto send = std::make_shared<std::function<void()>>();
        // The pending timer holds the sender; the sender itself only a weak
        // reference (no cycle).
        std::weak_ptr<std::function<void()>> weak = send;
        *send = [s, pieces, chunked, end, pause, weak, again]() {
            if (!s) return;
            if (pieces->isEmpty()) *pieces = again;  // an endless drip starts over
            auto write_piece = [&] {
                const QByteArray p = pieces->takeFirst();
                if (chunked) s->write(QByteArray::number(p.size(), 16) + "\r\n" + p + "\r\n");
                else s->write(p);
            };
            if (pause <= 0)
                while (!pieces->isEmpty()) write_piece();
            if (pieces->isEmpty()) {
                if (!end) return;  // silence, the connection kept open
                if (chunked) s->write("0\r\n\r\n");
                s->flush();
                s->disconnectFromHost();
                return;
            }
            write_piece();
            if (auto strong = weak.lock()) QTimer::singleShot(pause, s, [strong] { (*strong)(); });
        };
        (*send)();
    }

    Handler handler_;
    QTcpServer* server_ = nullptr;
    QList<QPointer<QTcpSocket>> sockets_;
    int requests_ = 0;
    QList<Request> seen_;
};

// An Xtream panel: the account check answers `account` to user and password
// (`refused` to others, or an error when account_status is not 200), the live
// lists only to them.
struct XtreamPanel {
    QString user = "me";
    QByteArray password = "p@ss w";
    QByteArray account, refused;  // the account check's JSON
    int account_status = 200;
    QByteArray categories, streams;
    int stream_chunk_bytes = 0;  // the streams chunked in pieces this big; 0: at once
    TestServer server{[this](const Request& r) { return answer(r); }};

    QString server_text() const { return "127.0.0.1:" + QString::number(server.port()); }

private:
    Response answer(const Request& r) const {
        if (r.path() != "/player_api.php") return Response::error(404, "Not Found");
        const QUrlQuery q = r.query();
        const bool known = q.queryItemValue("username", QUrl::FullyDecoded) == user &&
                           q.queryItemValue("password", QUrl::FullyDecoded) == QString::fromUtf8(password);
        const QString action = q.queryItemValue("action");
        if (action.isEmpty()) {
            if (account_status != 200) return Response::error(account_status, "Forbidden");
            return Response::ok(known ? account : refused, "application/json");
        }
        if (!known) return Response::error(403, "Forbidden");
        if (action == "get_live_categories") return Response::ok(categories, "application/json");
        if (action == "get_live_streams") {
            Response s = Response::ok(streams, "application/json");
            if (stream_chunk_bytes > 0) {
                s.chunked = true;
                s.chunk_bytes = stream_chunk_bytes;
            }
            return s;
        }
        return Response::error(404, "Not Found");
    }
};

// A self-signed certificate for 127.0.0.1 made for the test by openssl in
// dir, or nothing (the test then shows as skipped).
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};
inline std::optional<TestCertificate> make_certificate(const QTemporaryDir& dir) {
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("key.pem"), "-out",
                      dir.filePath("cert.pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                      "subjectAltName=IP:127.0.0.1"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return std::nullopt;
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    TestCertificate c;
    c.certificate = QSslCertificate(read(dir.filePath("cert.pem")));
    c.key = QSslKey(read(dir.filePath("key.pem")), QSsl::Rsa);
    if (c.certificate.isNull() || c.key.isNull()) return std::nullopt;
    return c;
}

// A server configuration for a TestServer with that certificate.
inline QSslConfiguration tls_with(const TestCertificate& cert) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert.certificate);
    tls.setPrivateKey(cert.key);
    return tls;
}

struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

// Runs program while this thread's event loop serves the test servers;
// killed after 30 s.
inline ToolRun run_while_serving(const QString& program, const QStringList& args,
                                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    p.start(program, args);
    loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

}  // namespace vestrel::test
