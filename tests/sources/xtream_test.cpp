// SPDX-License-Identifier: GPL-3.0-or-later
// Xtream Codes accounts: the account check in the forms panels write it, and
// the live categories and streams as the tree, from a panel the test serves
// on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/document/emw_file_utils.h"
#include "app/document/group_titles.h"
#include "app/sources/xtream_tree.h"
#include "tests/sources/fetch_support.h"
#include "tests/sources/test_server.h"

using namespace vestrel;
using vestrel::test::Outcome;
using vestrel::test::Request;
using vestrel::test::Response;
using vestrel::test::run_fetch;
using vestrel::test::TestServer;

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

QByteArray user_info(const QByteArray& fields) {
    return "{\"user_info\":{\"username\":\"me\",\"password\":\"pw\"," + fields +
           "},\"server_info\":{\"url\":\"panel.example\",\"port\":\"8080\",\"https_port\":\"8443\","
           "\"server_protocol\":\"http\",\"timestamp_now\":1700000000}}";
}

struct AccountCase {
    const char* label;
    QByteArray answer;
    const char* error;  // nullptr: accepted
    const char* extension = "ts";
};

// Panels write the same account in many ways; each is read.
TEST(XtreamAccount, EveryFormOfTheCheck) {
    const std::vector<AccountCase> cases = {
        {"auth 1, expiry as text",
         user_info("\"auth\":1,\"status\":\"Active\",\"exp_date\":\"1999999999\","
                   "\"allowed_output_formats\":[\"m3u8\",\"ts\",\"rtmp\"]"),
         nullptr, "ts"},
        {"auth \"1\", no expiry (null), m3u8 only",
         user_info("\"auth\":\"1\",\"status\":\"Active\",\"exp_date\":null,\"allowed_output_formats\":[\"m3u8\"]"),
         nullptr, "m3u8"},
        {"auth true, expiry 0", user_info("\"auth\":true,\"status\":\"Active\",\"exp_date\":0"), nullptr, "ts"},
        {"expiry \"0\", no status, formats empty",
         user_info("\"auth\":1,\"exp_date\":\"0\",\"allowed_output_formats\":[]"), nullptr, "ts"},
        {"expiry as a number", user_info("\"auth\":1,\"status\":\"Active\",\"exp_date\":1999999999"), nullptr},
        {"auth 0", user_info("\"auth\":0"), "the user name or password is wrong"},
        {"auth \"0\" with a message", user_info("\"auth\":\"0\",\"message\":\"Invalid login\""),
         "the user name or password is wrong (the panel says: \"Invalid login\")"},
        {"no user_info", "{\"error\":\"nope\"}", "the user name or password is wrong"},
        {"an empty list", "[]", "the user name or password is wrong"},
        {"an empty answer", "", "the user name or password is wrong"},
        {"disabled", user_info("\"auth\":1,\"status\":\"Disabled\",\"exp_date\":null"), "the account is disabled"},
        {"banned", user_info("\"auth\":1,\"status\":\"Banned\""), "the account is banned"},
        {"expired by status", user_info("\"auth\":1,\"status\":\"Expired\",\"exp_date\":\"1600000000\""),
         "the account expired on 2020-09-13"},
        {"expired by date only", user_info("\"auth\":1,\"status\":\"Active\",\"exp_date\":\"1600000000\""),
         "the account expired on 2020-09-13"},
        {"some other status", user_info("\"auth\":1,\"status\":\"Pending\""),
         "the account is not active (status \"Pending\")"},
        {"not JSON", "<html>Bad Gateway</html>", "is not JSON"},
    };
    for (const AccountCase& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const XtreamAccountInfo info = check_xtream_account(c.answer, kNow);
            EXPECT_EQ(c.error, nullptr) << "accepted";
            EXPECT_EQ(xtream_live_extension(info.output_formats).toStdString(), c.extension);
        } catch (const SourceError& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// Categories nested by parent_id (also when a child comes before its
// parent), numbers as text or as numbers, an empty category, a stream of no
// known category, a panel's repeated id.
const QByteArray kCategories = R"([
  {"category_id":"3","category_name":"Football","parent_id":"2"},
  {"category_id":"1","category_name":"News","parent_id":0},
  {"category_id":2,"category_name":"Sport","parent_id":"0"},
  {"category_id":"4","category_name":"Empty","parent_id":null},
  {"category_id":"5","category_name":"_channels","parent_id":"99"},
  {"category_id":"1","category_name":"News again","parent_id":0}
])";
const QByteArray kStreams = R"([
  {"num":1,"name":"A News","stream_type":"live","stream_id":101,"stream_icon":"http://logo/a.png",
   "epg_channel_id":"a.news","category_id":"1","tv_archive":1,"tv_archive_duration":"7"},
  {"num":"2","name":"Goal TV","stream_type":"live","stream_id":"202","stream_icon":"",
   "epg_channel_id":null,"category_id":3,"tv_archive":"0","tv_archive_duration":0},
  {"num":"","name":"Lost","stream_type":"live","stream_id":303,"category_id":"77"},
  {"name":"No id","category_id":"1"},
  {"num":4,"name":"Odd","stream_id":404,"category_id":"5","tv_archive":true,"tv_archive_duration":3}
])";

std::string json_of(const MapRef& t) { return to_json_text(Value(t)); }

TEST(XtreamTree, CategoriesAndStreamsAsTheTree) {
    XtreamAccount account{QUrl("http://panel.example:8080"), "me", "p@ss"};
    const MapRef tree = xtream_live_tree(account, "ts", kCategories, kStreams);
    const std::string expected = R"({
    "Sport": {
        "_channels": [],
        "Football": {
            "_channels": [
                {
                    "name": "Goal TV",
                    "group-title": "Sport/Football",
                    "url": "http://panel.example:8080/live/me/p%40ss/202.ts",
                    "tvg-id": "",
                    "tvg-name": "Goal TV",
                    "tvg-logo": "",
                    "tvg-shift": "",
                    "tvg-url": "",
                    "radio": "",
                    "catchup": "",
                    "catchup-source": "",
                    "catchup-days": "",
                    "tvg-chno": "2",
                    "_xtream_stream_id": 202
                }
            ]
        }
    },
    "News": {
        "_channels": [
            {
                "name": "A News",
                "group-title": "News",
                "url": "http://panel.example:8080/live/me/p%40ss/101.ts",
                "tvg-id": "a.news",
                "tvg-name": "A News",
                "tvg-logo": "http://logo/a.png",
                "tvg-shift": "",
                "tvg-url": "",
                "radio": "",
                "catchup": "xc",
                "catchup-source": "",
                "catchup-days": "7",
                "tvg-chno": "1",
                "_xtream_stream_id": 101
            }
        ]
    },
    "Empty": {
        "_channels": []
    },
    "_channels_": {
        "_channels": [
            {
                "name": "Odd",
                "group-title": "_channels",
                "url": "http://panel.example:8080/live/me/p%40ss/404.ts",
                "tvg-id": "",
                "tvg-name": "Odd",
                "tvg-logo": "",
                "tvg-shift": "",
                "tvg-url": "",
                "radio": "",
                "catchup": "xc",
                "catchup-source": "",
                "catchup-days": "3",
                "tvg-chno": "4",
                "_xtream_stream_id": 404
            }
        ]
    },
    "_channels": [
        {
            "name": "Lost",
            "group-title": "",
            "url": "http://panel.example:8080/live/me/p%40ss/303.ts",
            "tvg-id": "",
            "tvg-name": "Lost",
            "tvg-logo": "",
            "tvg-shift": "",
            "tvg-url": "",
            "radio": "",
            "catchup": "",
            "catchup-source": "",
            "catchup-days": "",
            "_xtream_stream_id": 303
        }
    ]
})";
    EXPECT_EQ(json_of(tree), expected);
}

// Parent chains a panel should never send: every category must still get
// its group, in a tree no deeper than the files hold, without one call per
// level of the chain (100k levels would end the stack).
TEST(XtreamTree, EndlessParentChainsAndCycles) {
    XtreamAccount account{QUrl("http://p"), "u", "p"};
    constexpr int kLong = 100000;
    struct Case {
        const char* label;
        int count;
        std::function<int(int)> parent;  // of category i (1-based); 0: none
        bool children_first;
    };
    const std::vector<Case> cases = {
        {"a chain, parents first", kLong, [](int i) { return i - 1; }, false},
        {"a chain, children first", kLong, [](int i) { return i - 1; }, true},
        {"a cycle through every category", kLong, [](int i) { return i == 1 ? kLong : i - 1; }, false},
        {"a short cycle and a category its own parent", 4, [](int i) { return i == 4 ? 4 : i % 3 + 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray categories = "[";
        for (int n = 0; n < c.count; ++n) {
            const int i = c.children_first ? c.count - n : n + 1;
            if (n) categories += ",";
            categories += "{\"category_id\":\"" + QByteArray::number(i) + "\",\"category_name\":\"C" +
                          QByteArray::number(i) + "\",\"parent_id\":\"" + QByteArray::number(c.parent(i)) + "\"}";
        }
        categories += "]";
        const QByteArray streams =
            "[{\"stream_id\":7,\"name\":\"Deep\",\"category_id\":\"" + QByteArray::number(c.count) + "\"}]";
        const MapRef tree = xtream_live_tree(account, "ts", categories, streams);
        // Every group once, no deeper than the limit; walked without recursion.
        int groups = 0, deepest = 0;
        std::string deep_title;
        std::vector<std::pair<const Map*, int>> stack{{tree.get(), 0}};
        while (!stack.empty()) {
            auto [level, depth] = stack.back();
            stack.pop_back();
            deepest = std::max(deepest, depth);
            for (const Entry& e : *level) {
                if (e.key() == kChannelsKey) {
                    for (const Value& ch : *e.value.list()) deep_title = ch.map()->find("group-title")->str();
                } else if (const Map* g = e.value.map()) {
                    ++groups;
                    stack.push_back({g, depth + 1});
                }
            }
        }
        EXPECT_EQ(groups, c.count);
        EXPECT_LE(deepest, 32);
        EXPECT_EQ(deep_title.substr(deep_title.rfind('/') + 1), "C" + std::to_string(c.count));
        EXPECT_LE(std::count(deep_title.begin(), deep_title.end(), '/'), 31);
    }
}

TEST(XtreamTree, EmptyAnswersInEveryForm) {
    XtreamAccount account{QUrl("http://p"), "u", "p"};
    for (const char* empty : {"[]", "{}", "null"}) {
        SCOPED_TRACE(empty);
        EXPECT_EQ(json_of(xtream_live_tree(account, "ts", empty, empty)), "{}");
    }
    EXPECT_THROW(xtream_live_tree(account, "ts", "[]", "\"oops\""), SourceError);
    EXPECT_THROW(xtream_live_tree(account, "ts", "not json", "[]"), SourceError);
}

// A panel the fetch talks to: the account check, then the two lists.
struct Panel : test::XtreamPanel {
    Panel() {
        account = user_info(
            "\"auth\":1,\"status\":\"Active\",\"exp_date\":\"1999999999\","
            "\"allowed_output_formats\":[\"m3u8\"]");
        refused = user_info("\"auth\":0");
        categories = kCategories;
        streams = kStreams;
        stream_chunk_bytes = 50;
    }
};

TEST(XtreamFetch, AnAccountGivesItsLiveTree) {
    Panel panel;
    const QString address = "xtream+http://me:p%40ss%20w@127.0.0.1:" + QString::number(panel.server.port());
    const Outcome out = run_fetch(address);
    ASSERT_TRUE(out.tree) << out.error.toStdString();
    EXPECT_EQ(panel.server.requests(), 3);
    // m3u8: the account allows no ts.
    const Map& news = *out.tree->get("News").map();
    const Map& a = *news.get("_channels").list()->items()[0].map();
    EXPECT_EQ(a.get("url").str(),
              "http://127.0.0.1:" + std::to_string(panel.server.port()) + "/live/me/p%40ss%20w/101.m3u8");
    EXPECT_EQ(out.tree->get(kSourceKey).str(), "xtream+http://me@127.0.0.1:" + std::to_string(panel.server.port()));
    EXPECT_EQ(out.tree->index_of(kSourceKey), out.tree->size() - 1);
    EXPECT_GT(out.last_bytes, kStreams.size());
}

TEST(XtreamFetch, RefusedAccountsGiveTheirReason) {
    struct Case {
        const char* label;
        QByteArray account;
        int status;
        QByteArray password;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"wrong password", {}, 200, "other", "the panel refused the account: the user name or password is wrong"},
        {"refused with 403", {}, 403, "p@ss w", "the user name or password is wrong (HTTP 403)"},
        {"disabled", user_info("\"auth\":1,\"status\":\"Disabled\""), 200, "p@ss w", "the account is disabled"},
        {"expired", user_info("\"auth\":1,\"status\":\"Expired\",\"exp_date\":\"1600000000\""), 200, "p@ss w",
         "the account expired on 2020-09-13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Panel panel;
        if (!c.account.isEmpty()) panel.account = c.account;
        panel.account_status = c.status;
        panel.password = "p@ss w";
        const QString address = "xtream+http://me:" + QString::fromUtf8(QUrl::toPercentEncoding(c.password)) +
                                "@127.0.0.1:" + QString::number(panel.server.port());
        const Outcome out = run_fetch(address);
        EXPECT_FALSE(out.tree);
        EXPECT_NE(out.error.indexOf(c.message), -1) << out.error.toStdString();
        EXPECT_TRUE(out.error.startsWith("Cannot open xtream+http://me:***@127.0.0.1:")) << out.error.toStdString();
        EXPECT_EQ(out.error.indexOf(QString::fromUtf8(c.password)), -1) << out.error.toStdString();
        EXPECT_EQ(panel.server.requests(), 1);  // no list asked for
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
