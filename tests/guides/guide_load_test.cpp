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

#include "app/document/emw_file_utils.h"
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

// Gives the error's text, or "loaded" when nothing was thrown, so a load that should have failed
// shows up as a wrong text instead of passing unnoticed. Exceptions other than GuideError go on to
// the test and fail it.
std::string load_error(const QString& location, const GuideLoadOptions& o) {
    try {
        load_guide_blocking(location, o);
    } catch (const GuideError& e) {
        return e.what();
    }
    return "loaded";
}

// The server's request count is the proof here. The address asked for redirects once, so each real
// download adds two requests and a load from the cache adds none: the count goes 2, 2, 4, 6.
TEST(GuideLoad, AnAddressIsDownloadedOnceWhileTheCacheIsFresh) {
    QTemporaryDir cache;
    const QByteArray gz = QByteArray::fromStdString(file_bytes(guide_fixture("guide.xml.gz")));
    // The handler refers to gz, which is declared before the server and so outlives it.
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
    // A folder of its own makes the cache start empty, so the first load has to go to the server.
    o.cache_dir = cache.path();
    const LoadedGuide first = load_guide_blocking(server.url("/moved"), o);
    EXPECT_FALSE(first.from_cache);
    EXPECT_EQ(first.guide->programmes().size(), 7u);
    EXPECT_EQ(server.requests(), 2);  // the redirect and the guide
    // The last request seen is the one after the redirect, so the header has to be sent on the
    // second hop too.
    EXPECT_EQ(server.seen().back().header("User-Agent"), "VLC/3.0.18 LibVLC/3.0.18");

    const LoadedGuide again = load_guide_blocking(server.url("/moved"), o);
    EXPECT_TRUE(again.from_cache);
    // The time belongs to the download, not to the reading: a load from the cache must not make
    // the copy look younger.
    EXPECT_EQ(again.fetched_at, first.fetched_at);
    EXPECT_EQ(again.guide->programmes().size(), 7u);
    EXPECT_EQ(server.requests(), 2);

    o.cache_hours = 0;  // never used again
    EXPECT_FALSE(load_guide_blocking(server.url("/moved"), o).from_cache);
    EXPECT_EQ(server.requests(), 4);

    // A stale copy's time is its download's: an old one is fetched again.
    const QString cached = GuideLoad::cache_file(cache.path(), server.url("/moved"));
    // The download time lies in a file beside the cached guide, as decimal Unix seconds. The cache
    // name is made from the address asked for, /moved, not from the one it redirects to.
    QFile meta(cached + ".fetched");
    ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
    // 13 hours back is one hour past the limit of 12 set below, so the copy counts as stale
    // although its bytes were written a moment ago.
    meta.write(QByteArray::number(QDateTime::currentSecsSinceEpoch() - 13 * 3600) + "\n");
    // Closing writes the buffered text out; the next load must find the changed time on disk.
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
    // Neither the 404 nor the refused guide may leave a file, though the latter arrived with a
    // good answer. A guide therefore has to be accepted before it counts as cached.
    EXPECT_TRUE(QDir(cache.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(load_error("/nonexistent/guide.xml", o),
              "Cannot load the guide \"/nonexistent/guide.xml\": no such file");
    // Only a part of the message is compared, since the whole also names the fixture's path.
    EXPECT_EQ(load_error(QString::fromStdString(guide_fixture("cut_off.xml")), o).find("the file is cut off") !=
                  std::string::npos,
              true);
}

// The default of 12 hours applies without a config, without a value, and for a negative or
// unreadable one. 0 is a valid setting and must not fall back to 12, because it turns the use of
// the cache off.
TEST(GuideLoad, TheCacheTimeSetting) {
    QTemporaryDir dir;
    ConfigManager config(dir.filePath("config.cfg").toStdString());
    EXPECT_EQ(guide_cache_hours(&config), 12);
    EXPECT_EQ(guide_cache_hours(nullptr), 12);
    // The first element spells out std::pair to give the list its type; the others can then be
    // plain braces.
    for (auto [text, hours] : {std::pair{"48", 48}, {"0", 0}, {" 6 ", 6}, {"-3", 12}, {"soon", 12}}) {
        config.set(ConfigKey::guide_cache_hours, text);
        EXPECT_EQ(guide_cache_hours(&config), hours) << text;
    }
}

// Letter case is folded beyond ASCII, as CAFÉ.FR shows, but nothing else is forgiven: "One" is not
// completed to One.de, and a leading space prevents a match.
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
        // No match is compared as an empty id. The exact flag is checked only where something
        // matched, so its value in the other rows has no effect.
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
    // Before the second guide was added this id could only reach One.de by ignoring case. Exact
    // ids must therefore be tried in all guides before any guide is searched without regard to
    // case.
    const GuideMatch m = set.match("one.de");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.exact);
    EXPECT_EQ(m.channel->display_names.front(), "Lower");
}

// Hours become seconds: -1.5 × 3600 = -5400. A decimal comma, outer spaces and an exponent are
// accepted; a unit such as "2h" is not. -24 is still in range and 25 is not. An unreadable text
// gives no value, which differs from a shift of 0.
TEST(GuideMatch, TimeShiftTexts) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"2", 7200}, {"+2", 7200}, {"-1.5", -5400}, {" 0,5 ", 1800}, {"0", 0},       {"-0.25", -900}, {"", {}},
        {"two", {}}, {"2h", {}},   {"25", {}},      {"-24", -86400}, {"1e1", 36000}, {"nan", {}},     {"+", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_tvg_shift(c.text), c.seconds) << c.text;
    // The way back to text puts a plus before positive hours. -0.001 hours is under four seconds
    // and is written as "0", without a minus sign.
    for (auto [hours, text] : {std::pair{1.5, "+1.5"}, {-2.0, "-2"}, {0.0, "0"}, {0.25, "+0.25"}, {-0.001, "0"}})
        EXPECT_EQ(tvg_shift_text(hours), text) << hours;
}

// The fixture playlist: Germany/Das Erste (One.de), UK/BBC Two (two.UK, in
// another letter case), UK/Nowhere (Missing.xx), UK/No id, Café at the top.
Value fixture_playlist() { return Value(load_file(guide_fixture("playlist.m3u"), false)); }

TEST(GuideMatch, CoverageAndTheRowsWithoutAGuide) {
    GuideSet none;
    GuideSet set;
    set.add(load_guide_blocking(QString::fromStdString(guide_fixture("guide.xml"))));
    const Value root = fixture_playlist();
    const GuideCoverage c = guide_coverage(set, root);
    EXPECT_EQ(c.channels, 5u);
    EXPECT_EQ(c.with_id, 4u);
    EXPECT_EQ(c.matched, 3u);
    // Five channels less three matched: this counts both the channel without an id and the one
    // whose id no guide has.
    EXPECT_EQ(c.no_guide(), 2u);
    EXPECT_EQ(guide_coverage(none, root).matched, 0u);

    // The two flag lists follow the rows of the level, 1 marking a row without a guide; a group is
    // marked as soon as one channel in it lacks one. The count is of channels, those inside groups
    // included: at the top one group is marked, yet the count is 2.
    struct Case {
        const GuideSet* guides;
        std::vector<std::string> level;
        std::vector<char> groups, channels;
        std::size_t count;
    } cases[] = {
        // The top: Germany is covered, UK is not wholly; Café has a guide.
        {&set, {}, {0, 1}, {0}, 2},
        {&set, {"UK"}, {}, {0, 1, 1}, 2},
        {&set, {"Germany"}, {}, {0}, 0},
        // Without a guide nothing is covered.
        {&none, {}, {1, 1}, {1}, 5},
    };
    for (const Case& k : cases) {
        Value level = root;
        // Goes down one key at a time. The result of find is used unchecked, so a case may name
        // only groups that the fixture has.
        for (const std::string& key : k.level) level = *level.map()->find(key);
        const NoGuideRows rows = no_guide_rows(*k.guides, level, k.level.empty());
        EXPECT_EQ(rows.groups, k.groups) << k.level.size();
        EXPECT_EQ(rows.channels, k.channels) << k.level.size();
        EXPECT_EQ(rows.count, k.count) << k.level.size();
    }
}

// A positive shift moves the programmes later, so the guide is read at the current time less the
// shift. At 00:15 UTC a shift of -3600 reads it at 01:15, during News, and 1800 reads it at 23:45
// of the day before, during Late Film.
TEST(GuideMatch, ShiftOfTheChannelElseOfTheHeader) {
    GuideSet set;
    set.add(load_guide_blocking(QString::fromStdString(guide_fixture("guide.xml"))));
    MapRef root = Map::make();
    root->set("_m3u_header", Value("#EXTM3U x-tvg-url=\"g.xml\" tvg-shift=\"-1\""));
    EXPECT_EQ(header_shift(Value(root)), -3600);
    EXPECT_EQ(header_shift(fixture_playlist()), 0);
    struct Case {
        Value shift;  // null: none on the channel
        std::int64_t seconds;
        const char* now;  // on Two.uk at 00:15 UTC
    } cases[] = {
        {Value(), -3600, "News"},  // the header's
        {Value("0.5"), 1800, "Late Film"},  {Value("0"), 0, "Late Film"},
        {Value("soon"), -3600, "News"},  // unreadable: the header's
        {Value::real(-0.5), -1800, "News"},
    };
    for (const Case& c : cases) {
        MapRef ch = Map::make();
        ch->set("tvg-id", Value("Two.uk"));
        // A null row leaves the key out altogether, which is the case where the header's shift
        // applies.
        if (!c.shift.is_null()) ch->set("tvg-shift", c.shift);
        EXPECT_EQ(channel_shift(*ch, -3600), c.seconds);
        const ChannelNow on = channel_now(set, *ch, -3600, kDay + 900);
        ASSERT_TRUE(on.now_next.now) << c.seconds;
        EXPECT_EQ(on.now_next.now->title, c.now) << c.seconds;
        EXPECT_EQ(on.now_next.shift, c.seconds);
    }
}

// Country prefixes, picture quality words, accents, spaces and punctuation are dropped. "+1"
// becomes "plus1", so that a channel sent an hour later does not fold to the same key as the
// channel itself. A name that is nothing but a quality word keeps it: "HD" gives "hd", not an
// empty key.
TEST(GuideMatch, NamesFoldedForMatching) {
    struct Case {
        const char* name;
        const char* key;
    } cases[] = {
        {"BBC One", "bbcone"},
        {"UK: BBC One HD", "bbcone"},
        {"DE | Das Erste FHD", "daserste"},
        {"[FR] Télé-Matin", "telematin"},
        {"Sky & Co", "skyandco"},
        {"BBC One +1", "bbconeplus1"},
        {"BBC One + 1 HD", "bbconeplus1"},
        {"HD", "hd"},
        {"ZDF 1080p HEVC", "zdf"},
        {"  ", ""},
        {"Das Erste (Ost)", "dasersteost"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_channel_name(c.name), c.key) << c.name;
}

TEST(GuideMatch, IdsProposedByName) {
    GuideSet set;
    set.add(load_guide_blocking(QString::fromStdString(guide_fixture("guide.xml"))));
    QTemporaryDir dir;
    QFile second(dir.filePath("second.xml"));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    // BBC2.uk carries the same display name as Two.uk in the first guide, which makes "BBC Two"
    // ambiguous. Both ids are then expected, and not in the order in which the guides were added.
    second.write(
        "<tv><channel id=\"BBC2.uk\"><display-name>BBC Two</display-name></channel>"
        "<channel id=\"Kino.de\"><display-name>Kino</display-name></channel></tv>");
    second.close();
    set.add(load_guide_blocking(second.fileName()));
    struct Case {
        const char* name;
        const char* tvg_name;
        std::vector<std::string> ids;  // none: no proposal; several: ambiguous
    } cases[] = {
        {"DE: Das Erste HD", "", {"One.de"}},
        {"ARD One", "", {"One.de"}},
        {"Cafe TV", "", {"Café.fr"}},         // accents left out
        {"Unknown", "Kino HD", {"Kino.de"}},  // the tvg-name
        {"Two", "", {"Two.uk"}},              // the guide's id read as a name
        {"BBC Two", "", {"BBC2.uk", "Two.uk"}},
        {"Nothing like it", "", {}},
        {"", "", {}},
    };
    // Built in the order of the cases, so the index in a proposal is also the row of its case.
    std::vector<std::pair<std::string, std::string>> names;
    for (const Case& c : cases) names.emplace_back(c.name, c.tvg_name);
    const std::vector<IdProposal> got = propose_tvg_ids(set, names);
    // Names without a proposal keep their empty list here, which is what their rows expect.
    std::vector<std::vector<std::string>> by_index(names.size());
    for (const IdProposal& p : got) by_index[p.index] = p.ids;
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(by_index[i], cases[i].ids) << cases[i].name;
}

QString run_tool(const QStringList& args, int* status) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool prints local times, so the zone is fixed; otherwise the expected texts would depend
    // on the machine running the test.
    env.insert("TZ", "Europe/Berlin");
    p.setProcessEnvironment(env);
    p.start(VESTREL_TOOL, args);
    p.waitForFinished(30000);
    *status = p.exitCode();
    // Standard output comes first, then the error output, whichever was written earlier. A test
    // that compares the whole text thus also requires that nothing unexpected was reported as an
    // error.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

TEST(GuideTool, ChannelsProgrammesAndCoverage) {
    const QString playlist = QString::fromStdString(guide_fixture("playlist.m3u"));
    int status = -1;
    // The header's guide (a file beside the playlist, gzip) when none is given.
    const QString out = run_tool({"guide", playlist, "--at", "2024-03-31T01:00Z"}, &status);
    EXPECT_EQ(status, 0) << out.toStdString();
    // 01:00 UTC is the moment Berlin's clocks jump from 02:00 to 03:00. News, shown as
    // 01:30-03:30, therefore lasts one hour: each end is printed with the offset valid at that
    // end.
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
    // 01:15 without a zone is read as Berlin time, still at +0100, so it means 00:15 UTC. That is
    // before the change of clocks, hence the earlier programmes.
    EXPECT_TRUE(at_midnight.contains("One.de (Das Erste)\t00:00-03:00 Nachtkonzert")) << at_midnight.toStdString();
    EXPECT_TRUE(at_midnight.contains("Two.uk (BBC Two) [other letter case]\t00:30-01:30 Late Film"));

    const QString json = run_tool({"guide", playlist, "--json", "--at", "20240331010000 +0000"}, &status);
    EXPECT_EQ(status, 0);
    // A warning mixed into the output would break the parsing and leave an empty object, so the
    // checks below also require pure JSON.
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(o["coverage"].toObject()["matched"].toInt(), 3);
    EXPECT_EQ(o["coverage"].toObject()["no_guide"].toInt(), 2);
    const QJsonArray rows = o["channels"].toArray();
    ASSERT_EQ(rows.size(), 5);
    // The rows stand in the order of the text output: 1 is Das Erste HD, 2 is BBC Two, and 3 is
    // Nowhere, whose id is in no guide. The time is the same instant as in the first run, only
    // written in another form.
    EXPECT_EQ(rows[1].toObject()["now"].toObject()["title"].toString(), "Sommerzeit");
    EXPECT_EQ(rows[1].toObject()["now"].toObject()["start_local"].toString(), "2024-03-31 03:00 +0200");
    EXPECT_EQ(rows[2].toObject()["next"].toObject()["title"].toString(), "Repeat");
    EXPECT_TRUE(rows[3].toObject()["guide_channel"].isNull());

    // Status 2 is for a command line that cannot be understood, 1 for files that cannot be used.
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
    // Qt's event loop and networking need an application object, so it is created before the tests
    // run and lives until they are done.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
