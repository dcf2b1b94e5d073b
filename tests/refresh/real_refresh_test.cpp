// SPDX-License-Identifier: GPL-3.0-or-later
// The real refreshes of the shared fixtures (a country playlist eleven months
// apart): open the older file, edit it as a user would, refresh to the newer
// one; every edit whose channel is still there survives. The folder is
// VESTREL_REFRESH_FIXTURES; without it the cases are skipped.
#include <gtest/gtest.h>

#include "app/document/emw_file_utils.h"
#include "app/editing/item_edits.h"
#include "tests/refresh/refresh_support.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

using namespace vestrel;
using namespace vestrel::refresh;
using namespace vestrel::refresh::testing;

namespace {

std::string fixtures() {
    const char* d = std::getenv("VESTREL_REFRESH_FIXTURES");
    return d ? d : "";
}

std::map<std::string, int> url_counts(const Value& root) {
    std::map<std::string, int> out;
    for (const ChannelAt& c : walk_channels(root).channels) ++out[std::string(c.record->get("url").str())];
    return out;
}

class RealRefresh : public ::testing::TestWithParam<const char*> {};

TEST_P(RealRefresh, EditsOfChannelsStillThereSurvive) {
    const std::string dir = fixtures();
    const std::string older = dir + "/" + GetParam() + "_2025-09-01.m3u",
                      newer = dir + "/" + GetParam() + "_2026-08-01.m3u";
    if (dir.empty() || !std::filesystem::exists(older) || !std::filesystem::exists(newer))
        GTEST_SKIP() << "no refresh fixtures at VESTREL_REFRESH_FIXTURES=" << dir;
    Value root(parse_m3u_to_dict(older));
    const Value fresh(parse_m3u_to_dict(newer));
    link_to_source(root, Value(std::string_view(older)));
    PlaylistDocument doc(root);

    // Channels whose address is in both files once: surely still there.
    const auto old_urls = url_counts(doc.root()), new_urls = url_counts(fresh);
    std::vector<std::string> names;
    const List& top = channels_at(doc.root(), {});
    std::set<std::string> seen_names;
    for (const Value& v : top) {
        const std::string name(v.map()->get("name").str()), url(v.map()->get("url").str());
        const bool unique_name = seen_names.insert(name).second;
        if (old_urls.at(url) == 1 && new_urls.count(url) && new_urls.at(url) == 1 && unique_name) names.push_back(name);
    }
    ASSERT_GE(names.size(), 40u);
    auto url_of = [&](const std::string& name) {
        return std::string(top[find_channel(doc.root(), {}, name)].map()->get("url").str());
    };
    const std::string renamed = names[3], removed = names[8], moved = names[15], logo = names[22],
                      reordered = names[30];
    const std::string renamed_url = url_of(renamed), removed_url = url_of(removed), moved_url = url_of(moved),
                      logo_url = url_of(logo), reordered_url = url_of(reordered);
    const std::size_t reordered_at = find_channel(doc.root(), {}, reordered);
    const std::string before_reordered(top[reordered_at - 1].map()->get("url").str());

    ASSERT_TRUE(set_fields(doc, {}, renamed, R"({"name": "Renamed by the user"})"));
    ASSERT_TRUE(remove_channel(doc, {}, removed));
    ASSERT_TRUE(doc.apply(std::make_unique<AddGroupEdit>(Path{}, "Favourites")));
    ASSERT_TRUE(move_channel(doc, {}, moved, {"Favourites"}));
    ASSERT_TRUE(set_fields(doc, {}, logo, R"({"tvg-logo": "https://logos.example/fixed.png"})"));
    ASSERT_TRUE(move_up(doc, {}, reordered));

    const RefreshResult r = refresh_project(doc.root(), fresh);
    ASSERT_NE(r.exit, ExitKind::Failed) << r.error;
    ASSERT_TRUE(doc.apply(make_refresh_edit(doc.root(), r, accept_all(r.rows))));
    std::cout << GetParam() << ": " << r.report().substr(0, r.report().find("\n  ")) << std::flush;

    // Each edit is found on the channel at the same address.
    std::map<std::string, std::pair<std::string, const Map*>> by_url;  // url -> (title, record)
    const ChannelWalk w = walk_channels(doc.root());
    std::vector<std::string> top_urls;
    for (const ChannelAt& c : w.channels) {
        const std::string url(c.record->get("url").str());
        by_url[url] = {join_group_title(w.level_paths[c.level]), c.record.get()};
        if (w.level_paths[c.level].empty()) top_urls.push_back(url);
    }
    ASSERT_TRUE(by_url.count(renamed_url));
    EXPECT_EQ(by_url[renamed_url].second->get("name").str(), "Renamed by the user");
    EXPECT_FALSE(by_url.count(removed_url)) << "a removed channel came back";
    ASSERT_TRUE(by_url.count(moved_url));
    EXPECT_EQ(by_url[moved_url].first, "Favourites");
    ASSERT_TRUE(by_url.count(logo_url));
    EXPECT_EQ(by_url[logo_url].second->get("tvg-logo").str(), "https://logos.example/fixed.png");
    const auto a = std::find(top_urls.begin(), top_urls.end(), reordered_url);
    const auto b = std::find(top_urls.begin(), top_urls.end(), before_reordered);
    ASSERT_NE(a, top_urls.end());
    if (b != top_urls.end()) {
        EXPECT_LT(a, b) << "the user's order of the level was lost";
    }

    // Nothing of the provider's new list is lost: every new channel is in
    // the tree, removed by the user, or waits in the review.
    std::size_t held = 0;
    for (const ReviewRow& row : r.rows)
        if (row.kind == RowKind::Ambiguous) held += row.candidates.size();
    EXPECT_GE(w.channels.size() + 1 + held, r.new_channels);
    std::size_t matched = 0;
    for (std::size_t n : r.tier_counts) matched += n;
    EXPECT_GT(matched, r.old_channels / 2);

    // The counts these pairs give, kept as they are: a faster matching must
    // find the same channels by the same keys.
    struct Counts {
        std::array<std::size_t, kTierCount> tiers;
        std::size_t old_channels, new_channels, gone;
    };
    static const std::map<std::string, Counts> kExpected = {
        {"de", {{0, 0, 201, 2, 0}, 258, 235, 49}},
        {"fr", {{0, 0, 84, 7, 0}, 167, 232, 37}},
        {"it", {{0, 0, 235, 10, 0}, 377, 326, 78}},
        {"es", {{0, 0, 183, 13, 2}, 248, 284, 25}},
    };
    const Counts& want = kExpected.at(GetParam());
    EXPECT_EQ(r.tier_counts, want.tiers);
    EXPECT_EQ(r.old_channels, want.old_channels);
    EXPECT_EQ(r.new_channels, want.new_channels);
    EXPECT_EQ(r.gone_channels, want.gone);
}

INSTANTIATE_TEST_SUITE_P(Pairs, RealRefresh, ::testing::Values("de", "fr", "it", "es"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
