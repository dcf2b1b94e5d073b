// SPDX-License-Identifier: GPL-3.0-or-later
// A provider's changes, each with the user's edits before and the tree that
// must come out of the refresh; then the parts one by one: the identity keys,
// ambiguity, orphans, failed fetches, undo, the state in the project.
#include <gtest/gtest.h>

#include "app/document/json_writer.h"
#include "app/document/m3u_writer.h"
#include "app/document/output_sink.h"
#include "tests/refresh/refresh_support.h"

#include <functional>

using namespace vestrel;
using namespace vestrel::refresh;
using namespace vestrel::refresh::testing;

namespace {

// One provider change, read in the order the test runs it: before is linked, edits are applied,
// after is refreshed and accepted, and expected is compared. The texts are plain pointers, so they
// must point at string literals, which outlive the table.
struct ChangeCase {
    const char* name;
    const char* before;  // the provider's playlist last time
    // Runs on the linked document, before the refresh. Several edits in one case build on each
    // other, so a later one must use the names and groups the earlier ones left behind.
    std::function<void(PlaylistDocument&)> edits;
    const char* after;     // the provider's playlist now
    // One line per channel: the group path joined with "/", then name and address, then attributes
    // as key=value. A channel at the root has an empty group, so its line starts with a space.
    const char* expected;  // render() of the tree after accepting
    // Checked only as a tier that matched at least one channel. The count does not say which one,
    // so choose a case where the edited channel can be found in this way.
    Tier tier;             // how the edited channel was found
};

std::vector<ChangeCase> change_cases() {
    // In TokenRotated the token goes from 111 to 222 and the query parameters swap places, yet
    // Alpha is still matched by its address. It keeps the user's name and takes the provider's new
    // address. The other cases follow this split: what the user edited stays, what the user left
    // alone follows the provider.
    return {
        {"TokenRotated",
         "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Alpha\nhttp://cdn.example/live/alpha.m3u8?token=111&q=hd\n"
         "#EXTINF:-1 group-title=\"News\",Beta\nhttp://cdn.example/live/beta.m3u8?token=111\n",
         [](PlaylistDocument& d) { set_fields(d, {"News"}, "Alpha", R"({"name": "My Alpha"})"); },
         "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Alpha\nhttp://cdn.example/live/alpha.m3u8?q=hd&token=222\n"
         "#EXTINF:-1 group-title=\"News\",Beta\nhttp://cdn.example/live/beta.m3u8?token=222\n",
         "News | My Alpha | http://cdn.example/live/alpha.m3u8?q=hd&token=222\n"
         "News | Beta | http://cdn.example/live/beta.m3u8?token=222\n",
         Tier::Address},
        {"HostMoved",
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.de\" group-title=\"TV\",Alpha\nhttp://old-host.example/hls/alpha/index.m3u8\n",
         [](PlaylistDocument& d) { set_fields(d, {"TV"}, "Alpha", R"({"tvg-logo": "http://logo/alpha.png"})"); },
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.de\" "
         "group-title=\"TV\",Alpha\nhttps://new.example:8443/hls/alpha/index.m3u8\n",
         "TV | Alpha | https://new.example:8443/hls/alpha/index.m3u8 | tvg-id=a.de | tvg-logo=http://logo/alpha.png\n",
         Tier::Address},
        {"RenamedUpstream",
         "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",Gamma (720p) [Geo-blocked]\nhttp://a.example/gamma1.m3u8\n",
         [](PlaylistDocument& d) {
             // Address and name both change here and there is no tvg-id, so the plain name is what
             // links old and new: "Gamma (720p) [Geo-blocked]" and "GAMMA HD" must reduce to the
             // same text. The user set only the logo, so the provider's new name shows in the
             // result.
             set_fields(d, {"TV"}, "Gamma (720p) [Geo-blocked]", R"({"tvg-logo": "http://logo/g.png"})");
         },
         "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",GAMMA HD\nhttp://b.example/other/path.m3u8\n",
         "TV | GAMMA HD | http://b.example/other/path.m3u8 | tvg-logo=http://logo/g.png\n", Tier::Name},
        {"TvgIdSchemeChanged",
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"3sat.de\" group-title=\"TV\",3sat\nhttp://a.example/3sat.m3u8\n"
         "#EXTINF:-1 tvg-id=\"other.de\" group-title=\"Radio\",3sat\nhttp://a.example/3sat-radio.m3u8\n",
         [](PlaylistDocument& d) { set_fields(d, {"TV"}, "3sat", R"({"tvg-logo": "http://logo/3sat.png"})"); },
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"3sat.de@SD\" group-title=\"TV\",3sat\nhttp://z.example/new/3sat.m3u8\n"
         "#EXTINF:-1 tvg-id=\"other.de@SD\" group-title=\"Radio\",3sat\nhttp://z.example/new/3sat-radio.m3u8\n",
         "TV | 3sat | http://z.example/new/3sat.m3u8 | tvg-id=3sat.de@SD | tvg-logo=http://logo/3sat.png\n"
         "Radio | 3sat | http://z.example/new/3sat-radio.m3u8 | tvg-id=other.de@SD\n",
         Tier::TvgIdName},
        {"GroupRenamedUpstream",
         "#EXTM3U\n#EXTINF:-1 group-title=\"Sports\",One\nhttp://a.example/1.m3u8\n"
         "#EXTINF:-1 group-title=\"Sports\",Two\nhttp://a.example/2.m3u8\n",
         [](PlaylistDocument& d) { set_fields(d, {"Sports"}, "One", R"({"name": "One!"})"); },
         "#EXTM3U\n#EXTINF:-1 group-title=\"Sport\",One\nhttp://a.example/1.m3u8\n"
         "#EXTINF:-1 group-title=\"Sport\",Two\nhttp://a.example/2.m3u8\n"
         "#EXTINF:-1 group-title=\"Sport\",Three\nhttp://a.example/3.m3u8\n",
         "Sport | One! | http://a.example/1.m3u8\nSport | Two | http://a.example/2.m3u8\n"
         "Sport | Three | http://a.example/3.m3u8\n",
         Tier::Address},
        {"GroupRenamedUpstreamAndByTheUser",
         "#EXTM3U\n#EXTINF:-1 group-title=\"Sports\",One\nhttp://a.example/1.m3u8\n"
         "#EXTINF:-1 group-title=\"Sports\",Two\nhttp://a.example/2.m3u8\n",
         [](PlaylistDocument& d) { rename_group(d, {}, "Sports", "My sports"); },
         "#EXTM3U\n#EXTINF:-1 group-title=\"Sport\",One\nhttp://a.example/1.m3u8\n"
         "#EXTINF:-1 group-title=\"Sport\",Two\nhttp://a.example/2.m3u8\n"
         "#EXTINF:-1 group-title=\"Sport\",Three\nhttp://a.example/3.m3u8\n",
         "My sports | One | http://a.example/1.m3u8\nMy sports | Two | http://a.example/2.m3u8\n"
         "My sports | Three | http://a.example/3.m3u8\n",
         Tier::Address},
        {"UserAddedChannelKept", "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",One\nhttp://a.example/1.m3u8\n",
         [](PlaylistDocument& d) {
             // This channel is in neither playlist. The refresh must not take its absence from the
             // fetched text for a removal by the provider; it stays in its group, behind the
             // provider's channel.
             MapRef f = Map::make();
             f->set("name", Value("Mine"));
             f->set("url", Value("http://home/mine.ts"));
             d.apply(std::make_unique<AddChannelEdit>(Path{"TV"}, new_channel_record(*f, {"TV"})));
         },
         "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",One\nhttp://a.example/1.m3u8?token=9\n",
         "TV | One | http://a.example/1.m3u8?token=9\nTV | Mine | http://home/mine.ts\n", Tier::Address},
        {"UsersOrderKeptNewAtTheEnd",
         "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n#EXTINF:-1 group-title=\"TV\",B\nhttp://x/b\n"
         "#EXTINF:-1 group-title=\"TV\",C\nhttp://x/c\n",
         [](PlaylistDocument& d) {
             // Two steps take C from last to first: A B C, then A C B, then C A B. That marks the
             // level as arranged by the user, so the provider's new order (New, B, A, C) is not
             // taken over and New goes to the end.
             move_up(d, {"TV"}, "C");
             move_up(d, {"TV"}, "C");
         },
         "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",New\nhttp://x/new\n#EXTINF:-1 group-title=\"TV\",B\nhttp://x/b\n"
         "#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n#EXTINF:-1 group-title=\"TV\",C\nhttp://x/c\n",
         "TV | C | http://x/c\nTV | A | http://x/a\nTV | B | http://x/b\nTV | New | http://x/new\n", Tier::Address},
        {"UnarrangedLevelFollowsTheProvider",
         "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n#EXTINF:-1 group-title=\"TV\",B\nhttp://x/b\n",
         [](PlaylistDocument& d) { set_fields(d, {"TV"}, "B", R"({"name": "Bee"})"); },
         "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",New\nhttp://x/new\n#EXTINF:-1 group-title=\"TV\",B\nhttp://x/b\n"
         "#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n",
         "TV | New | http://x/new\nTV | Bee | http://x/b\nTV | A | http://x/a\n", Tier::Address},
        {"XtreamStreamIdKept",
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"x1\" group-title=\"Live\",Panel "
         "One\nhttp://panel-a.example:8080/live/user1/pass1/1234.ts\n",
         [](PlaylistDocument& d) {
             // The rename comes first, so the move below has to look for "Favourite". Its empty
             // target path is the root, hence the empty group in the expected line.
             set_fields(d, {"Live"}, "Panel One", R"({"name": "Favourite", "tvg-logo": "http://l/p.png"})");
             // Host, login, extension, group, name and tvg-id all differ after the refresh; the
             // number 1234 in the address is what remains to match on. The tvg-id becomes y9
             // because the user never set one, while the name, logo and place are the user's.
             move_channel(d, {"Live"}, "Favourite", {});
         },
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"y9\" group-title=\"Everything\",PANEL 1 FHD\n"
         "https://panel-b.example/live/user2/pass2/1234.m3u8\n",
         " | Favourite | https://panel-b.example/live/user2/pass2/1234.m3u8 | tvg-id=y9 | tvg-logo=http://l/p.png\n",
         Tier::StreamId},
        {"UsersRemovalAndMoveStay",
         "#EXTM3U\n#EXTINF:-1 group-title=\"A\",One\nhttp://x/1\n#EXTINF:-1 group-title=\"A\",Two\nhttp://x/2\n"
         "#EXTINF:-1 group-title=\"B\",Three\nhttp://x/3\n",
         [](PlaylistDocument& d) {
             // The provider still sends One in the new playlist, so it could easily come back as a
             // new channel. The refresh has to remember that the user removed it.
             remove_channel(d, {"A"}, "One");
             // Two is still in group A at the provider. It must stay in B, behind Three, and still
             // receive the new address with t=5.
             move_channel(d, {"A"}, "Two", {"B"});
         },
         "#EXTM3U\n#EXTINF:-1 group-title=\"A\",One\nhttp://x/1?t=5\n#EXTINF:-1 group-title=\"A\",Two\nhttp://x/2?t=5\n"
         "#EXTINF:-1 group-title=\"B\",Three\nhttp://x/3?t=5\n",
         "B | Three | http://x/3?t=5\nB | Two | http://x/2?t=5\n", Tier::Address},
    };
}

class ProviderChanges : public ::testing::TestWithParam<ChangeCase> {};

// Runs each case through link, edit, refresh and accept, then goes back and forth over that
// refresh with one undo and one redo.
TEST_P(ProviderChanges, EditsSurviveTheRefresh) {
    const ChangeCase& c = GetParam();
    auto doc = linked_document(c.before);
    c.edits(*doc);
    // Taken after the user's edits and before the refresh, so the undo must lead back to the
    // edited tree and not to the provider's. JSON text is used because it also holds the saved
    // refresh state, which the rendered lines leave out.
    const std::string before_text = to_json_text(doc->root());
    const RefreshResult r = refresh_and_accept(*doc, c.after);
    ASSERT_NE(r.exit, ExitKind::Failed) << r.error;
    EXPECT_EQ(render(doc->root()), c.expected) << r.report();
    // More than one channel may match in the same tier, as Alpha and Beta do in TokenRotated, so
    // the check asks for at least one and not for an exact count.
    EXPECT_GT(r.tier_counts[std::size_t(c.tier)], 0u) << r.report();
    // One undo step gives back the tree as it was, in the same root object.
    const Value root_before = doc->root();
    ASSERT_TRUE(doc->undo());
    // Compares identity, not content: the root value taken before the undo must still be the
    // document's root afterwards, so code that holds on to it keeps seeing the current tree.
    EXPECT_TRUE(doc->root().same(root_before));
    EXPECT_EQ(to_json_text(doc->root()), before_text);
    // The redo must rebuild the accepted tree from the undo step alone, without the fetched text.
    ASSERT_TRUE(doc->redo());
    EXPECT_EQ(render(doc->root()), c.expected);
}

// The case's name becomes part of the test's name, so it has to be unique in the table and made of
// characters that GoogleTest allows there, with no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Refresh, ProviderChanges, ::testing::ValuesIn(change_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(Orphans, AChannelGoneAWeekComesBackWithItsEdits) {
    // Three fetches of one playlist: Away is present, then missing, then present again on another
    // host but with the same name and path.
    const char* week0 =
        "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",Kept\nhttp://x/kept\n#EXTINF:-1 "
        "group-title=\"TV\",Away\nhttp://x/away\n";
    const char* week1 = "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",Kept\nhttp://x/kept\n";
    const char* week2 =
        "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",Kept\nhttp://x/kept\n#EXTINF:-1 "
        "group-title=\"TV\",Away\nhttp://y/away\n";
    auto doc = linked_document(week0);
    // Both edits are made before the channel disappears. They have to outlive a refresh in which
    // the provider sends nothing they could belong to.
    set_fields(*doc, {"TV"}, "Away", R"({"name": "Back again", "tvg-logo": "http://l/a.png"})");
    const RefreshResult gone = refresh_and_accept(*doc, week1);
    // Kept is unchanged, so Away is the one channel counted as gone.
    EXPECT_EQ(gone.kind_counts[std::size_t(RowKind::Gone)], 1u);
    EXPECT_EQ(render(doc->root()), "TV | Kept | http://x/kept\n");
    // Not written to an M3U save, listed as an orphan.
    StringSink m3u;
    write_m3u_recursive(doc->root(), m3u);
    EXPECT_EQ(m3u.text().find("away"), std::string::npos);
    const auto orphans = list_orphans(doc->root());
    // The orphan carries the user's name and its old group path, which the return two weeks later
    // needs in order to put it back in place.
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].name, "Back again");
    EXPECT_EQ(orphans[0].group_path, Path{"TV"});

    const RefreshResult back = refresh_and_accept(*doc, week2);
    // A returning channel is counted as returned. The tree then shows the provider's new host y
    // next to the user's name and logo.
    EXPECT_EQ(back.returned, 1u);
    EXPECT_EQ(render(doc->root()),
              "TV | Kept | http://x/kept\nTV | Back again | http://y/away | tvg-logo=http://l/a.png\n");
    // Once back in its group, the channel must leave the orphan list, or it would exist twice.
    EXPECT_TRUE(list_orphans(doc->root()).empty());
}

// The review can be overruled: a row for a vanished channel that the user unticks leaves this
// channel in the tree.
TEST(Orphans, AnUntickedGoneRowKeepsTheChannel) {
    auto doc = linked_document("#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n#EXTINF:-1,B\nhttp://x/b\n");
    // The refresh yields a result with rows to review; the document takes the change through the
    // edit applied below. The helper that accepts everything at once cannot be used here, since a
    // tick has to change in between.
    RefreshResult r = refresh_project_from_text(doc->root(), "#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n");
    std::vector<ReviewRow> rows = r.rows;
    // A is unchanged and gives no row, so the single row is the one for B.
    ASSERT_EQ(rows.size(), 1u);
    rows[0].tick = false;
    // The edit gets both the result and the rows. The untick is made in a copy of the rows, so it
    // takes effect only because that copy is passed here.
    doc->apply(make_refresh_edit(doc->root(), r, rows));
    EXPECT_EQ(render(doc->root()), " | A | http://x/a\n | B | http://x/b\n");
}

// Both old and both new channels share one name and one group, and the addresses have nothing in
// common (1 and 2 against 9 and 8). Nothing tells them apart, so the refresh must ask.
TEST(Ambiguity, TwoChannelsOfOneNameAreReviewedNotGuessed) {
    auto doc = linked_document(
        "#EXTM3U\n#EXTINF:-1 group-title=\"N\",News\nhttp://a/1\n#EXTINF:-1 group-title=\"N\",News\nhttp://a/2\n");
    // The lookup by name hits the first of the two. Its logo is the mark that later shows which
    // old channel a fetched one was joined to.
    set_fields(*doc, {"N"}, "News", R"({"tvg-logo": "http://l/first.png"})");
    const char* fresh =
        "#EXTM3U\n#EXTINF:-1 group-title=\"N\",News\nhttp://b/9\n#EXTINF:-1 group-title=\"N\",News\nhttp://b/8\n";
    const std::string before = render(doc->root());
    RefreshResult r = refresh_project_from_text(doc->root(), fresh);
    EXPECT_EQ(r.exit, ExitKind::NeedsReview);
    // There is one ambiguous row for each fetched channel, not one for the pair.
    ASSERT_EQ(r.kind_counts[std::size_t(RowKind::Ambiguous)], 2u) << r.report();
    // Accepting everything else leaves both as they were and adds neither.
    doc->apply(make_refresh_edit(doc->root(), r, accept_all(r.rows)));
    EXPECT_EQ(render(doc->root()), before);
    // Still ambiguous next time; the user picks.
    r = refresh_project_from_text(doc->root(), fresh);
    // The earlier acceptance settled nothing for these two, so the same two rows must appear
    // again, each offering both old channels.
    std::vector<ReviewRow> rows = r.rows;
    ASSERT_EQ(rows.size(), 2u);
    for (ReviewRow& row : rows) {
        ASSERT_EQ(row.kind, RowKind::Ambiguous);
        ASSERT_EQ(row.candidates.size(), 2u);
        row.tick = true;
        // The choices are crossed on purpose: the first row, b/9, takes the second old channel,
        // and b/8 takes the first one, which has the logo. Pairing by position would give the
        // opposite result. The row is recognised by its address in memory, so the loop has to bind
        // a reference and not a copy.
        row.choice = row.candidates[&row == &rows[0] ? 1 : 0];
    }
    doc->apply(make_refresh_edit(doc->root(), r, rows));
    // The level follows the provider's order.
    EXPECT_EQ(render(doc->root()), "N | News | http://b/9\nN | News | http://b/8 | tvg-logo=http://l/first.png\n");
}

// A name for the test and the complete text that the fetch brought.
struct BadFetch {
    const char* name;
    const char* text;
};
class FailedFetch : public ::testing::TestWithParam<BadFetch> {};

// A fetch without a usable playlist must end as a failure with a reason and leave the project's
// JSON text, saved state included, exactly as it was.
TEST_P(FailedFetch, ChangesNothing) {
    auto doc = linked_document("#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n");
    const std::string before = to_json_text(doc->root());
    const RefreshResult r = refresh_project_from_text(doc->root(), GetParam().text);
    EXPECT_EQ(r.exit, ExitKind::Failed);
    EXPECT_FALSE(r.error.empty());
    // A failed refresh carries no plan, so a caller can tell from the result that there is nothing
    // to accept.
    EXPECT_FALSE(r.plan);
    EXPECT_NE(r.report().find("nothing was changed"), std::string::npos) << r.report();
    EXPECT_EQ(to_json_text(doc->root()), before);
}

// HeaderOnly is the subtle one: it is a well-formed playlist with no channels, and taken literally
// it would mean that every channel is gone. Html and NoPlaylist stand for pages sent in place of a
// playlist, BrokenJson for an answer cut off in the middle.
INSTANTIATE_TEST_SUITE_P(Refresh, FailedFetch,
                         ::testing::Values(BadFetch{"Empty", ""}, BadFetch{"Blank", " \r\n\t"},
                                           BadFetch{"Html", "<!DOCTYPE html><html><body>Login</body></html>"},
                                           BadFetch{"HeaderOnly", "#EXTM3U\n"},
                                           BadFetch{"NoPlaylist", "Error 403 Forbidden"},
                                           BadFetch{"BrokenJson", "{\"_channels\": ["}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten channels are linked and the first six come back, so the lost share is 4 / 10 = 0.4. The
// default limit warns at that share, while a limit of 0.5 does not.
TEST(DropWarning, ManyChannelsGoneWarnsAtTheSetShare) {
    std::string old = "#EXTM3U\n", fresh = "#EXTM3U\n";
    for (int i = 0; i < 10; ++i) {
        old += "#EXTINF:-1,C" + std::to_string(i) + "\nhttp://x/" + std::to_string(i) + "\n";
        // The six that stay keep both name and address, so the missing four are the only
        // difference between the two playlists.
        if (i < 6) fresh += "#EXTINF:-1,C" + std::to_string(i) + "\nhttp://x/" + std::to_string(i) + "\n";
    }
    auto doc = linked_document(old);
    RefreshResult r = refresh_project_from_text(doc->root(), fresh);
    EXPECT_TRUE(r.drop_warning);
    // The warning alone asks for the review here: the same fetch with the higher limit below ends
    // as Applied.
    EXPECT_EQ(r.exit, ExitKind::NeedsReview);
    EXPECT_NE(r.report().find("4 of 10"), std::string::npos) << r.report();
    RefreshOptions o;
    o.drop_warning_share = 0.5;
    // The first result was not applied, so this call compares the same ten channels with the same
    // six again.
    r = refresh_project_from_text(doc->root(), fresh, o);
    EXPECT_FALSE(r.drop_warning);
    EXPECT_EQ(r.exit, ExitKind::Applied);
}

TEST(GroupRules, NewGroupsAreHiddenOrSentOnEveryRefresh) {
    // "Adult XX" fits both patterns, and the Hide rule, listed first, decides; the catch-all
    // belongs at the end. The pattern is in lower case and still matches, so case does not count.
    const std::vector<GroupRule> rules = {{"adult*", GroupRule::Action::Hide, {}},
                                          {"*", GroupRule::Action::SendTo, {"New"}}};
    auto doc = linked_document("#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n", rules);
    const char* fresh1 =
        "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n#EXTINF:-1 group-title=\"Adult XX\",Hidden\nhttp://x/h\n"
        "#EXTINF:-1 group-title=\"Kids\",K\nhttp://x/k\n";
    const RefreshResult r = refresh_and_accept(*doc, fresh1);
    // TV fits "*" as well but stays where it is, because the rules are for groups that are new to
    // the project. Kids keeps its own name below the target and becomes New/Kids.
    EXPECT_EQ(render(doc->root()), "TV | A | http://x/a\nNew/Kids | K | http://x/k\n") << r.report();
    // The rules are kept with the project: a later refresh applies them again.
    const RefreshResult r2 =
        refresh_and_accept(*doc, std::string(fresh1) + "#EXTINF:-1 group-title=\"Music\",M\nhttp://x/m\n");
    // No rules are passed to the second refresh. Music is sent below New, the adult group stays
    // hidden, and Kids, already placed, is not moved a second time.
    EXPECT_EQ(render(doc->root()), "TV | A | http://x/a\nNew/Kids | K | http://x/k\nNew/Music | M | http://x/m\n")
        << r2.report();
}

// Rules set for one refresh (as the review's "Rules..." does) are kept by the
// refreshed tree, written with the project and read back, and the next
// refresh of the project as opened again applies them: a hidden group's new
// channels stay out, another new group goes below the chosen one.
TEST(GroupRules, RulesSetAtARefreshAreSavedAndAppliedOnTheNext) {
    // Linked without rules, so whatever the project knows of them later must come from the options
    // of the first refresh.
    auto doc = linked_document("#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n");
    const std::string week1 =
        "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n"
        "#EXTINF:-1 group-title=\"Adult XX\",H1\nhttp://x/h1\n"
        "#EXTINF:-1 group-title=\"Kids\",K\nhttp://x/k\n";
    RefreshOptions with_rules;
    // The target may have several levels: Mine and New are two nested groups, and Kids ends up at
    // Mine/New/Kids.
    with_rules.rules = {{"ADULT*", GroupRule::Action::Hide, {}}, {"*", GroupRule::Action::SendTo, {"Mine", "New"}}};
    const RefreshResult r1 = refresh_project_from_text(doc->root(), week1, with_rules);
    ASSERT_NE(r1.exit, ExitKind::Failed) << r1.error;
    // The rows are passed on just as the refresh returned them, so this also relies on the ticks
    // it sets by itself.
    ASSERT_TRUE(doc->apply(make_refresh_edit(doc->root(), r1, r1.rows)));
    EXPECT_EQ(render(doc->root()), "TV | A | http://x/a\nMine/New/Kids | K | http://x/k\n") << r1.report();

    PlaylistDocument reopened(parse_json_text(to_json_text(doc->root())));
    // Parsed states are kept in memory beside their text. Without dropping them, the read below
    // could be answered from memory and would prove nothing about the saved text.
    forget_parsed_states();
    const std::optional<RefreshState> state = read_state(reopened.root());
    ASSERT_TRUE(state);
    // Number and order both matter, since an earlier rule decides before the catch-all. The
    // pattern must come back in the spelling it was given in.
    ASSERT_EQ(state->rules.size(), 2u);
    EXPECT_EQ(state->rules[0].pattern, "ADULT*");
    EXPECT_EQ(state->rules[0].action, GroupRule::Action::Hide);
    EXPECT_EQ(state->rules[1].action, GroupRule::Action::SendTo);
    EXPECT_EQ(state->rules[1].to, (std::vector<std::string>{"Mine", "New"}));

    // Each added channel tests another path: H2 is new in a group hidden before, H3 is in a new
    // group that matches in another case, K2 joins a group that was already sent elsewhere, and M
    // opens a new group.
    const RefreshResult r2 = refresh_and_accept(reopened, week1 +
                                                              "#EXTINF:-1 group-title=\"Adult XX\",H2\nhttp://x/h2\n"
                                                              "#EXTINF:-1 group-title=\"adult yy\",H3\nhttp://x/h3\n"
                                                              "#EXTINF:-1 group-title=\"Kids\",K2\nhttp://x/k2\n"
                                                              "#EXTINF:-1 group-title=\"Music\",M\nhttp://x/m\n");
    EXPECT_EQ(render(reopened.root()),
              "TV | A | http://x/a\nMine/New/Kids | K | http://x/k\nMine/New/Kids | K2 | http://x/k2\n"
              "Mine/New/Music | M | http://x/m\n")
        << r2.report();
    // This refresh was given no rules, yet its result lists the two from the saved state, so they
    // are carried on to the next save as well.
    EXPECT_EQ(r2.rules.size(), 2u);
}

TEST(ProjectState, SurvivesAJsonSaveAndIsNoPartOfAnM3uSave) {
    auto doc = linked_document("#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n");
    set_fields(*doc, {"TV"}, "A", R"({"name": "Mine"})");
    // Read back from its JSON text, the project refreshes as before.
    const Value reread = parse_json_text(to_json_text(doc->root()));
    PlaylistDocument again(reread);
    refresh_and_accept(again, "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a?token=2\n");
    EXPECT_EQ(render(again.root()), "TV | Mine | http://x/a?token=2\n");
    StringSink m3u;
    write_m3u_header(again.root(), m3u);
    write_m3u_recursive(again.root(), m3u);
    // The whole text is compared, so any trace of the refresh state in the header or the entries
    // would fail the test. An M3U save therefore loses the link that a JSON save keeps.
    EXPECT_EQ(m3u.text(), "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",Mine\nhttp://x/a?token=2\n");
}

// The parsed state kept beside its text must give what the text gives:
// the same review and tree as a state read back from the text, through
// orphans, a user's group and an undo that brings the older text back.
TEST(ProjectState, TheKeptParsedStateGivesWhatItsTextGives) {
    // The second playlist drops Beta, changes Alpha's name and address and adds Delta. The third
    // brings Beta back from another host and drops Delta, so both an edited and an unedited
    // channel disappear along the way.
    const char* weeks[] = {
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.de\" group-title=\"TV\",Alpha HD\nhttp://x/a?token=1\n"
        "#EXTINF:-1 group-title=\"TV\",Beta\nhttp://x/b?token=1\n#EXTINF:-1 group-title=\"Radio\",Gamma\nhttp://x/g\n",
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.de\" group-title=\"TV\",Alpha\nhttp://y/a2?token=2\n"
        "#EXTINF:-1 group-title=\"Radio\",Gamma\nhttp://x/g\n#EXTINF:-1 group-title=\"New\",Delta\nhttp://x/d\n",
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.de\" group-title=\"TV\",Alpha\nhttp://y/a2?token=3\n"
        "#EXTINF:-1 group-title=\"TV\",Beta\nhttp://z/b\n#EXTINF:-1 group-title=\"Radio\",Gamma\nhttp://x/g\n",
    };
    auto doc = linked_document(weeks[0]);
    // With these edits Beta has something to lose while it is an orphan. Gamma gets a tvg-id that
    // the provider never sends.
    set_fields(*doc, {"TV"}, "Beta", R"({"name": "My Beta", "tvg-logo": "http://l/b.png"})");
    set_fields(*doc, {"Radio"}, "Gamma", R"({"tvg-id": "g.fm"})");
    // Refreshes and builds the accepted tree without applying it to the document. Report and tree
    // are joined into one string, so a single comparison covers both. The check inside is an
    // EXPECT because GoogleTest's ASSERT macros need a function that returns void.
    auto outcome = [&](std::string_view fetched, const Value& project) {
        const RefreshResult r = refresh_project_from_text(project, fetched);
        EXPECT_NE(r.exit, ExitKind::Failed) << r.error;
        return r.report() + to_json_text(build_refreshed_tree(project, r, accept_all(r.rows)));
    };
    std::vector<std::string> first;
    // Starts at 1 because the first playlist was already used for linking; the outcome for week w
    // is therefore stored at first[w - 1].
    for (std::size_t w = 1; w < std::size(weeks); ++w) {
        const std::string kept = outcome(weeks[w], doc->root());
        // The project as saved and opened again: its state read from the text.
        const Value reopened = parse_json_text(to_json_text(doc->root()));
        // Forces the reopened project to parse its state from the text. Left in memory, the parsed
        // state could hide a difference between the two.
        forget_parsed_states();
        EXPECT_EQ(outcome(weeks[w], reopened), kept) << "week " << w;
        EXPECT_EQ(outcome(weeks[w], doc->root()), kept) << "week " << w << ", the state not saved yet";
        first.push_back(kept);
        // The state kept for the new text writes that very text.
        refresh_and_accept(*doc, weeks[w]);
        // Taken after the refresh was accepted, so this is the state that belongs to the new text.
        const std::shared_ptr<const RefreshState> s = shared_state(doc->root());
        ASSERT_TRUE(s);
        EXPECT_EQ(state_to_text(*s), saved_state_text(doc->root()));
        // The state sits in the saved JSON as a string under its own key, and a round trip through
        // JSON must not alter a character of it.
        EXPECT_EQ(parse_json_text(to_json_text(doc->root())).map()->get(kRefreshStateKey).str(),
                  saved_state_text(doc->root()));
        // Compares the pointers: a second request must return the very same object and not an
        // equal one parsed again.
        EXPECT_EQ(s, shared_state(doc->root())) << "the parsed state is not kept";
    }
    // The undo takes back the last refresh, so the document is as it was when first[1] was
    // recorded. A parsed state of the newer text must not be used for the older text that is back
    // now.
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(outcome(weeks[2], doc->root()), first[1]) << "after undo, the older snapshot";
}

// Three kinds of failure on one document, each told apart by its message: no state at all, a state
// that is not JSON, and valid JSON with an impossible entry.
TEST(ProjectState, AnUnlinkedOrDamagedProjectFailsWithAReason) {
    PlaylistDocument plain(Value(parse_m3u_text("#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n")));
    RefreshResult r = refresh_project_from_text(plain.root(), "#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n");
    EXPECT_EQ(r.exit, ExitKind::Failed);
    EXPECT_NE(r.error.find("not linked"), std::string::npos);
    // Written straight into the root map, past the document's edits, as damage from outside would
    // be. The value is a string, which is the form the state is stored in.
    plain.root().map()->set(kRefreshStateKey, Value("{not json"));
    r = refresh_project_from_text(plain.root(), "#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n");
    EXPECT_EQ(r.exit, ExitKind::Failed);
    EXPECT_NE(r.error.find("cannot be read"), std::string::npos);
    // An entry's group path past any integer is damage like any other.
    plain.root().map()->set(kRefreshStateKey,
                            Value(R"({"version":1,"paths":[[]],"entries":[{"p":99999999999999999999,"r":{}}]})"));
    r = refresh_project_from_text(plain.root(), "#EXTM3U\n#EXTINF:-1,A\nhttp://x/a\n");
    EXPECT_EQ(r.exit, ExitKind::Failed);
    EXPECT_NE(r.error.find("names no group path"), std::string::npos) << r.error;
}

// A record's stamp that is no index of the snapshot (too large for any
// integer, negative, a fraction) counts as no stamp: the record is matched
// as a new one, and the refresh goes on.
TEST(ProjectState, AStampThatIsNoIndexIsNoStamp) {
    // The last stamp is 2^64, one more than a 64-bit unsigned integer can hold. Cut to 64 bits it
    // would become 0 and pass for a good index, so the range has to be checked and not just the
    // digits.
    for (const char* stamp : {"99999999999999999999", "-1", "1.5", "18446744073709551616"}) {
        SCOPED_TRACE(stamp);
        auto doc = linked_document("#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n");
        // Set directly in the channel's map, because no edit would write such a stamp. The number
        // is made from its text, so values too large for any integer type can be expressed.
        channels_at(doc->root(), {"TV"})[0].map()->set(kSourceKeyField, Value::number(stamp));
        const RefreshResult r =
            refresh_project_from_text(doc->root(), "#EXTM3U\n#EXTINF:-1 group-title=\"TV\",A\nhttp://x/a\n");
        EXPECT_NE(r.exit, ExitKind::Failed) << r.error;
    }
    // Only plain digits within range count as an index: "1e3" is refused although its value is a
    // whole number, 1000.
    for (const auto& [text, index] : std::initializer_list<std::pair<const char*, std::optional<std::size_t>>>{
             {"0", 0},
             {"42", 42},
             {"-1", std::nullopt},
             {"1e3", std::nullopt},
             {"99999999999999999999", std::nullopt}}) {
        const Value number = Value::number(text);
        EXPECT_EQ(read_index(&number), index) << text;
    }
    // A null pointer stands for a field that is not there and gives no index, without being
    // dereferenced.
    EXPECT_EQ(read_index(nullptr), std::nullopt);
    const Value text("3");
    // The type counts too: the string "3" is not the number 3.
    EXPECT_EQ(read_index(&text), std::nullopt);
}

// ---------------------------------------------------------------------------

struct AddressCase {
    const char* a;
    const char* b;
    // Whether both addresses must give one key. The rows with false matter as much as the others:
    // they catch a key that leaves out too much and would merge different channels.
    bool same;
};
class CanonicalAddress : public ::testing::TestWithParam<AddressCase> {};

// Compares the keys with each other and never with a fixed text, so the form of the key may change
// as long as it joins and separates the same addresses. On a mismatch both keys are printed.
TEST_P(CanonicalAddress, SameStreamSameKey) {
    const auto& c = GetParam();
    EXPECT_EQ(canonical_address(c.a) == canonical_address(c.b), c.same)
        << canonical_address(c.a) << " / " << canonical_address(c.b);
}

// What may differ within one stream: scheme, host, port, login, fragment, token, and the extension
// behind a numeric stream id. What must keep two apart: another file name, another ch value, or
// live against movie with the same id 55.
INSTANTIATE_TEST_SUITE_P(
    Identity, CanonicalAddress,
    ::testing::Values(AddressCase{"http://h/a.m3u8?token=1", "http://h/a.m3u8?token=2", true},
                      AddressCase{"http://h1:80/a.m3u8", "https://user:pw@h2.example:8443/a.m3u8#x", true},
                      AddressCase{"http://h/live/u1/p1/55.ts", "http://g/live/u2/p2/55.m3u8", true},
                      AddressCase{"http://h:8080/u1/p1/55", "http://g/u2/p2/55", true},
                      AddressCase{"http://h/get.php?username=a&password=b&stream=7",
                                  "http://h/get.php?stream=7&username=c&password=d", true},
                      AddressCase{"http://h/a?p=967e&u=Oleg", "http://h/a", true},
                      AddressCase{"http://h/a.m3u8?ch=1", "http://h/a.m3u8?ch=2", false},
                      AddressCase{"http://h/live/u/p/55.ts", "http://h/movie/u/p/55.mp4", false},
                      AddressCase{"http://h/a.m3u8", "http://h/b.m3u8", false}));

// Holds only pairs that must become equal; names that must stay different are in the last test
// below.
struct NameCase {
    const char* a;
    const char* b;
};
class PlainName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PlainName, MarksCaseAccentsAndPunctuationGo) { EXPECT_EQ(plain_name(GetParam().a), plain_name(GetParam().b)); }

// "ARD-alpha (720p) [Not 24/7]" and "ard alpha" meet once the bracketed marks, the hyphen and the
// case are gone. A quality mark may also stand without brackets, as in "Sky Sport HD". "4K" is a
// name made of nothing but such a mark, and both spellings must still agree.
INSTANTIATE_TEST_SUITE_P(Identity, PlainName,
                         ::testing::Values(NameCase{"3sat (720p) [Geo-blocked]", "3SAT"},
                                           NameCase{"ARD-alpha (720p) [Not 24/7]", "ard alpha"},
                                           NameCase{"Sky Sport HD", "sky sport"},
                                           NameCase{"Allgäu TV (1080p)", "ALLGAU TV"},
                                           NameCase{"France 2 FHD", "France 2 (1080p)"},
                                           NameCase{"Télé-Québec", "tele quebec"}, NameCase{"4K", "4k"}));

TEST(Identity, DifferentChannelsKeepDifferentNames) {
    // Brackets are not dropped blindly: a language in them tells two channels apart, unlike
    // (720p).
    EXPECT_NE(plain_name("France 24 (English)"), plain_name("France 24 (French)"));
    EXPECT_NE(plain_name("Sky 1"), plain_name("Sky 2"));
    // A tvg-id is compared without case and without the part from "@" on, so "3sat.de@SD" and
    // "3Sat.de" are one id. The TvgIdSchemeChanged case has ids that differ by the same suffix.
    EXPECT_EQ(plain_tvg_id("3sat.de@SD"), plain_tvg_id("3Sat.de"));
}

}  // namespace
