// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching playlists from http(s) addresses, against servers the tests start
// on 127.0.0.1 (tests/sources/test_server.h).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <string>
#include <vector>

#include "app/document/emw_file_utils.h"
#include "app/sources/source_fetch.h"
#include "tests/sources/fetch_support.h"
#include "tests/sources/test_server.h"

using namespace vestrel;
using vestrel::test::make_certificate;
using vestrel::test::Outcome;
using vestrel::test::Request;
using vestrel::test::Response;
using vestrel::test::run_fetch;
using vestrel::test::TestCertificate;
using vestrel::test::TestServer;

namespace {

// Two channels in nested groups: News at the top, and Football inside Sport, since the slash
// splits a group title. The tool test counts on this (3 groups, 2 levels) and expects its
// converted file to equal this text byte for byte, so an edit here must keep to the form the M3U
// writer produces. The text is 216 bytes long; the slow-server tests take their timing from that
// length.
const QByteArray kPlaylist =
    "#EXTM3U x-tvg-url=\"http://epg.example/a.xml\"\n"
    "#EXTINF:-1 tvg-id=\"a.tv\" group-title=\"News\",A TV\n"
    "http://stream.example/a\n"
    "#EXTINF:-1 group-title=\"Sport/Football\",B TV\n"
    "#EXTVLCOPT:http-user-agent=x\n"
    "http://stream.example/b\n";

// Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
// wrapper. The zeroed z_stream selects zlib's default allocators.
QByteArray gzip(const QByteArray& in) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the worst case for this stream's settings, so a single deflate call with
    // Z_FINISH has room for all of the output; the array is then cut to total_out.
    QByteArray out(int(deflateBound(&z, uLong(in.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// Many channels, so that a body comes in many pieces.
QByteArray many_channels(int n) {
    // Line ends are mixed on purpose: odd channels end their #EXTINF line with CRLF, even ones
    // with LF. The non-ASCII letters take two bytes each in UTF-8, so a cut between pieces can
    // fall inside a character. Group titles go round from G0 to G6. From 1000 channels on, one
    // channel takes about 96 bytes.
    QByteArray t = "#EXTM3U\r\n";
    for (int i = 0; i < n; ++i)
        t += "#EXTINF:-1 tvg-id=\"id" + QByteArray::number(i) + "\" group-title=\"G" + QByteArray::number(i % 7) +
             "\",Channel ünï " + QByteArray::number(i) + (i % 2 ? "\r\n" : "\n") + "http://example.net/live/" +
             QByteArray::number(i) + ".ts\n";
    return t;
}

// Trees are compared as JSON text, so a failed EXPECT_EQ prints both sides readably.
std::string json_of(const MapRef& tree) { return to_json_text(Value(tree)); }

// The tree of the same bytes read as a file.
MapRef tree_of_file(const QByteArray& bytes, const FileOptions& options = {}) {
    // The directory and its file are deleted on return, once load_file has built the tree. The
    // file is closed before that because QFile buffers its writes.
    QTemporaryDir dir;
    const QString path = dir.filePath("same.m3u");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    return load_file(path.toStdString(), false, options);
}

// The tree of the address without what it remembers of it.
MapRef without_source(MapRef tree) {
    // The key is erased from a deep copy because the caller goes on using its tree: the body test
    // reads kSourceKey from the same tree right after this comparison.
    MapRef copy = Value(tree).deep_copy().map_ref();
    copy->erase(kSourceKey);
    return copy;
}

// A file that cannot be opened gives an empty array, not an error. Callers reading fixtures have
// to check for that, as the save test does.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The fixture holds nothing: each test starts its own servers, so no requests or ports carry over
// from one test to another.
class HttpFetch : public ::testing::Test {};

// --- Bodies that are playlists ----------------------------------------------

struct BodyCase {
    const char* label;
    // Empty when there is no M3U text to compare with, as in the JSON case; the test then looks
    // into the tree directly.
    QByteArray text;  // the playlist's text
    std::function<Response(const QByteArray&)> response;
};

// Plain, gzip by header, gzip by its magic bytes alone (a .gz list),
// chunked, dripped in small pieces, ended by closing the connection: each
// gives the tree of the same text read as a file.
TEST_F(HttpFetch, EveryFormOfTheBodyGivesTheFilesTree) {
    // About 283 KB, enough to arrive in many pieces however the server cuts it.
    const QByteArray many = many_channels(3000);
    // A gzip file may hold several members one after another, and its content is theirs joined. In
    // the two-member case the reader must therefore go on after the first member's end, and it
    // meets a second #EXTM3U line in the middle of the text. The expected tree comes from the two
    // texts joined in the same way.
    const std::vector<BodyCase> cases = {
        {"plain", kPlaylist, [](const QByteArray& t) { return Response::ok(t); }},
        {"gzip by Content-Encoding", kPlaylist,
         [](const QByteArray& t) { return Response::ok(gzip(t)).header("Content-Encoding", "gzip"); }},
        {"gzip by magic bytes", kPlaylist,
         [](const QByteArray& t) { return Response::ok(gzip(t), "application/octet-stream"); }},
        {"gzip by magic bytes, two members", kPlaylist + many,
         [&](const QByteArray&) { return Response::ok(gzip(kPlaylist) + gzip(many), "application/gzip"); }},
        {"gzip by magic bytes, many, chunked", many,
         [](const QByteArray& t) {
             Response r = Response::ok(gzip(t), "application/gzip");
             r.chunked = true;
             // The cuts fall inside the compressed stream, so unzipping has to carry its state
             // from one piece to the next.
             r.chunk_bytes = 1000;
             return r;
         }},
        {"chunked in odd pieces", many,
         [](const QByteArray& t) {
             Response r = Response::ok(t);
             r.chunked = true;
             // The size matches no line length, so pieces end in the middle of lines and the
             // reader must join the halves.
             r.chunk_bytes = 4093;
             return r;
         }},
        {"dripped", kPlaylist,
         [](const QByteArray& t) {
             Response r = Response::ok(t);
             // 216 bytes in steps of 7 make 31 pieces, and the first one is exactly "#EXTM3U".
             // What kind of answer this is has to be decided from very little text, or later.
             r.chunk_bytes = 7;
             r.pause_ms = 2;
             return r;
         }},
        {"no length, ended by closing", many,
         [](const QByteArray& t) {
             Response r = Response::ok(t, "text/plain");
             // Without a length or chunks, the closed connection is the only sign that the body is
             // complete, so here it must count as success.
             r.content_length = false;
             r.chunk_bytes = 65536;
             return r;
         }},
        {"wrong content type, still M3U", kPlaylist,
         [](const QByteArray& t) { return Response::ok(t, "text/html; charset=utf-8"); }},
        {"JSON", QByteArray(),
         [](const QByteArray&) {
             return Response::ok("{\"News\": {\"_channels\": [{\"name\": \"A\", \"url\": \"http://a\"}]}}",
                                 "application/json");
         }},
    };
    // The reader's own pieces, and small ones that cut the text in front of
    // nearly every channel, read on threads while the rest arrives.
    FetchOptions small_pieces;
    small_pieces.pieces = M3uFeedPieces{3, 1000};
    for (const BodyCase& c : cases)
        for (const FetchOptions& options : {FetchOptions{}, small_pieces}) {
            SCOPED_TRACE(std::string(c.label) + (options.pieces.piece_bytes ? ", small pieces" : ""));
            // A new server for each run. Its port is part of the address, so the remembered source
            // is compared with this server's own url.
            TestServer server([&](const Request&) { return c.response(c.text); });
            ASSERT_TRUE(server.listening());
            const Outcome out = run_fetch(server.url("/get.php?username=u&password=secret&type=m3u_plus"), options);
            ASSERT_TRUE(out.tree) << out.error.toStdString();
            // run_fetch handles pending events once more after its loop ends, so a second ending
            // signal would be counted here.
            EXPECT_EQ(out.ends, 1);
            if (!c.text.isEmpty()) EXPECT_EQ(json_of(without_source(out.tree)), json_of(tree_of_file(c.text)));
            else EXPECT_EQ(out.tree->get("News").map()->get("_channels").list()->size(), 1u);
            // The remembered address keeps the user name and the other parameters but loses the
            // password's value: "password=secret" becomes "password=". The tree can be saved to a
            // file, so the secret must not be in it.
            EXPECT_EQ(out.tree->get(kSourceKey).str(),
                      server.url("/get.php?username=u&password=&type=m3u_plus").toStdString());
        }
}

// The default User-Agent is a player's; a source's own is sent instead.
TEST_F(HttpFetch, SendsTheSourcesUserAgent) {
    TestServer server([](const Request&) { return Response::ok(kPlaylist); });
    // The agent belongs to the Source, not to FetchOptions. The same Source is fetched twice, and
    // last() is the request of the fetch just made.
    Source s = Source::parse(server.url("/a.m3u"));
    ASSERT_TRUE(run_fetch(s).tree);
    EXPECT_EQ(server.seen().last().header("User-Agent"), QByteArray(kDefaultUserAgent));
    s.set_user_agent("TiviMate/4.7.0");
    ASSERT_TRUE(run_fetch(s).tree);
    EXPECT_EQ(server.seen().last().header("User-Agent"), "TiviMate/4.7.0");
}

// Byte for byte: the address's tree saved as M3U (both forms) is the file's
// saved, and as JSON too once the remembered source is left out; the text is
// read in small pieces, cut wherever a channel may start.
TEST_F(HttpFetch, SavesLikeTheSameBytesReadAsAFile) {
    std::vector<QByteArray> texts = {kPlaylist, many_channels(500)};
    // The fixtures' directory comes from the environment. If the variable is unset, the files are
    // not found, their texts are empty, and the assertion in the loop stops the test instead of
    // comparing nothing with nothing.
    for (const char* name : {"lossless.m3u", "kept_lines.m3u", "edge_cases.m3u"})
        texts.push_back(file_bytes(qEnvironmentVariable("VESTREL_FIXTURES") + "/document/" + name));
    QTemporaryDir dir;
    for (const QByteArray& text : texts) {
        ASSERT_FALSE(text.isEmpty());
        TestServer server([&](const Request&) {
            Response r = Response::ok(text);
            r.chunked = true;
            r.chunk_bytes = 333;
            return r;
        });
        for (const FileOptions& options : {FileOptions{}, FileOptions{false}}) {
            FetchOptions fo;
            fo.file_options = options;
            fo.pieces = M3uFeedPieces{3, 500};  // read in many pieces on threads
            const Outcome out = run_fetch(Source::parse(server.url("/list.m3u")), fo);
            ASSERT_TRUE(out.tree) << out.error.toStdString();
            const MapRef file_tree = tree_of_file(text, options);
            // Saves a tree under the given name and returns the bytes written. The directory
            // serves all rounds, so each call replaces the file of that name from the round
            // before.
            const auto saved = [&](const Value& root, const char* name, bool json) {
                const std::string path = dir.filePath(name).toStdString();
                if (json) save_json(root, path);
                else save_m3u_with(root, path, options);
                return file_bytes(QString::fromStdString(path));
            };
            // The address's tree is saved here with its source still in it, so equal bytes also
            // show that the source does not leak into the M3U.
            EXPECT_EQ(saved(Value(out.tree), "a.m3u", false), saved(Value(file_tree), "f.m3u", false));
            EXPECT_EQ(saved(Value(without_source(out.tree)), "a.json", true), saved(Value(file_tree), "f.json", true));
            // The JSON keeps the source; reading it back gives the same tree.
            const QByteArray json = saved(Value(out.tree), "s.json", true);
            EXPECT_TRUE(json.contains("\"_source\": \"" + server.base() + "/list.m3u\""))
                << json.right(200).toStdString();
            // This reads the s.json that the call to saved just above has written, so it has to
            // come after it.
            EXPECT_TRUE(Value(load_file(dir.filePath("s.json").toStdString(), false)) == Value(out.tree));
        }
    }
}

// --- Redirects and authentication ---------------------------------------------

TEST_F(HttpFetch, RedirectsAreFollowedUpToTenAndLoopsEnd) {
    TestServer server([](const Request& r) {
        const QString p = r.path();
        if (p == "/list.m3u") return Response::ok(kPlaylist);
        if (p.startsWith("/hop/")) {
            // The number after "/hop/" counts down, and /hop/0 leads to the list. So /hop/9 takes
            // nine redirects to reach /hop/0 and a tenth to the list, just within the limit, while
            // /hop/10 needs eleven.
            const int n = p.mid(5).toInt();
            return n == 0 ? Response::redirect("/list.m3u", 301)
                          : Response::redirect("/hop/" + QByteArray::number(n - 1), 307);
        }
        // The loop goes through two addresses, so comparing an address with only the one before it
        // would not find it. The test expects the loop's own message, not the one about too many
        // redirects.
        if (p == "/loop") return Response::redirect("/loop2");
        if (p == "/loop2") return Response::redirect("/loop");
        return Response::error(404, "Not Found");
    });
    const Outcome chain = run_fetch(server.url("/hop/9"));  // ten redirects
    ASSERT_TRUE(chain.tree) << chain.error.toStdString();
    // The address the user gave is what the playlist remembers.
    EXPECT_EQ(chain.tree->get(kSourceKey).str(), server.url("/hop/9").toStdString());
    const Outcome too_many = run_fetch(server.url("/hop/10"));
    EXPECT_FALSE(too_many.tree);
    EXPECT_NE(too_many.error.indexOf("redirected more than 10 times"), -1) << too_many.error.toStdString();
    const Outcome loop = run_fetch(server.url("/loop"));
    EXPECT_NE(loop.error.indexOf("redirect loop"), -1) << loop.error.toStdString();
}

TEST_F(HttpFetch, BasicAuthenticationFromTheAddress) {
    TestServer server([](const Request& r) {
        if (r.header("Authorization") == "Basic " + QByteArray("user:p@ss w").toBase64())
            return Response::ok(kPlaylist);
        Response denied = Response::error(401, "Unauthorized");
        // A 401 answer names the way to log in with this header; it is the challenge that the
        // second request answers.
        denied.header("WWW-Authenticate", "Basic realm=\"iptv\"");
        return denied;
    });
    const QString base = server.url("");
    const QString good = base.left(7) + "user:p%40ss%20w@" + base.mid(7) + "/list.m3u";
    const Outcome ok = run_fetch(good);
    ASSERT_TRUE(ok.tree) << ok.error.toStdString();
    EXPECT_EQ(server.seen().first().header("Authorization"), QByteArray());  // asked first, then answered
    // Here the password goes together with its colon, and the user name stays.
    EXPECT_EQ(ok.tree->get(kSourceKey).str(), (base.left(7) + "user@" + base.mid(7) + "/list.m3u").toStdString());

    const Outcome wrong = run_fetch(base.left(7) + "user:nope@" + base.mid(7) + "/list.m3u");
    EXPECT_FALSE(wrong.tree);
    EXPECT_NE(wrong.error.indexOf("refused the user name and password (HTTP 401)"), -1) << wrong.error.toStdString();
    EXPECT_EQ(wrong.error.indexOf("nope"), -1) << "the password shows: " << wrong.error.toStdString();
    EXPECT_NE(wrong.error.indexOf("user:***@"), -1) << wrong.error.toStdString();

    const Outcome none = run_fetch(base + "/list.m3u");
    EXPECT_NE(none.error.indexOf("asks for a user name and password"), -1) << none.error.toStdString();
}

// --- Answers that are no playlist, and failures ---------------------------------

struct FailureCase {
    const char* label;
    std::function<Response()> response;
    const char* message;  // part of the error
    FetchOptions options = {};
};

TEST_F(HttpFetch, FailuresNameWhatHappened) {
    FetchOptions small_cap;
    small_cap.size_cap = 1000;
    FetchOptions quick;
    // 300 ms lets the silent cases end quickly, and it is the "0.3 s" that the message must show.
    quick.silence_timeout_ms = 300;
    quick.connect_timeout_ms = 300;
    const QByteArray big = many_channels(100);
    const std::vector<FailureCase> cases = {
        {"an HTML page",
         [] { return Response::ok("<!DOCTYPE html><html><head><title>Login</title></head></html>", "text/html"); },
         "the server answered with an HTML page (HTTP 200, text/html) instead of a playlist"},
        {"an HTML page without its type",
         [] { return Response::ok("\n  <html><body>Service suspended</body></html>", ""); },
         "an HTML page (HTTP 200, no content type)"},
        {"an empty answer", [] { return Response::ok(""); }, "an empty answer (HTTP 200"},
        {"other text", [] { return Response::ok("Invalid username or password\n", "text/plain"); },
         "text that is not a playlist, starting \"Invalid username or password\""},
        {"a 404", [] { return Response::error(404, "Not Found"); }, "the server answered HTTP 404 Not Found"},
        {"a 503", [] { return Response::error(503, "Service Unavailable"); }, "HTTP 503 Service Unavailable"},
        {"damaged gzip", [] { return Response::ok(gzip(kPlaylist).left(30)); }, "gzip"},
        {"past the cap, with its length", [&] { return Response::ok(big); }, "more than the size limit of 1000 bytes",
         small_cap},
        {"past the cap, chunked",
         [&] {
             Response r = Response::ok(big);
             // Chunked, the answer announces no total, so the cap has to be applied to the bytes
             // as they come: the fourth chunk of 300 passes 1000.
             r.chunked = true;
             r.chunk_bytes = 300;
             return r;
         },
         "bigger than the size limit of 1000 bytes", small_cap},
        {"past the cap once unzipped", [&] { return Response::ok(gzip(big)); },
         "bigger than the size limit of 1000 bytes", small_cap},
        {"a slow drip that stops",
         [] {
             Response r = Response::ok(kPlaylist);
             r.chunk_bytes = 10;
             r.pause_ms = 20;
             // Six pieces of 10 bytes arrive with pauses far below the 300 ms limit, then nothing
             // more. The error must report those 60 bytes.
             r.silent_after = 60;
             return r;
         },
         "the server stopped sending for 0.3 s (after 60 bytes)", quick},
        {"no answer at all",
         [] {
             Response r;
             r.never_answer = true;
             return r;
         },
         "no answer from 127.0.0.1:", quick},
        {"invalid UTF-8", [] { return Response::ok("#EXTM3U\n#EXTINF:-1,A\nhttp://\xff\n"); },
         ": the answer is not valid UTF-8: byte 0xff at offset 28 (line 3)"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        TestServer server([&](const Request&) { return c.response(); });
        const QString address = server.url("/get.php?username=u&password=s3cr3t&type=m3u_plus");
        const Outcome out = run_fetch(Source::parse(address), c.options, 10000);
        EXPECT_FALSE(out.timed_out);
        EXPECT_FALSE(out.tree);
        EXPECT_EQ(out.ends, 1);
        EXPECT_NE(out.error.indexOf(c.message), -1) << out.error.toStdString();
        // Messages show the password as ***, unlike the remembered source, where its value is
        // empty. The check after this one makes sure that it does not appear later in the message
        // either, for instance in a quoted address.
        EXPECT_TRUE(
            out.error.startsWith("Cannot open " + server.url("/get.php?username=u&password=***&type=m3u_plus") + ": "))
            << out.error.toStdString();
        EXPECT_EQ(out.error.indexOf("s3cr3t"), -1);
    }
}

// A slow list that keeps coming is no time-out: the silence is timed, not the
// whole download.
TEST_F(HttpFetch, ASlowButSteadyDownloadIsNoTimeout) {
    TestServer server([](const Request&) {
        Response r = Response::ok(kPlaylist);
        r.chunk_bytes = 8;
        // 216 bytes in steps of 8 make 27 pieces, over a second in all. That is well past the 400
        // ms silence limit, while each single pause is a tenth of it.
        r.pause_ms = 40;  // about 1.2 s in all
        return r;
    });
    FetchOptions o;
    o.silence_timeout_ms = 400;
    const Outcome out = run_fetch(Source::parse(server.url("/a.m3u")), o);
    ASSERT_TRUE(out.tree) << out.error.toStdString();
    EXPECT_GT(out.progress_reports, 1);
    EXPECT_EQ(out.last_bytes, kPlaylist.size());
}

TEST_F(HttpFetch, ARefusedConnectionSaysSo) {
    quint16 port;
    {
        // The server lives only for this block. Its port was free a moment ago and nobody listens
        // on it afterwards, so connecting is refused.
        TestServer gone([](const Request&) { return Response::ok(""); });
        port = gone.port();
    }
    const Outcome out = run_fetch("http://127.0.0.1:" + QString::number(port) + "/a.m3u");
    EXPECT_EQ(out.error.toStdString(), "Cannot open http://127.0.0.1:" + std::to_string(port) +
                                           "/a.m3u: cannot connect to 127.0.0.1:" + std::to_string(port) +
                                           ": connection refused");
}

// --- Progress and cancel -------------------------------------------------------

TEST_F(HttpFetch, ProgressCountsTheBytesOfAKnownTotal) {
    const QByteArray many = many_channels(20000);
    TestServer server([&](const Request&) {
        Response r = Response::ok(many);
        r.chunk_bytes = 64 << 10;
        // About 1.9 MB in 30 pieces takes nearly half a second, which leaves time for more than
        // one progress report.
        r.pause_ms = 15;
        return r;
    });
    const Outcome out = run_fetch(server.url("/a.m3u"));
    ASSERT_TRUE(out.tree) << out.error.toStdString();
    EXPECT_GT(out.progress_reports, 1);
    EXPECT_EQ(out.last_bytes, many.size());
    // run_fetch starts last_total at -2, so a match means that the length was really reported.
    EXPECT_EQ(out.last_total, many.size());
    EXPECT_GT(out.last_rate, 0.0);
}

TEST_F(HttpFetch, CancelInTheMiddleEndsWithCancelledOnly) {
    const QByteArray many = many_channels(20000);
    TestServer server([&](const Request&) {
        Response r = Response::ok(many);
        r.chunk_bytes = 16 << 10;
        r.pause_ms = 30;  // several seconds in all
        return r;
    });
    QElapsedTimer clock;
    clock.start();
    bool asked = false;
    const Outcome out =
        run_fetch(Source::parse(server.url("/a.m3u")), {}, 10000, [&](SourceFetch& f, const Outcome& o) {
            // run_fetch updates the outcome before it calls this, so last_bytes is current. The
            // asked flag keeps later reports from cancelling again.
            if (!asked && o.last_bytes > 0) {
                asked = true;
                f.cancel();
            }
        });
    EXPECT_TRUE(asked);
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(out.tree);
    EXPECT_TRUE(out.error.isEmpty());
    EXPECT_EQ(out.ends, 1);
    // Sent in full, the list needs about 119 pieces 30 ms apart, some 3.5 s, so ending within 3 s
    // shows that the download was cut short.
    EXPECT_LT(clock.elapsed(), 3000);
}

// A fetch destroyed while it runs stops, emitting nothing.
TEST_F(HttpFetch, DestroyingARunningFetchStopsIt) {
    TestServer server([](const Request&) {
        Response r = Response::ok(kPlaylist);
        r.chunk_bytes = 4;
        r.pause_ms = 100;
        return r;
    });
    // Declared outside the block because the handlers refer to it and it is read after the fetch
    // is gone.
    int ends = 0;
    {
        SourceFetch fetch(Source::parse(server.url("/a.m3u")));
        QObject::connect(&fetch, &SourceFetch::loaded, [&] { ++ends; });
        QObject::connect(&fetch, &SourceFetch::failed, [&] { ++ends; });
        QObject::connect(&fetch, &SourceFetch::cancelled, [&] { ++ends; });
        fetch.start();
        QEventLoop loop;
        // The whole body would take 54 pieces, over 5 s, so after 250 ms the fetch is still
        // running when the block destroys it.
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Gives anything still queued a chance to arrive, so that a late signal would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 0);
}

// --- TLS --------------------------------------------------------------------

TEST_F(HttpFetch, TlsErrorsAreShownAndNeverIgnored) {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "Qt has no TLS back end here";
    QTemporaryDir dir;
    const std::optional<TestCertificate> cert = make_certificate(dir);
    if (!cert) GTEST_SKIP() << "openssl is not available to make a test certificate";
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert->certificate);
    tls.setPrivateKey(cert->key);
    // The target of the redirect from https to http. It counts its requests, so the test can show
    // that the refusal came before any contact.
    TestServer plain([](const Request&) { return Response::ok(kPlaylist); });
    TestServer secure(
        [&](const Request& r) {
            if (r.path() == "/down") return Response::redirect(plain.base() + "/a.m3u");
            return Response::ok(kPlaylist);
        },
        tls);
    ASSERT_TRUE(secure.listening());

    const Outcome untrusted = run_fetch(secure.url("/a.m3u", "https"));
    EXPECT_FALSE(untrusted.tree);
    EXPECT_NE(untrusted.error.indexOf("the secure connection to 127.0.0.1:"), -1) << untrusted.error.toStdString();
    EXPECT_NE(untrusted.error.indexOf("self-signed", 0, Qt::CaseInsensitive), -1) << untrusted.error.toStdString();

    // Trusted (as a private CA would be), the same server gives the list,
    // and its redirect to http is refused.
    FetchOptions trusted;
    // A self-signed certificate is its own issuer, so adding it as a CA is enough to trust the
    // server. The address and certificate are those of the refused fetch; only the trust differs.
    trusted.extra_ca_certificates = {cert->certificate};
    const Outcome ok = run_fetch(Source::parse(secure.url("/a.m3u", "https")), trusted);
    ASSERT_TRUE(ok.tree) << ok.error.toStdString();
    const Outcome down = run_fetch(Source::parse(secure.url("/down", "https")), trusted);
    EXPECT_FALSE(down.tree);
    EXPECT_NE(down.error.indexOf("redirected the https address to an unencrypted http address"), -1)
        << down.error.toStdString();
    EXPECT_EQ(plain.requests(), 0);
}

// --- vestrel-tool ---------------------------------------------------------------

TEST_F(HttpFetch, ToolConvertsAndCountsAnAddress) {
    TestServer server([](const Request& r) {
        if (r.path() == "/a.m3u") return Response::ok(gzip(kPlaylist));
        return Response::error(404, "Not Found");
    });
    QTemporaryDir dir;
    const QString out = dir.filePath("out.m3u");
    const test::ToolRun convert = test::run_while_serving(VESTREL_TOOL, {"convert", server.url("/a.m3u"), out});
    EXPECT_EQ(convert.exit_code, 0) << convert.err;
    EXPECT_TRUE(convert.err.empty()) << "no progress line off a terminal: " << convert.err;
    // The body was sent gzipped, so this also shows that the tool writes the unzipped text,
    // without the source it was read from.
    EXPECT_EQ(file_bytes(out), kPlaylist);

    const test::ToolRun stats = test::run_while_serving(VESTREL_TOOL, {"stats", server.url("/a.m3u")});
    EXPECT_EQ(stats.exit_code, 0);
    // The three groups are News, Sport and Football; the last lies inside Sport, which makes two
    // levels.
    EXPECT_EQ(stats.out, "channels: 2\ngroups: 3\nlevels: 2\n");

    const QString base = server.url("");
    // The conversion writes to the same out file as the first one, so the check at the end can
    // tell whether a failed fetch touches an existing file. The password must be masked on the
    // tool's error output too.
    const test::ToolRun missing = test::run_while_serving(
        VESTREL_TOOL, {"convert", base.left(7) + "me:hunter2@" + base.mid(7) + "/gone.m3u", out});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "vestrel-tool: Cannot open " + (base.left(7) + "me:***@" + base.mid(7)).toStdString() +
                               "/gone.m3u: the server answered HTTP 404 Not Found\n");
    EXPECT_EQ(file_bytes(out), kPlaylist);  // left as it was
}

}  // namespace

int main(int argc, char** argv) {
    // Event loops and timers need the application object, so it has to exist before the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
