// SPDX-License-Identifier: GPL-3.0-or-later
// Loading guides from files and from a server on 127.0.0.1: the cache and
// its freshness, errors named, matching and coverage, and vestrel-tool guide.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "app/guides/guide_load.h"
#include "app/guides/guide_match.h"
#include "app/settings/config_manager.h"
#include "tests/guides/guide_test_support.h"
#include "tests/sources/test_server.h"

namespace vestrel {
namespace {

using test::file_bytes;
using test::guide_fixture;
using test::Response;
using test::TestServer;

constexpr std::int64_t kDay = 1711843200;  // 2024-03-31T00:00:00Z

std::string load_error(const QString& location, const GuideLoadOptions& o) {
    try {
        load_guide_blocking(location, o);
    } catch (const GuideError& e) {
        return e.what();
    }
    return "loaded";
}

TEST(GuideLoad, AnAddressIsDownloadedOnceWhileTheCacheIsFresh) {
    QTemporaryDir cache;
    const QByteArray gz = QByteArray::fromStdString(file_bytes(guide_fixture("guide.xml.gz")));
    TestServer server([&](const test::Request& r) {
        if (r.path() == "/moved") return Response::redirect("/epg.xml.gz");
        if (r.path() == "/epg.xml.gz") {
            Response a = Response::ok(gz, "application/octet-stream");
            a.chunk_bytes = 100;  // arrives in pieces
            return a;
        }
        return Response::error(404, "Not Found");
    });
    ASSERT_TRUE(server.listening());
    GuideLoadOptions o;
    o.cache_dir = cache.path();
    const LoadedGuide first = load_guide_blocking(server.url("/moved"), o);
    EXPECT_FALSE(first.from_cache);
    EXPECT_EQ(first.guide->programmes().size(), 7u);
    EXPECT_EQ(server.requests(), 2);  // the redirect and the guide
    EXPECT_EQ(server.seen().back().header("User-Agent"), "VLC/3.0.18 LibVLC/3.0.18");

    const LoadedGuide again = load_guide_blocking(server.url("/moved"), o);
    EXPECT_TRUE(again.from_cache);
    EXPECT_EQ(again.fetched_at, first.fetched_at);
    EXPECT_EQ(again.guide->programmes().size(), 7u);
    EXPECT_EQ(server.requests(), 2);

    o.cache_hours = 0;  // never used again
    EXPECT_FALSE(load_guide_blocking(server.url("/moved"), o).from_cache);
    EXPECT_EQ(server.requests(), 4);

    // A stale copy's time is its download's: an old one is fetched again.
    const QString cached = GuideLoad::cache_file(cache.path(), server.url("/moved"));
    QFile meta(cached + ".fetched");
    ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
    meta.write(QByteArray::number(QDateTime::currentSecsSinceEpoch() - 13 * 3600) + "\n");
    meta.close();
    o.cache_hours = 12;
    EXPECT_FALSE(load_guide_blocking(server.url("/moved"), o).from_cache);
    EXPECT_EQ(server.requests(), 6);
}

TEST(GuideLoad, ErrorsNameTheGuideAndLeaveNoCache) {
    QTemporaryDir cache;
    const QByteArray entity = QByteArray::fromStdString(file_bytes(guide_fixture("billion_laughs.xml")));
    TestServer server([&](const test::Request& r) {
        if (r.path() == "/bomb.xml") return Response::ok(entity, "text/xml");
        return Response::error(404, "Not Found");
    });
    GuideLoadOptions o;
    o.cache_dir = cache.path();
    EXPECT_EQ(load_error(server.url("/missing.xml"), o),
              ("Cannot load the guide " + server.url("/missing.xml") + ": the server answered HTTP 404 Not Found")
                  .toStdString());
    const std::string bomb = load_error(server.url("/bomb.xml"), o);
    EXPECT_NE(bomb.find("Cannot load the guide " + server.url("/bomb.xml").toStdString() +
                        ": the guide was refused: it declares its own DTD"),
              std::string::npos)
        << bomb;
    EXPECT_TRUE(QDir(cache.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(load_error("/nonexistent/guide.xml", o),
              "Cannot load the guide \"/nonexistent/guide.xml\": no such file");
    EXPECT_EQ(load_error(QString::fromStdString(guide_fixture("cut_off.xml")), o).find("the file is cut off") !=
                  std::string::npos,
              true);
}

TEST(GuideLoad, TheCacheTimeSetting) {
    QTemporaryDir dir;
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    EXPECT_EQ(guide_cache_hours(&config), 12);
    EXPECT_EQ(guide_cache_hours(nullptr), 12);
    for (auto [text, hours] : {std::pair{"48", 48}, {"0", 0}, {" 6 ", 6}, {"-3", 12}, {"soon", 12}}) {
        config.set(ConfigKey::guide_cache_hours, text);
        EXPECT_EQ(guide_cache_hours(&config), hours) << text;
    }
}

TEST(GuideMatch, ExactThenAnyCaseAcrossGuides) {
    GuideSet set;
    set.add(load_guide_blocking(QString::fromStdString(guide_fixture("guide.xml"))));
    struct Case {
        const char* tvg_id;
        const char* matched;
        bool exact;
    } cases[] = {
        {"One.de", "One.de", true},    {"one.DE", "One.de", false},
        {"CAFÉ.FR", "Café.fr", false}, {"Undeclared.it", "Undeclared.it", true},
        {"One", nullptr, true},        {"", nullptr, true},
        {" One.de", nullptr, true},
    };
    for (const Case& c : cases) {
        const GuideMatch m = set.match(c.tvg_id);
        EXPECT_EQ(m ? m.channel->id : "", c.matched ? c.matched : "") << c.tvg_id;
        if (m) {
            EXPECT_EQ(m.exact, c.exact) << c.tvg_id;
        }
    }
    // A second guide: an exact id there wins over another case in the first.
    QTemporaryDir dir;
    QFile second(dir.filePath("second.xml"));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("<tv><channel id=\"one.de\"><display-name>Lower</display-name></channel></tv>");
    second.close();
    set.add(load_guide_blocking(second.fileName()));
    const GuideMatch m = set.match("one.de");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.exact);
    EXPECT_EQ(m.channel->display_names.front(), "Lower");
}

QString run_tool(const QStringList& args, int* status) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "Europe/Berlin");
    p.setProcessEnvironment(env);
    p.start(VESTREL_TOOL, args);
    p.waitForFinished(30000);
    *status = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

TEST(GuideTool, ChannelsProgrammesAndCoverage) {
    const QString playlist = QString::fromStdString(guide_fixture("playlist.m3u"));
    int status = -1;
    // The header's guide (a file beside the playlist, gzip) when none is given.
    const QString out = run_tool({"guide", playlist, "--at", "2024-03-31T01:00Z"}, &status);
    EXPECT_EQ(status, 0) << out.toStdString();
    EXPECT_EQ(out.toStdString(),
              "Café\tCafé.fr (Café TV)\tnothing on\n"
              "Germany / Das Erste HD\tOne.de (Das Erste)\t03:00-04:00 Sommerzeit\n"
              "UK / BBC Two\tTwo.uk (BBC Two) [other letter case]\t01:30-03:30 News\n"
              "UK / Nowhere\tnone (tvg-id Missing.xx)\n"
              "UK / No id\tnone (no tvg-id)\n"
              "coverage: 3 of 5 channels have a guide (60.0%); 1 without a tvg-id; at 2024-03-31 03:00 +0200\n");
    // Given guides, in the local form of the time; the same titles.
    const QString at_midnight =
        run_tool({"guide", playlist, QString::fromStdString(guide_fixture("guide.xml.xz")), "--at", "2024-03-31 01:15"},
                 &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(at_midnight.contains("One.de (Das Erste)\t00:00-03:00 Nachtkonzert")) << at_midnight.toStdString();
    EXPECT_TRUE(at_midnight.contains("Two.uk (BBC Two) [other letter case]\t00:30-01:30 Late Film"));

    const QString json = run_tool({"guide", playlist, "--json", "--at", "20240331010000 +0000"}, &status);
    EXPECT_EQ(status, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(o["coverage"].toObject()["matched"].toInt(), 3);
    EXPECT_EQ(o["coverage"].toObject()["no_guide"].toInt(), 2);
    const QJsonArray rows = o["channels"].toArray();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[1].toObject()["now"].toObject()["title"].toString(), "Sommerzeit");
    EXPECT_EQ(rows[1].toObject()["now"].toObject()["start_local"].toString(), "2024-03-31 03:00 +0200");
    EXPECT_EQ(rows[2].toObject()["next"].toObject()["title"].toString(), "Repeat");
    EXPECT_TRUE(rows[3].toObject()["guide_channel"].isNull());

    struct Bad {
        QStringList args;
        int status;
        const char* says;
    } bad[] = {
        {{"guide"}, 2, "guide needs a PLAYLIST"},
        {{"guide", playlist, "--at", "soon"}, 2, "cannot read the time \"soon\""},
        {{"guide", playlist, QString::fromStdString(guide_fixture("entity.xml"))}, 1, "declares its own DTD"},
        {{"guide", QString::fromStdString(guide_fixture("guide.xml")), "x"}, 1, ""},
    };
    for (const Bad& b : bad) {
        const QString text = run_tool(b.args, &status);
        EXPECT_EQ(status, b.status) << text.toStdString();
        EXPECT_TRUE(text.contains(b.says)) << text.toStdString();
    }
}

}  // namespace
}  // namespace vestrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
