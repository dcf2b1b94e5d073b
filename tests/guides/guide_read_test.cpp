// SPDX-License-Identifier: GPL-3.0-or-later
// Reading XMLTV: times across offsets and a change of summer time, the
// packed forms, what is kept of channels and programmes, and what is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/guides/guide.h"
#include "app/guides/xmltv_reader.h"
#include "app/guides/xmltv_time.h"
#include "tests/guides/guide_test_support.h"

namespace vestrel {
namespace {

using test::file_bytes;
using test::guide_fixture;

// 2024-03-31T00:00:00Z
constexpr std::int64_t kDay = 1711843200;

TEST(XmltvTime, Forms) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> utc;
    } cases[] = {
        {"20240331000000 +0000", kDay},
        {"20240331010000 +0100", kDay},          // Berlin in winter
        {"20240331030000 +0200", kDay + 3600},   // Berlin after the change: one hour later
        {"20240330190000 -0500", kDay},          // across midnight backwards
        {"20240331053000 +0530", kDay},          // half-hour zones
        {"20240331013000 +01:00", kDay + 1800},  // colon in the offset
        {"20240331000000", kDay},                // no offset: UTC
        {"202403310000 +0000", kDay},            // no seconds
        {"20240331", kDay},                      // a date alone
        {"  20240331000000 Z ", kDay},
        {"20240229120000 +0000", 1709208000},    // a leap day
        {"20230229120000 +0000", std::nullopt},  // not a leap year
        {"20241301000000 +0000", std::nullopt},
        {"20240331250000 +0000", std::nullopt},
        {"20240331000000 +2500", std::nullopt},
        {"20240331000000 CET", std::nullopt},
        {"2024-03-31", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_xmltv_time(c.text), c.utc) << c.text;
}

TEST(XmltvTime, UserTimesAndLocalDisplayAcrossSummerTime) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_EQ(parse_user_time("2024-03-31T00:00Z", 0), kDay);
    EXPECT_EQ(parse_user_time("2024-03-31 02:00+02:00", 0), kDay);
    EXPECT_EQ(parse_user_time("20240331010000 +0100", 0), kDay);
    EXPECT_EQ(parse_user_time("now", 42), 42);
    EXPECT_EQ(parse_user_time("2024-03-31T01:30", 0), kDay + 1800);  // local, still winter time
    EXPECT_FALSE(parse_user_time("tomorrow", 0));
    // The hour that is skipped in the night of the change.
    EXPECT_EQ(local_time_text(kDay + 3600 - 1, true), "2024-03-31 01:59 +0100");
    EXPECT_EQ(local_time_text(kDay + 3600, true), "2024-03-31 03:00 +0200");
    EXPECT_EQ(local_clock_text(kDay + 7200), "04:00");
    EXPECT_EQ(utc_iso_text(kDay).left(19), "2024-03-31T00:00:00");
}

void expect_fixture_guide(const Guide& g) {
    ASSERT_EQ(g.channels().size(), 4u);
    const GuideChannel* one = g.find_exact("One.de");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->display_names, (std::vector<std::string>{"Das Erste", "ARD One", "ONE HD"}));
    EXPECT_TRUE(one->declared);
    ASSERT_EQ(one->count, 2u);
    const GuideProgramme& night = g.programmes()[one->first];
    EXPECT_EQ(night.title, "Nachtkonzert");
    EXPECT_EQ(night.description, "Musik bis zur Umstellung & darüber hinaus.");
    EXPECT_EQ(night.start, kDay - 3600);
    EXPECT_EQ(night.stop, kDay + 3600);
    // 03:00 +0200 follows 02:00 +0100 without a gap.
    const GuideProgramme& summer = g.programmes()[one->first + 1];
    EXPECT_EQ(summer.start, night.stop);
    EXPECT_EQ(summer.title, "Sommerzeit");  // the first title of several
    EXPECT_EQ(summer.sub_title, "Folge 1");
    EXPECT_EQ(summer.category, "Info");

    // Sorted by time although the file has them out of order; a missing
    // stop is the next one's start.
    const GuideChannel* two = g.find_exact("Two.uk");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->count, 3u);
    EXPECT_EQ(g.programmes()[two->first].title, "Late Film");
    EXPECT_EQ(g.programmes()[two->first + 1].title, "News");
    EXPECT_EQ(g.programmes()[two->first + 2].title, "Repeat");

    const GuideChannel* undeclared = g.find_exact("Undeclared.it");
    ASSERT_TRUE(undeclared);
    EXPECT_FALSE(undeclared->declared);
    EXPECT_EQ(g.skipped_programmes(), 1u);
}

TEST(XmltvRead, PlainGzipAndXzGiveTheSameGuide) {
    for (const char* name : {"guide.xml", "guide.xml.gz", "guide.xml.xz"}) {
        SCOPED_TRACE(name);
        const Guide g = read_guide_file(guide_fixture(name));
        expect_fixture_guide(g);
        EXPECT_EQ(g.xml_bytes(), file_bytes(guide_fixture("guide.xml")).size());
    }
}

TEST(XmltvRead, FedInPiecesOfEverySize) {
    const std::string gz = file_bytes(guide_fixture("guide.xml.gz"));
    for (std::size_t step : {1u, 2u, 5u, 7u, 100u}) {
        XmltvReader r;
        for (std::size_t at = 0; at < gz.size(); at += step) r.feed(gz.data() + at, std::min(step, gz.size() - at));
        expect_fixture_guide(r.finish());
    }
    // Plain text split inside the first bytes that tell its packing.
    const std::string xml = file_bytes(guide_fixture("guide.xml"));
    XmltvReader plain;
    plain.feed(xml.data(), 3);
    plain.feed(xml.data() + 3, xml.size() - 3);
    expect_fixture_guide(plain.finish());
}

TEST(XmltvRead, NowAndNext) {
    const Guide g = read_guide_file(guide_fixture("guide.xml"));
    const GuideChannel& two = *g.find_exact("Two.uk");
    // shift: the channel's tvg-shift in seconds; what is on at `at` is what
    // the guide has at at - shift.
    struct Case {
        std::int64_t at, shift;
        const char* now;
        const char* next;
    } cases[] = {
        {kDay - 3600, 0, nullptr, "Late Film"},
        {kDay - 1800, 0, "Late Film", "News"},  // its start
        {kDay, 0, "Late Film", "News"},         // across midnight
        {kDay + 1800, 0, "News", "Repeat"},     // the end of one is the start of the next
        {kDay + 5399, 0, "News", "Repeat"},
        {kDay + 86400, 0, nullptr, nullptr},  // after the last
        // Shifted: an hour later, the film still runs after News has begun in the guide.
        {kDay + 2700, 3600, "Late Film", "News"},
        {kDay - 1800, 3600, nullptr, "Late Film"},
        // Half an hour earlier; negative and fractional.
        {kDay, -1800, "News", "Repeat"},
        {kDay - 3600, -1800, "Late Film", "News"},
    };
    for (const Case& c : cases) {
        const NowNext nn = g.now_next(two, c.at, c.shift);
        EXPECT_EQ(nn.now ? nn.now->title : "", c.now ? c.now : "") << c.at - kDay << " " << c.shift;
        EXPECT_EQ(nn.next ? nn.next->title : "", c.next ? c.next : "") << c.at - kDay << " " << c.shift;
        EXPECT_EQ(nn.shift, c.shift);
    }
}

TEST(XmltvRead, ShiftedTimesAcrossTheSummerTimeChange) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const Guide g = read_guide_file(guide_fixture("guide.xml"));
    const GuideChannel& one = *g.find_exact("One.de");
    // Nachtkonzert runs 00:00 +0100 to 03:00 +0200 (23:00-01:00 UTC, the
    // clocks go forward at its end); an hour later: 01:00 +0100 to 04:00 +0200.
    struct Case {
        std::int64_t at, shift;
        const char* now;
        const char* shown;  // start-stop in local time, the shift added
    } cases[] = {
        {kDay + 1800, 0, "Nachtkonzert", "00:00-03:00"},
        {kDay + 1800, 3600, "Nachtkonzert", "01:00-04:00"},
        {kDay + 9000, 3600, "Sommerzeit", "04:00-05:00"},
        {kDay + 3000, -3600, "Sommerzeit", "01:00-03:00"},
    };
    for (const Case& c : cases) {
        const NowNext nn = g.now_next(one, c.at, c.shift);
        ASSERT_TRUE(nn.now) << c.at - kDay << " " << c.shift;
        EXPECT_EQ(nn.now->title, c.now);
        const QString shown =
            local_clock_text(nn.now->start + nn.shift) + "-" + local_clock_text(nn.now->stop + nn.shift);
        EXPECT_EQ(shown.toStdString(), c.shown) << c.at - kDay << " " << c.shift;
    }
}

TEST(XmltvRead, LookupsExactThenInAnyCase) {
    const Guide g = read_guide_file(guide_fixture("guide.xml"));
    EXPECT_TRUE(g.find_exact("One.de"));
    EXPECT_FALSE(g.find_exact("one.de"));
    EXPECT_EQ(g.find_folded("ONE.DE"), g.find_exact("One.de"));
    EXPECT_EQ(g.find_folded("CAFÉ.FR"), g.find_exact("Café.fr"));
    EXPECT_FALSE(g.find_folded("One"));
    EXPECT_FALSE(g.find_folded(""));
}

std::string error_of(const std::string& bytes, GuideReadOptions options = {}) {
    try {
        XmltvReader r(options);
        r.feed(bytes.data(), bytes.size());
        r.finish();
    } catch (const GuideError& e) {
        return e.what();
    }
    return "read";
}

TEST(XmltvRead, WhatIsRefusedAndWhy) {
    const std::string xz = file_bytes(guide_fixture("guide.xml.xz"));
    struct Case {
        std::string bytes;
        const char* says;
    } cases[] = {
        {file_bytes(guide_fixture("entity.xml")), "declares its own DTD"},
        {file_bytes(guide_fixture("billion_laughs.xml")), "declares its own DTD"},
        {file_bytes(guide_fixture("external_entity.xml")), "&secret; which is not defined"},
        {file_bytes(guide_fixture("cut_off.xml")), "the file is cut off"},
        {file_bytes(guide_fixture("cut_off.xml.gz")), "gzip data ends in the middle"},
        {xz.substr(0, xz.size() / 2), "xz data ends in the middle"},
        {"\x1f\x8b" + std::string(30, 'x'), "gzip data is damaged"},
        {"<?xml version=\"1.0\"?><rss><channel/></rss>", "no XMLTV guide: its first element is <rss>"},
        {"<tv><channel id=\"a\"></tv>", "not well-formed XML at line 1"},
        {"<tv>&nbsp;</tv>", "entities"},
        {"", "empty or holds no XML"},
        {"   \n", "empty or holds no XML"},
    };
    for (const Case& c : cases) EXPECT_NE(error_of(c.bytes).find(c.says), std::string::npos) << error_of(c.bytes);
}

TEST(XmltvRead, TheSizeCapCountsUnpackedBytes) {
    GuideReadOptions small;
    small.size_cap = 1000;
    // guide.xml.gz is well under the cap packed, over it unpacked.
    const std::string gz = file_bytes(guide_fixture("guide.xml.gz"));
    ASSERT_LT(gz.size(), small.size_cap);
    EXPECT_EQ(error_of(gz, small), "the guide is bigger than the size limit of 1000 bytes (after unpacking)");
    small.size_cap = 4000;
    EXPECT_EQ(error_of(gz, small), "read");
}

TEST(XmltvRead, CancelStopsReading) {
    std::atomic<bool> cancel{true};
    GuideReadOptions o;
    o.cancel = &cancel;
    EXPECT_EQ(error_of(file_bytes(guide_fixture("guide.xml")), o), "cancelled");
}

TEST(XmltvRead, AFileThatCannotBeReadIsNamed) {
    try {
        read_guide_file("/nonexistent/guide.xml");
        FAIL();
    } catch (const GuideError& e) {
        EXPECT_STREQ(e.what(), "cannot read \"/nonexistent/guide.xml\": No such file or directory");
    }
}

}  // namespace
}  // namespace vestrel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
