// SPDX-License-Identifier: GPL-3.0-or-later
// Every network path against a hostile server on 127.0.0.1: a slow drip
// that never stops, an endless body, endless redirects, huge headers, a TLS
// certificate nobody trusts, and an answer of the wrong type. Each path must
// end with a clear error, in bounded time, keeping nothing of the answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <optional>

#include "app/guides/guide_load.h"
#include "app/ui/editor/logo_cache.h"
#include "tests/sources/fetch_support.h"
#include "tests/sources/test_server.h"

namespace vestrel {
namespace {

using test::Request;
using test::Response;
using test::TestServer;

// Short limits, so that every case ends within seconds.
constexpr int kConnectMs = 1500;
constexpr int kSilenceMs = 1000;
constexpr int kDeadlineMs = 2000;
constexpr std::uint64_t kSizeCap = 256 * 1024;
constexpr qint64 kBoundMs = 10000;  // the test's own bound on one case

struct Ending {
    QString error;      // empty: it did not fail
    bool kept = false;  // something of the answer was kept (a tree, a cache file, a picture)
};

// A path: fetches address (http:// or https://, as the server is) and says how it ended.
struct Path {
    const char* name;
    std::function<Ending(const QString& address)> fetch;
    // The address of the server's root that the path asks for.
    std::function<QString(const TestServer&, const char* scheme)> address;
};

FetchOptions short_limits() {
    FetchOptions o;
    o.connect_timeout_ms = kConnectMs;
    o.silence_timeout_ms = kSilenceMs;
    o.deadline_ms = kDeadlineMs;
    o.size_cap = kSizeCap;
    return o;
}

Ending fetch_source(const QString& address) {
    const test::Outcome out = test::run_fetch(Source::parse(address), short_limits(), int(kBoundMs));
    return {out.timed_out ? QString("(no end)") : out.error, bool(out.tree)};
}

Ending fetch_guide(const QString& address) {
    QTemporaryDir cache;
    GuideLoadOptions o;
    o.cache_dir = cache.path();
    o.cache_hours = 0;
    o.read.size_cap = kSizeCap;
    o.connect_timeout_ms = kConnectMs;
    o.silence_timeout_ms = kSilenceMs;
    o.deadline_ms = kDeadlineMs;
    Ending e;
    try {
        load_guide_blocking(address, o);
    } catch (const GuideError& error) {
        e.error = QString::fromUtf8(error.what());
    }
    e.kept = !QDir(cache.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
    return e;
}

Ending fetch_logo(const QString& address) {
    LogoCache cache;
    cache.set_deadline_ms(kDeadlineMs);
    cache.get(address);
    QEventLoop loop;
    QObject::connect(&cache, &LogoCache::logo_ready, &loop, &QEventLoop::quit);
    QTimer::singleShot(int(kBoundMs), &loop, &QEventLoop::quit);
    if (cache.state(address) == LogoCache::State::Loading || cache.state(address) == LogoCache::State::Queued)
        loop.exec();
    Ending e;
    // A picture has no message; its failure is its state.
    if (cache.state(address) == LogoCache::State::Failed) e.error = "failed";
    else e.error = cache.state(address) == LogoCache::State::Ready ? QString() : QString("(no end)");
    e.kept = cache.get(address) != nullptr;
    return e;
}

QString plain(const TestServer& s, const char* scheme) { return s.url("/list", scheme); }
QString xtream(const TestServer& s, const char* scheme) {
    return QString("xtream+") + scheme + "://me:pw@127.0.0.1:" + QString::number(s.port());
}

const Path kPaths[] = {
    {"playlist by address", fetch_source, plain},
    {"Xtream account", fetch_source, xtream},
    {"guide", fetch_guide, plain},
    {"logo", fetch_logo, [](const TestServer& s, const char* scheme) { return s.url("/logo", scheme); }},
};

struct Case {
    const char* name;
    std::function<Response(const Request&)> answer;
    // What each path's error holds (in kPaths' order); the logo's is "failed".
    const char* message[4];
    bool tls = false;
};

const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");

TEST(HostileServer, EveryPathEndsClearlyInTimeKeepingNothing) {
    std::optional<test::TestCertificate> cert;
    QTemporaryDir cert_dir;
    if (QSslSocket::supportsSsl()) cert = test::make_certificate(cert_dir);

    const QByteArray m3u_line = "#EXTINF:-1,Drip\nhttp://127.0.0.1/x\n";
    const std::vector<Case> cases = {
        {"a slow drip that never stops",
         [&](const Request&) { return Response::endless_body(m3u_line, 100, 1); },
         {"the download took longer than 2 s", "the download took longer than 2 s", "the download took longer than 2 s",
          "failed"}},
        {"an endless body",
         [&](const Request&) { return Response::endless_body(QByteArray(64 * 1024, ' ') + m3u_line); },
         {"bigger than the size limit of 256 KiB", "bigger than the size limit of 256 KiB",
          "bigger than the size limit of 256 KiB", "failed"}},
        {"endless redirects",
         [](const Request& r) {
             return Response::redirect("/hop" + QByteArray::number(r.path().size()) + r.path().toUtf8());
         },
         {"redirected more than 10 times", "redirected more than 10 times", "redirected more than 10 times", "failed"}},
        {"huge headers",
         [&](const Request&) {
             Response r = Response::ok("#EXTM3U\n" + m3u_line);
             r.header_bytes = 4 << 20;
             return r;
         },
         // Headers that never end are timed like no answer at all.
         {"no answer from 127.0.0.1:", "no answer from 127.0.0.1:", "no answer from 127.0.0.1:", "failed"}},
        {"a certificate nobody trusts",
         [&](const Request&) { return Response::ok("#EXTM3U\n" + m3u_line); },
         {"self-signed", "self-signed", "self-signed", "failed"},
         true},
        {"the wrong type of answer",
         [&](const Request& r) {
             // A picture where text is asked for, a page where a picture is.
             return r.path() == "/logo" ? Response::ok("<html><body>Not a logo</body></html>", "text/html")
                                        : Response::ok(kPng, "image/png");
         },
         {"text that is not a playlist", "is not JSON", "not well-formed XML", "failed"}},
    };
    for (const Case& c : cases) {
        if (c.tls && !cert) {
            ADD_FAILURE() << "no TLS back end or no openssl: the certificate case cannot run";
            continue;
        }
        for (std::size_t p = 0; p < std::size(kPaths); ++p) {
            const Path& path = kPaths[p];
            SCOPED_TRACE(std::string(c.name) + " / " + path.name);
            std::optional<TestServer> server;
            if (c.tls) server.emplace(c.answer, test::tls_with(*cert));
            else server.emplace(c.answer);
            ASSERT_TRUE(server->listening());
            const QString address = path.address(*server, c.tls ? "https" : "http");
            QElapsedTimer clock;
            clock.start();
            const Ending e = path.fetch(address);
            const qint64 took = clock.elapsed();
            EXPECT_LT(took, 8000);
            EXPECT_FALSE(e.kept);
            EXPECT_FALSE(e.error.isEmpty());
            EXPECT_NE(e.error, "(no end)");
            EXPECT_NE(e.error.indexOf(QString::fromUtf8(c.message[p])), -1) << e.error.toStdString();
            std::printf("%-30s %-20s %5lld ms  %s\n", c.name, path.name, static_cast<long long>(took),
                        e.error.toStdString().c_str());
        }
    }
}

}  // namespace
}  // namespace vestrel

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // the logos are decoded into pixmaps
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
