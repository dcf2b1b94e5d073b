// SPDX-License-Identifier: GPL-3.0-or-later
// Every edit of the tree, as one table: apply it, compare the JSON text with
// the expected one; undo it, the original text comes back byte for byte;
// redo it, the expected text again. Later operations add their rows here.
#include <gtest/gtest.h>

#include "app/document/emw_file_utils.h"
#include "app/document/m3u_reader.h"
#include "app/document/m3u_writer.h"
#include "app/document/output_sink.h"
#include "app/document/row_identity.h"
#include "app/editing/bulk_edit_channels_edit.h"
#include "app/editing/copy_move_items_edit.h"
#include "app/editing/import_edit.h"
#include "app/editing/item_edits.h"
#include "app/editing/place_items_edit.h"
#include "app/editing/playlist_document.h"
#include "app/editing/remove_items_edit.h"
#include "app/editing/reorder_items_edit.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

using namespace vestrel;

namespace {

using Target = RemoveItemsEdit::Target;

// The leading true marks the target as a group, which is looked up by its key at the edit's level.
// The record stays empty, because a group target carries no channel fields.
Target group(std::string key) { return Target{true, std::move(key), {}}; }
// A channel as a row would hand it over: a copy of the record with item_type.
Target channel_row(const Value& root, const std::vector<std::string>& path, std::size_t i) {
    // The path has to lead to a level that is a mapping with a _channels list, and i has to lie
    // inside that list. The chain dereferences each step without a check, so a bare channel list
    // such as Bare can't be addressed this way.
    const Map& rec = *level_at(root, path).map()->get("_channels").list()->items()[i].map();
    MapRef copy = Map::make();
    // Filling a new map entry by entry gives an object with the record's contents but another
    // identity. The removal therefore can't match it as the object itself and has to go by
    // _unique_id, or by name and url where there is no id.
    for (const Entry& e : rec) copy->set(e.key(), e.value);
    copy->set("item_type", "channel");
    return Target{false, {}, Value(copy)};
}
// The record is parsed from text, so it is no object of the tree and can match on its fields
// alone. Cases use it for records without an id, and for records the tree doesn't hold.
Target channel_fields(std::string json) { return Target{false, {}, parse_json_text(json)}; }
// The record in the tree itself.
Target channel_object(const Value& root, const std::vector<std::string>& path, std::size_t i) {
    // No copy is made here: the target holds the value that stands in the list, so the edit can
    // recognise it by identity. With index 2 of kTree the second A goes, while channel_row with
    // the same index takes the first A.
    return Target{false, {}, level_at(root, path).map()->get("_channels").list()->items()[i]};
}

// One row of a table: a starting text, an action and the expected text. The five tables in the
// code below share this type and run through the one EditTable test, so a new edit needs only rows
// and no test body of its own.
struct EditCase {
    const char* name;
    // The text is parsed again for each test, so a case can change its tree freely without
    // touching another case that starts from the same constant.
    const char* before;
    // Makes the edit (or does the run) on the document; false = nothing recorded.
    std::function<bool(PlaylistDocument&)> act;
    const char* after;  // nullptr: the tree stays as it was
};

// Nearly all comparisons of trees go through this text. It shows the order of keys and the digits
// of numbers as well as the contents, so 1.50 against 1.5, or two groups swapped, counts as a
// difference.
std::string json(const Value& v) { return to_json_text(v); }
// Passing the expected text through the same reader and writer takes out the line breaks and
// indentation of the raw literals. What is left to compare is contents, key order and number text.
std::string normal(const char* text) { return json(parse_json_text(text)); }

// The targets are complete before this call begins, so helpers such as channel_row read their rows
// from the unedited tree. The result of apply tells whether a step was recorded, which is false
// when no target matched.
bool remove(PlaylistDocument& d, std::vector<std::string> path, std::vector<Target> targets) {
    return d.apply(std::make_unique<RemoveItemsEdit>(std::move(path), std::move(targets)));
}

// The two A records share one _unique_id and differ only in tvg-id, which shows which of them an
// edit took. Sports lists its sub-group before _channels, n is written 1.50 to show whether digits
// survive, and Bare is a channel list standing directly under a group name. The expected texts
// below repeat these details, so a change here has to be carried into them.
const char* kTree = R"({
  "_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
  "News": {"_channels": [{"name": "N", "url": "n"}]},
  "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
             "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
  "Bare": [{"name": "x", "url": "y"}]
})";

// The table is a static inside the function, so it is built on the first call and is ready
// whenever gtest asks for the parameters, whatever the order in which other static objects are set
// up.
const std::vector<EditCase>& cases() {
    static const std::vector<EditCase> table = {
        {"remove a root group", kTree, [](PlaylistDocument& d) { return remove(d, {}, {group("News")}); },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"two groups and a channel of the root at once", kTree,
         [](PlaylistDocument& d) {
             // Groups and channels can be mixed in one edit, and one undo brings all of them back.
             // Row 1 is B, so both A records stay and only News is left beside the channel list.
             return remove(d, {}, {group("Sports"), group("Bare"), channel_row(d.root(), {}, 1)});
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]}})"},
        {"a row's copy goes by _unique_id: the first of two twins", kTree,
         [](PlaylistDocument& d) { return remove(d, {}, {channel_row(d.root(), {}, 2)}); },
         R"({"_channels": [{"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"the very record goes, even with a twin before it", kTree,
         [](PlaylistDocument& d) { return remove(d, {}, {channel_object(d.root(), {}, 2)}); },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"both twins selected: both go", kTree,
         [](PlaylistDocument& d) {
             // Both copies carry the id ::A::u1. The first target takes the record at place 0; the
             // second must not match that one again and goes on to place 2, which leaves B alone.
             return remove(d, {}, {channel_row(d.root(), {}, 0), channel_row(d.root(), {}, 2)});
         },
         R"({"_channels": [{"name": "B", "url": "u2", "_unique_id": "::B::u2"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"without an id, name and url decide, deep in the tree", kTree,
         [](PlaylistDocument& d) {
             // Neither the given record nor the stored one has a _unique_id, so equal name and url
             // are enough. The extra key x has no counterpart in the tree and doesn't prevent the
             // match.
             return remove(d, {"Sports", "Football"}, {channel_fields(R"({"name": "F2", "url": "f2", "x": 1})")});
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"a group and a channel of a sub-level; numbers keep their text", kTree,
         [](PlaylistDocument& d) {
             // Taking the last channel out leaves an empty _channels list instead of dropping the
             // key. Bare and the other levels are untouched, as targets apply to the level named
             // by the path and not to the levels around it.
             return remove(d, {"Sports"}, {group("Football"), channel_row(d.root(), {"Sports"}, 0)});
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"_channels": []},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"the first and the last channel with a group between them", kTree,
         [](PlaylistDocument& d) {
             // The channels stand at places 0 and 2 of the list as it was before the edit. Taking
             // out the first shifts the other to place 1, so the edit must not rely on the old
             // numbers while it removes, and undo has to put each back at its own place.
             return remove(d, {}, {channel_object(d.root(), {}, 0), group("News"), channel_object(d.root(), {}, 2)});
         },
         R"({"_channels": [{"name": "B", "url": "u2", "_unique_id": "::B::u2"}],
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"the same record given twice: the second time its twin goes", kTree,
         [](PlaylistDocument& d) {
             // The first target takes the record at place 0 by identity. For the second that
             // record is already taken, so the search falls back to the id ::A::u1 and finds the
             // twin at place 2.
             return remove(d, {}, {channel_object(d.root(), {}, 0), channel_object(d.root(), {}, 0)});
         },
         R"({"_channels": [{"name": "B", "url": "u2", "_unique_id": "::B::u2"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"a run of rows side by side, and one that is not there", kTree,
         [](PlaylistDocument& d) {
             // The middle target matches nothing and is passed over without stopping the others.
             // Since rows 0 and 1 do match, the edit is recorded, and its undo puts back two
             // channels, not three.
             return remove(d, {},
                           {channel_row(d.root(), {}, 0), channel_fields(R"({"name": "Z", "url": "z"})"),
                            channel_row(d.root(), {}, 1)});
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"every channel of a level, by name and url, last first", kTree,
         [](PlaylistDocument& d) {
             // The targets come in the opposite order to the list. The result doesn't depend on
             // that order, and undo must still restore F1 before F2.
             return remove(
                 d, {"Sports", "Football"},
                 {channel_fields(R"({"name": "F2", "url": "f2"})"), channel_fields(R"({"name": "F1", "url": "f1"})")});
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": []},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"the first and the last group, one of them named twice", kTree,
         [](PlaylistDocument& d) {
             // Naming Bare twice removes it once, and the second mention is no error. Undo has to
             // put News back between _channels and Sports and Bare back at the end, so the place
             // of each key matters as well as its value.
             return remove(d, {}, {group("Bare"), group("News"), group("Bare")});
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]}})"},
        {"no match changes nothing", kTree,
         [](PlaylistDocument& d) {
             // A target with the key _channels is not accepted as a group, so the channel list
             // can't be removed as if it were one. With the unknown group and the unknown channel
             // nothing matches, and apply reports false.
             return remove(d, {}, {group("Nope"), group("_channels"), channel_fields(R"({"name": "Z", "url": "z"})")});
         },
         nullptr},
        {"a selected channel of a bare channel list goes", kTree,
         [](PlaylistDocument& d) { return remove(d, {"Bare"}, {channel_fields(R"({"name": "x", "url": "y"})")}); },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": []})"},
        {"a level path that leads nowhere", kTree,
         [](PlaylistDocument& d) {
             // The first step of the path is already missing. The edit answers false and leaves
             // the document without a step to undo; it doesn't create the level and doesn't throw.
             return remove(d, {"Gone", "Away"}, {group("X")});
         },
         nullptr},
        {"a plug-in run, recorded as a snapshot", kTree,
         [](PlaylistDocument& d) {
             // A run has to be opened before the first change, because from here on the tree is
             // altered directly and no edit notes what was there. end_snapshot then turns all the
             // changes into one step, or returns false if it finds none.
             d.begin_snapshot();
             Map& root = *d.root().map();
             root.erase("News");
             // A key the map doesn't have yet goes to the end, so Extra follows _channels in the
             // expected text. Sports is looked up by key, which makes the shift caused by erasing
             // News harmless.
             root.get("Sports").map()->set("Extra", Value::new_list());
             root.get("_channels").list()->items()[1].map()->set("name", "B2");
             return d.end_snapshot();
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B2", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}], "Extra": []},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"a run that replaces the root", kTree,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             // The whole tree is exchanged while the run is open, and it still counts as a single
             // step. The test then checks that undo returns the earlier root object itself and not
             // an equal copy.
             d.replace_root(parse_json_text(R"({"Only": {"_channels": []}})"));
             return d.end_snapshot();
         },
         R"({"Only": {"_channels": []}})"},
        {"a run that changes nothing is not recorded", kTree,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             Map& root = *d.root().map();
             // This handle keeps the group alive while it is out of the map, so the very same
             // object can be put back.
             const Value news = root.get("News");
             root.erase("News");
             // News stood at place 1, between _channels and Sports. Inserting it there again
             // restores both the contents and the key order, so the run ends where it began. With
             // set it would land at the end, and the order of keys would count as a change.
             root.insert_at(1, "News", news);
             return d.end_snapshot();
         },
         nullptr},
        {"a run that adds, drops and changes keys of records; a number gets other digits", kTree,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             Map& root = *d.root().map();
             List& top = *root.get("_channels").list();
             // Setting a key the record lacks puts it last, while setting one it has, like tvg-id
             // two lines further down, changes the value in its place. The expected text depends
             // on both rules, and undo has to reverse additions, removals and changes alike.
             top[0].map()->set("stream_ok", true);
             top[1].map()->erase("url");
             top[2].map()->set("tvg-id", "t2");
             top[2].map()->erase("name");
             // insert_at with place 0 puts the new key before name. Undo therefore has to restore
             // the order of a record's keys and can't just delete or rewrite values.
             level_at(d.root(), {"News"})
                 .map()
                 ->get("_channels")
                 .list()
                 ->items()[0]
                 .map()
                 ->insert_at(0, "tvg-chno", "7");
             // As numbers 1.5 and 1.50 are equal, but the tree keeps a number's text. The run must
             // notice the other digits and record them, and undo must bring the trailing zero
             // back.
             level_at(d.root(), {"Sports"})
                 .map()
                 ->get("_channels")
                 .list()
                 ->items()[0]
                 .map()
                 ->set("n", Value::number("1.5"));
             return d.end_snapshot();
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1", "stream_ok": true},
                {"name": "B", "_unique_id": "::B::u2"},
                {"url": "u1", "_unique_id": "::A::u1", "tvg-id": "t2"}],
             "News": {"_channels": [{"tvg-chno": "7", "name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.5}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"a run that reorders groups, reverses a list and shortens and lengthens others", kTree,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             Map& root = *d.root().map();
             // Before the move the keys are _channels, News, Sports and Bare, at places 0 to 3.
             // Moving place 3 to place 0 puts Bare in front and shifts the others down by one.
             root.move(3, 0);
             std::vector<Value>& top = root.get("_channels").list()->items();
             std::reverse(top.begin(), top.end());
             // Erasing place 0 takes F1 out and leaves F2. With the reversal above and the added
             // record below, the run holds a list that keeps its length, one that shrinks and one
             // that grows.
             level_at(d.root(), {"Sports", "Football"}).map()->get("_channels").list()->erase(0);
             root.get("Bare").list()->push_back(parse_json_text(R"({"name": "z"})"));
             return d.end_snapshot();
         },
         R"({"Bare": [{"name": "x", "url": "y"}, {"name": "z"}],
             "_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"Football": {"_channels": [{"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}]}})"},
        // The moved group's channel takes the title of its new place.
        {"a run that changes a group, then moves it into a group it made", kTree,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             Map& root = *d.root().map();
             // The handle keeps the group in existence between its erasure from the root and its
             // insertion under Box.
             const Value news = root.get("News");
             // The record is changed while its group still stands at the root, and the group moves
             // afterwards. Undo has to put the old name back into the record as well as the group
             // back into its old place.
             news.map()->get("_channels").list()->items()[0].map()->set("name", "N2");
             root.erase("News");
             Value box = Value::new_map();
             box.map()->set("Inner", news);
             // When the run ends, the channel has a new path and gets the title Sports/Box/Inner,
             // though the run itself writes no title. The channels of Football stayed where they
             // were and gain no group-title.
             root.get("Sports").map()->set("Box", box);
             return d.end_snapshot();
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "Sports": {"Football": {"_channels": [{"name": "F1", "url": "f1"}, {"name": "F2", "url": "f2"}]},
                        "_channels": [{"name": "S", "url": "s", "n": 1.50}],
                        "Box": {"Inner": {"_channels": [
                            {"name": "N2", "url": "n", "group-title": "Sports/Box/Inner"}]}}},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"a run that changes a record, then removes it with its group", kTree,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             // After the run this record is no longer reachable from the root, yet undo has to
             // show it with its old name F1. That works only if the contents are noted when the
             // run begins; reading them at its end would bring back the name gone.
             level_at(d.root(), {"Sports", "Football"})
                 .map()
                 ->get("_channels")
                 .list()
                 ->items()[0]
                 .map()
                 ->set("name", "gone");
             level_at(d.root(), {"Sports"}).map()->erase("Football");
             return d.end_snapshot();
         },
         R"({"_channels": [{"name": "A", "url": "u1", "_unique_id": "::A::u1"},
                {"name": "B", "url": "u2", "_unique_id": "::B::u2"},
                {"name": "A", "url": "u1", "_unique_id": "::A::u1", "tvg-id": "twin"}],
             "News": {"_channels": [{"name": "N", "url": "n"}]},
             "Sports": {"_channels": [{"name": "S", "url": "s", "n": 1.50}]},
             "Bare": [{"name": "x", "url": "y"}]})"},
        {"a run that changes the root, then puts another in its place", kTree,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             // The old root loses News and gains X before it is replaced. Undo has to bring back
             // the old root object and also reverse these two changes inside it, since only both
             // together give the original text.
             d.root().map()->erase("News");
             d.root().map()->set("X", "1");
             d.replace_root(parse_json_text(R"({"Only": {"_channels": []}})"));
             return d.end_snapshot();
         },
         R"({"Only": {"_channels": []}})"},
        {"a new root outside a run", kTree,
         [](PlaylistDocument& d) {
             // Without begin_snapshot the replacement records a step of its own. The size of the
             // history then serves as the answer to whether something was recorded.
             d.replace_root(parse_json_text(R"({"_channels": [{"name": "solo", "url": "s"}]})"));
             return d.history().size() == 1;
         },
         R"({"_channels": [{"name": "solo", "url": "s"}]})"},
    };
    return table;
}

// The fixture has no state. Each table is attached to it by an instantiation with its own prefix,
// so all the cases go through the same steps of apply, undo and redo.
class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, ApplyUndoRedo) {
    const EditCase& c = GetParam();
    PlaylistDocument doc(parse_json_text(c.before));
    // A second handle on the root as it was before the edit. It keeps that object alive, so
    // identity can still be checked after a case has replaced the root.
    const Value root_object = doc.root();
    const std::string original = json(doc.root());

    const bool recorded = c.act(doc);
    // For an edit that must do nothing, a false result alone is not enough: there must also be no
    // step to undo, no mark of modification and the same text as before.
    if (!c.after) {
        EXPECT_FALSE(recorded);
        EXPECT_FALSE(doc.can_undo());
        EXPECT_FALSE(doc.is_modified());
        EXPECT_EQ(json(doc.root()), original);
        return;
    }
    // The rest makes sense only with a recorded step, so the test ends here if there is none
    // instead of failing again at each undo.
    ASSERT_TRUE(recorded);
    const std::string expected = normal(c.after);
    EXPECT_EQ(json(doc.root()), expected);
    EXPECT_TRUE(doc.is_modified());

    // Twice round: the second undo and redo work on what the first left.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(json(doc.root()), original) << "undo, round " << round;
        // Equal text would also pass if undo built a new tree. This holds it to the stricter rule
        // that the root object stays the same one, even in the cases where the run put another
        // root in its place.
        EXPECT_TRUE(doc.root().same(root_object)) << "undo gives back the root object itself";
        // One undo leads back to the state the document was created with, which counts as
        // unmodified. The redo below has to set the mark again, so it follows the position in the
        // history and doesn't merely remember that an edit took place.
        EXPECT_FALSE(doc.is_modified());
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(json(doc.root()), expected) << "redo, round " << round;
        EXPECT_TRUE(doc.is_modified());
    }
}

// Test names from the cases' own words.
std::string case_name(const ::testing::TestParamInfo<EditCase>& info) {
    // gtest accepts only letters, digits and underscores in these names and needs each one to be
    // different within an instantiation. Every other character becomes an underscore, so two cases
    // of a table mustn't differ in punctuation alone.
    std::string n;
    // The cast is needed because isalnum is defined for the values of unsigned char and for EOF,
    // and a plain char may be negative.
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// The prefix sets this table's tests apart from those of the other tables that use the same
// fixture, and each instantiation of a fixture needs its own.
INSTANTIATE_TEST_SUITE_P(Edits, EditTable, ::testing::ValuesIn(cases()), case_name);

// Undo of a removal brings back the very objects, so references held
// elsewhere (a script's, a row's) still point into the tree.
TEST(RemoveItems, UndoRestoresTheSameObjects) {
    PlaylistDocument doc(parse_json_text(kTree));
    // These handles are taken before the removal and stay valid while the objects are out of the
    // tree. The checks with same further down compare against them, so an undo that inserted equal
    // copies would fail.
    const Value sports = doc.root().map()->get("Sports");
    const Value b = doc.root().map()->get("_channels").list()->items()[1];
    ASSERT_TRUE(remove(doc, {}, {group("Sports"), channel_object(doc.root(), {}, 1)}));
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.root().map()->get("Sports").same(sports));
    EXPECT_TRUE(doc.root().map()->get("_channels").list()->items()[1].same(b));
}

// A level holding the same record at two places (a plug-in can make one):
// removing it takes its first place; undo puts the very objects back at
// both places, and redo takes the same place again.
TEST(RemoveItems, ARecordAtTwoPlacesLosesItsFirst) {
    Value root = parse_json_text(kTree);
    List& chans = *root.map()->get("_channels").list();
    // The value is copied out of the list before push_back, which may move the list's elements and
    // leave a reference to place 1 dangling. The copy still refers to the same record, so the list
    // ends up holding one object twice.
    const Value shared = chans[1];
    chans.push_back(shared);  // A, B, A twin, B again
    PlaylistDocument doc(root);
    // Handles to all four places in their order. After the removal the places 0, 2 and 3 of this
    // list have to remain, and after each undo all four have to match by identity.
    const std::vector<Value> before(chans.begin(), chans.end());
    // The target is the record itself, which stands at places 1 and 3. One target takes one place,
    // so the second occurrence stays and becomes the last of the three.
    ASSERT_TRUE(remove(doc, {}, {Target{false, {}, shared}}));
    const List& now = *doc.root().map()->get("_channels").list();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_TRUE(now[0].same(before[0]));
    EXPECT_TRUE(now[1].same(before[2]));
    EXPECT_TRUE(now[2].same(shared));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc.undo());
        const List& back = *doc.root().map()->get("_channels").list();
        ASSERT_EQ(back.size(), before.size());
        // Comparing text would not tell the shared record from an equal one. The check by identity
        // shows that both places hold the same object again.
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(back[i].same(before[i])) << i;
        ASSERT_TRUE(doc.redo());
        const List& again = *doc.root().map()->get("_channels").list();
        ASSERT_EQ(again.size(), 3u);
        // The twin at place 1 shows that redo took the first occurrence out again. Had it taken
        // the last one, the shared record would stand here.
        EXPECT_TRUE(again[1].same(before[2]));
        EXPECT_TRUE(again[2].same(shared));
    }
}

// After undo the view goes back to the level of the edit with the rows it
// touched; after redo to the same level, where the rows were.
TEST(RemoveItems, FocusNamesTheLevelAndRows) {
    PlaylistDocument doc(parse_json_text(kTree));
    // A channel and a group of one level are removed in a single edit, the channel named first.
    // The focus sorts them by kind, so the order of the targets doesn't decide which row counts as
    // the first.
    ASSERT_TRUE(remove(doc, {"Sports"}, {channel_row(doc.root(), {"Sports"}, 0), group("Football")}));
    ASSERT_TRUE(doc.undo());
    // take_focus hands over the place that the last undo or redo left and clears it, which is why
    // the test takes it after each step.
    std::optional<EditFocus> f = doc.take_focus();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_path, std::vector<std::string>{"Sports"});
    EXPECT_EQ(f->group_keys, std::vector<std::string>{"Football"});
    EXPECT_EQ(f->first_row, 0u);  // Football is the level's first row
    EXPECT_FALSE(doc.take_focus()) << "taken once";
    ASSERT_TRUE(doc.redo());
    f = doc.take_focus();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_path, std::vector<std::string>{"Sports"});
    // After redo the group is gone again, so there is no key left to select and only the level is
    // given.
    EXPECT_TRUE(f->group_keys.empty());
}

// Edits made before a plug-in run still find their levels after the run's
// undo (edits go by level path).
TEST(RemoveItems, EditsBeforeASnapshotSurviveItsUndo) {
    PlaylistDocument doc(parse_json_text(kTree));
    // This removes F1 by an ordinary edit, and the run below then removes the whole level that the
    // edit worked on.
    ASSERT_TRUE(remove(doc, {"Sports", "Football"}, {channel_fields(R"({"name": "F1", "url": "f1"})")}));
    const std::string after_first = json(doc.root());
    doc.begin_snapshot();
    doc.root().map()->get("Sports").map()->erase("Football");
    ASSERT_TRUE(doc.end_snapshot());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(json(doc.root()), after_first);
    // The second undo belongs to the edit made before the run. It has to find Sports/Football
    // again in the tree that the run's undo produced and put F1 back there.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(json(doc.root()), normal(kTree));
    ASSERT_TRUE(doc.redo());
    ASSERT_TRUE(doc.redo());
    // Both steps are redone in order. After the run's redo the key itself is missing, so find
    // returns a null pointer rather than an empty group.
    EXPECT_EQ(doc.root().map()->get("Sports").map()->find("Football"), nullptr);
}

// A plug-in run's snapshot, and its undo, hold the tree's texts as further
// references to the storage the reader filled, never as texts made again:
// a snapshot of a big playlist would otherwise hold all its texts twice.
TEST(Snapshot, CopiesShareTheTextsAsRead) {
    PlaylistDocument doc(
        Value(parse_m3u_text("#EXTM3U\n"
                             "#EXTINF:-1 tvg-logo=\"https://logos.example.org/one.png\" "
                             "group-title=\"News\",News Channel Number One\n"
                             "https://cdn.example.net/live/one/index.m3u8\n")));
    // The lambda collects the addresses of the characters, not the texts. Two results are equal
    // only if the three fields lie in the same storage, which makes a text copied somewhere along
    // the way visible even when it reads the same. All three keys must exist, since the result of
    // find is used without a check.
    auto texts = [&] {
        const Map& rec = *level_at(doc.root(), {"News"}).map()->get("_channels").list()->items().at(0).map();
        std::vector<const char*> at;
        for (const char* k : {"name", "url", "tvg-logo"}) at.push_back(rec.find(k)->str().data());
        return at;
    };
    const std::vector<const char*> read = texts();
    doc.begin_snapshot();
    // With the record out of the tree, undo has to bring it back from what the run kept, and this
    // is the point at which a copied text could slip in.
    level_at(doc.root(), {"News"}).map()->get("_channels").list()->erase(0);
    ASSERT_TRUE(doc.end_snapshot());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(texts(), read);
}

// Every mapping and sequence of a tree, each once, in a fixed order.
std::vector<const void*> nodes_of(const Value& root) {
    std::vector<const void*> out;
    std::vector<Value> stack{root};
    while (!stack.empty()) {
        const Value v = stack.back();
        stack.pop_back();
        if (const Map* m = v.map()) {
            // A node already listed is skipped with everything below it, so shared nodes are
            // counted once and the walk ends even where a node can be reached by several ways. The
            // search is linear, which suits the small trees used here.
            if (std::find(out.begin(), out.end(), m) != out.end()) continue;
            out.push_back(m);
            for (const Entry& e : *m) stack.push_back(e.value);
        } else if (const List* l = v.list()) {
            if (std::find(out.begin(), out.end(), l) != out.end()) continue;
            out.push_back(l);
            for (const Value& item : *l) stack.push_back(item);
        }
    }
    return out;
}

// Undo puts the contents back into the very nodes that held them, redo into
// those the run left: references to any level or record (a script's, a
// row's) stay valid, not only the root's.
TEST(Snapshot, UndoAndRedoKeepEveryNode) {
    PlaylistDocument doc(parse_json_text(kTree));
    // Raw addresses are noted, so the comparison after undo fails as soon as a single level or
    // record has been replaced by an equal copy.
    const std::vector<const void*> before = nodes_of(doc.root());
    const std::string original = json(doc.root());
    doc.begin_snapshot();
    Map& root = *doc.root().map();
    // Bare moves from place 3 to place 1, behind _channels. With the lines that follow the run
    // covers a changed key order, a changed value, a dropped key, a removed group and a new group.
    root.move(3, 1);
    root.get("_channels").list()->items()[1].map()->set("name", "B2");
    root.get("_channels").list()->items()[2].map()->erase("tvg-id");
    level_at(doc.root(), {"Sports"}).map()->erase("Football");
    root.set("New", parse_json_text(R"({"_channels": [{"name": "n"}]})"));
    ASSERT_TRUE(doc.end_snapshot());
    // This list contains the nodes of the new group and no longer those of Football. Redo has to
    // bring back exactly these objects, so the history has to keep the new group's nodes while the
    // step is undone.
    const std::vector<const void*> after = nodes_of(doc.root());
    const std::string changed = json(doc.root());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(nodes_of(doc.root()), before) << "round " << round;
        EXPECT_EQ(json(doc.root()), original);
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(nodes_of(doc.root()), after) << "round " << round;
        EXPECT_EQ(json(doc.root()), changed);
    }
}

// A tree holding one node at several places (scripts can make one; the
// files cannot): the run notes each node once and undo keeps it one node.
// Forty levels each held twice are 2^40 paths, and no more than 41 nodes.
TEST(Snapshot, SharedNodesAreNotedOnceAndStayShared) {
    Value root = parse_json_text(R"({"_channels": []})");
    const Value twice = parse_json_text(R"({"_channels": [{"name": "S", "url": "s"}]})");
    // The same value is set under two keys, so One and Two are one node with two parents. A change
    // made through either of them shows in both.
    root.map()->set("One", twice);
    root.map()->set("Two", twice);
    const Value bottom = parse_json_text(R"({"_channels": [{"name": "deep", "url": "d"}]})");
    // Entry 0 is the bottom level, and each later entry holds the one before it under both l and
    // r. After the loop there are 41 entries, the last being the top that goes into the root as
    // Tree.
    std::vector<Value> levels{bottom};
    for (int i = 0; i < 40; ++i) {
        Value up = Value::new_map();
        up.map()->set("l", levels.back());
        up.map()->set("r", levels.back());
        levels.push_back(up);
    }
    root.map()->set("Tree", levels.back());
    PlaylistDocument doc(root);
    auto name_at = [](const Value& level) {
        return std::string(level.map()->get("_channels").list()->items()[0].map()->get("name").str());
    };
    // The text of this tree would be far too long to compare, so the structure is checked link by
    // link: 40 levels with two links each, plus the three keys at the root.
    auto still_shared = [&] {
        const Map& r = *doc.root().map();
        if (!r.get("One").same(twice) || !r.get("Two").same(twice) || !r.get("Tree").same(levels.back())) return false;
        for (std::size_t i = 1; i < levels.size(); ++i)
            if (!levels[i].map()->get("l").same(levels[i - 1]) || !levels[i].map()->get("r").same(levels[i - 1]))
                return false;
        return true;
    };

    doc.begin_snapshot();
    // The changes go through handles held by the test and not through the document. The run still
    // has to find them, because these nodes are reachable from the root.
    twice.map()->get("_channels").list()->items()[0].map()->set("name", "S2");
    bottom.map()->get("_channels").list()->items()[0].map()->set("name", "deep2");
    levels[20].map()->set("added", "x");
    ASSERT_TRUE(doc.end_snapshot());
    // The bound is 16 times 1024, or 16384 bytes. Notes kept for each path instead of each node
    // could not come near it, since the number of paths doubles with every level.
    EXPECT_LT(doc.history().kept_bytes(), std::size_t{16} << 10);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(name_at(twice), "S");
        EXPECT_EQ(name_at(bottom), "deep");
        // Level 20 lies in the middle of the chain and is reached by many paths. Its new key has
        // to disappear with one undo, which also shows that the node was restored in place.
        EXPECT_FALSE(levels[20].map()->contains("added"));
        EXPECT_TRUE(still_shared()) << "undo, round " << round;
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(name_at(twice), "S2");
        EXPECT_EQ(name_at(bottom), "deep2");
        EXPECT_EQ(levels[20].map()->get("added").str(), "x");
        EXPECT_TRUE(still_shared()) << "redo, round " << round;
    }
    // A run that changes nothing there is no step.
    doc.begin_snapshot();
    // The second run is opened on the tree as the last redo left it. Comparing it must find no
    // difference and return false, so the earlier steps have left nothing behind that looks like a
    // change.
    EXPECT_FALSE(doc.end_snapshot());
}

// A tree nested far deeper than any file (a script can build one): the run
// is noted and compared without a call per level.
TEST(Snapshot, ATreeFiftyThousandLevelsDeep) {
    constexpr int kDepth = 50'000;
    const Value root = Value::new_map();
    // One handle for each level, with the root at place 0 and the deepest at place 50,000. The
    // tests can then read and change any level directly, without walking down to it.
    std::vector<Value> chain{root};
    for (int i = 0; i < kDepth; ++i) {
        Value next = Value::new_map();
        chain.back().map()->set("g", next);
        chain.push_back(next);
    }
    chain.back().map()->set("name", "bottom");
    PlaylistDocument doc(root);
    // The walk goes down in a loop and compares each node with its handle. Writing the tree as
    // text is avoided here, as is any helper that would make one call for each level.
    auto reaches_the_same_nodes = [&] {
        Value at = doc.root();
        for (int i = 0; i < kDepth; ++i) {
            if (!at.same(chain[std::size_t(i)])) return false;
            at = at.map()->get("g");
        }
        return at.same(chain.back());
    };

    doc.begin_snapshot();
    chain.back().map()->set("name", "changed");
    // Place 25,000 is in the middle of the chain. Together with the change at the bottom it gives
    // two changed nodes far apart, and undo has to reach both.
    chain[kDepth / 2].map()->set("extra", Value::new_list());
    ASSERT_TRUE(doc.end_snapshot());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(chain.back().map()->get("name").str(), "bottom");
        EXPECT_FALSE(chain[kDepth / 2].map()->contains("extra"));
        EXPECT_TRUE(reaches_the_same_nodes());
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(chain.back().map()->get("name").str(), "changed");
        EXPECT_TRUE(chain[kDepth / 2].map()->get("extra").is_list());
        EXPECT_TRUE(reaches_the_same_nodes());
    }
    doc.begin_snapshot();
    // A run without changes has to look at the whole depth before it can answer false, so this
    // covers the comparison to the very end of the chain.
    EXPECT_FALSE(doc.end_snapshot());
}

// A run that changes one field of every channel keeps about that field per
// channel, not a copy of the playlist: ten such runs over 100,000 channels
// all stay in the history's budget, and undo and redo walk all of them.
TEST(Snapshot, OneFieldOfEveryChannelKeepsOnlyThatField) {
    constexpr std::size_t kChannels = 100'000;
    std::string text = "#EXTM3U\n";
    // The groups take 1000 channels each: channel 12345 falls into Group 12, and the whole file
    // has 100 groups. No channel has a tvg-chno, so the first run adds that field and later runs
    // replace it.
    for (std::size_t i = 0; i < kChannels; ++i) {
        const std::string n = std::to_string(i);
        text += "#EXTINF:-1 tvg-id=\"ch" + n + ".example\" tvg-logo=\"https://logos.example.net/" + n +
                ".png\" group-title=\"Group " + std::to_string(i / 1000) + "\",Channel " + n +
                "\nhttp://stream.example.net/live/" + n + "/index.m3u8\n";
    }
    PlaylistDocument doc(Value(parse_m3u_text(text)));
    text.clear();
    // Handles to all the records, gathered once. The runs and the checks use them instead of
    // searching the tree, which works only because undo and redo keep the record objects in place.
    std::vector<Value> records;
    for (const Entry& g : *doc.root().map())
        if (const Map* level = g.value.map())
            for (const Value& r : *level->get("_channels").list()) records.push_back(r);
    ASSERT_EQ(records.size(), kChannels);
    // For a record without tvg-chno this gives an empty text, which is what the check after
    // undoing run 0 expects.
    auto number_of = [&](std::size_t i) { return std::string(records[i].map()->get("tvg-chno").str()); };

    constexpr int kRuns = 10;
    std::vector<std::string> states{json(doc.root())};
    for (int run = 0; run < kRuns; ++run) {
        // The size is read before and after each run, so the bound below applies to the single run
        // and not to the sum of the earlier ones.
        const std::size_t kept_before = doc.history().kept_bytes();
        doc.begin_snapshot();
        for (std::size_t i = 0; i < kChannels; ++i)
            records[i].map()->set("tvg-chno", Value(std::to_string(std::size_t(run) * kChannels + i + 1)));
        ASSERT_TRUE(doc.end_snapshot());
        const std::size_t kept = doc.history().kept_bytes() - kept_before;
        // That allows 64 bytes for each channel, or 6,400,000 bytes for the run. Holding the
        // records' logo and stream addresses once more would go beyond it.
        EXPECT_LT(kept, kChannels * 64) << "run " << run;
        // Only three full texts are kept: place 0 before all runs, place 1 after the first and
        // place 2 after the last. The steps between them are checked through one channel's number,
        // as a text of 100,000 channels for each run would be costly.
        if (run == 0 || run == kRuns - 1) states.push_back(json(doc.root()));
    }
    // All ten steps must still be there. If the budget were exceeded, older steps might be
    // dropped, and the walk back to the start below would end too early.
    EXPECT_EQ(doc.history().size(), std::size_t(kRuns));
    EXPECT_LE(doc.history().kept_bytes(), doc.history().budget());

    for (int run = kRuns - 1; run >= 0; --run) {
        ASSERT_TRUE(doc.undo()) << "undo of run " << run;
        // Undoing a run must show the number written by the run before it. For run 3 that is 2
        // times 100,000 plus 8, so 200008, and for run 0 the field is gone again.
        EXPECT_EQ(number_of(7), run == 0 ? "" : std::to_string(std::size_t(run - 1) * kChannels + 8));
        if (run == 1) {
            // Undoing run 1 leaves the state after run 0, which is the text at place 1.
            EXPECT_EQ(json(doc.root()), states[1]);
        }
    }
    EXPECT_FALSE(doc.can_undo());
    EXPECT_EQ(json(doc.root()), states[0]);
    for (int run = 0; run < kRuns; ++run) ASSERT_TRUE(doc.redo());
    EXPECT_EQ(json(doc.root()), states[2]);
}

// --- adding, editing, renaming and removing items ---------------------------

// The ten dialog fields with name and url set, others empty unless given.
Value dialog_fields(const char* name, const char* url, std::vector<std::pair<const char*, const char*>> more = {}) {
    Value f = Value::new_map();
    // All fields are set to an empty text first, in the order of kChannelFields. Name, url and the
    // extra values then replace entries in their place, so a new record's key order doesn't depend
    // on which fields a case fills.
    for (std::string_view k : kChannelFields) f.map()->set(k, Value(""));
    f.map()->set("name", name);
    f.map()->set("url", url);
    for (const auto& [k, v] : more) f.map()->set(k, v);
    return f;
}

bool add_channel_at(PlaylistDocument& d, std::vector<std::string> path, const Value& fields) {
    // The record is made in a statement of its own because it needs the path, which the next line
    // moves away. The title is the path joined with slashes: Sports and Local give Sports/Local,
    // and the root gives an empty title.
    Value record = new_channel_record(*fields.map(), path);
    return d.apply(std::make_unique<AddChannelEdit>(std::move(path), std::move(record)));
}

// This returns the stored value itself, so an edit can find the record in the tree by identity. It
// serves both kinds of level, a mapping with _channels and a bare channel list.
Value record_at(const Value& root, const std::vector<std::string>& path, std::size_t i) {
    const Value level = level_at(root, path);
    const List* list = level.list() ? level.list() : level.map()->get("_channels").list();
    return list->items()[i];
}

bool edit_at(PlaylistDocument& d, std::vector<std::string> view_path, std::vector<std::string> record_path,
             std::size_t i, const Value& fields) {
    // The level shown and the level that holds the record are given separately, because a view can
    // show channels from elsewhere in the tree. The record is found wherever it stands, while the
    // view path is the level the edit belongs to.
    return d.apply(
        std::make_unique<EditChannelEdit>(std::move(view_path), record_at(d.root(), record_path, i), fields));
}

bool add_group_at(PlaylistDocument& d, std::vector<std::string> path, std::string name) {
    return d.apply(std::make_unique<AddGroupEdit>(std::move(path), std::move(name)));
}

// The path names the level that contains the group, not the group itself. For Bare under Sports
// the path is just Sports.
bool rename_at(PlaylistDocument& d, std::vector<std::string> path, std::string old_key, std::string new_key) {
    return d.apply(std::make_unique<RenameGroupEdit>(std::move(path), std::move(old_key), std::move(new_key)));
}

// The record A stands equal in four levels, among them the bare list, to show how far a recursive
// removal reaches. L has keys that are no dialog fields and a number as tvg-chno, which an edit
// has to keep or replace correctly. T has no group-title, the name Local occurs under two groups,
// and Sports/Local and Empty have no _channels.
const char* kItems = R"({
  "_channels": [{"name": "A", "url": "a", "group-title": ""}],
  "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
           "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                    "tvg-chno": 7, "x-m3u": "kept"},
                                   {"name": "A", "url": "a", "group-title": ""},
                                   {"name": "T", "url": "t"}]}},
  "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
  "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}],
  "Empty": {}
})";

// These cases cover single channels and groups. A false result here also stands for refusals: a
// name that is already taken, the reserved key _channels, a bare list that can't hold groups, and
// a path that leads nowhere.
const std::vector<EditCase>& item_cases() {
    static const std::vector<EditCase> table = {
        {"add a channel at the root: empty group-title, last row", kItems,
         [](PlaylistDocument& d) {
             // Only tvg-id is given beyond name and url. The other fields are stored as empty
             // texts and not left out, and the group-title follows them as the last key.
             return add_channel_at(d, {}, dialog_fields("New", "nu", {{"tvg-id", "id1"}}));
         },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""},
               {"name": "New", "tvg-id": "id1", "tvg-name": "", "tvg-logo": "", "tvg-country": "", "tvg-language": "",
                "tvg-url": "", "tvg-rec": "", "tvg-chno": "", "url": "nu", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": 7, "x-m3u": "kept"},
                                              {"name": "A", "url": "a", "group-title": ""}, {"name": "T", "url": "t"}]}},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}], "Empty": {}})"},
        {"add a channel two levels down; a level without _channels gets it", kItems,
         [](PlaylistDocument& d) {
             // Sports/Local starts as an empty mapping, so the edit has to create _channels first.
             // Undo then has to remove that key again, not just empty the list.
             return add_channel_at(d, {"Sports", "Local"}, dialog_fields("S", "s"));
         },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": 7, "x-m3u": "kept"},
                                              {"name": "A", "url": "a", "group-title": ""}, {"name": "T", "url": "t"}]}},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]},
                        "Local": {"_channels": [{"name": "S", "tvg-id": "", "tvg-name": "", "tvg-logo": "",
                                                 "tvg-country": "", "tvg-language": "", "tvg-url": "", "tvg-rec": "",
                                                 "tvg-chno": "", "url": "s", "group-title": "Sports/Local"}]}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}], "Empty": {}})"},
        {"add a channel to a bare channel list", kItems,
         [](PlaylistDocument& d) { return add_channel_at(d, {"Bare"}, dialog_fields("b", "bu")); },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": 7, "x-m3u": "kept"},
                                              {"name": "A", "url": "a", "group-title": ""}, {"name": "T", "url": "t"}]}},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"},
                      {"name": "b", "tvg-id": "", "tvg-name": "", "tvg-logo": "", "tvg-country": "", "tvg-language": "",
                       "tvg-url": "", "tvg-rec": "", "tvg-chno": "", "url": "bu", "group-title": "Bare"}],
             "Empty": {}})"},
        {"add a channel where the level path leads nowhere", kItems,
         [](PlaylistDocument& d) { return add_channel_at(d, {"Gone"}, dialog_fields("b", "bu")); }, nullptr},
        {"edit a channel: in place, group-title and other keys kept, missing fields last", kItems,
         [](PlaylistDocument& d) {
             // Keys the record already has keep their place: the number 7 becomes the text 8 where
             // it stood, and name changes at the front. Fields it lacks follow x-m3u in the
             // dialog's order, including the empty ones. The title isn't among the fields and so
             // stays as it was.
             return edit_at(d, {"News", "Local"}, {"News", "Local"}, 0,
                            dialog_fields("L2", "l", {{"tvg-logo", "http://x/l.png"}, {"tvg-chno", "8"}}));
         },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L2", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": "8", "x-m3u": "kept", "tvg-id": "", "tvg-name": "",
                                               "tvg-logo": "http://x/l.png", "tvg-country": "", "tvg-language": "",
                                               "tvg-url": "", "tvg-rec": ""},
                                              {"name": "A", "url": "a", "group-title": ""}, {"name": "T", "url": "t"}]}},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}], "Empty": {}})"},
        {"edit a channel of another level than the one shown", kItems,
         [](PlaylistDocument& d) {
             // The set of fields may be partial. Only name is written here, and url keeps its
             // value because the edit doesn't treat missing fields as empty.
             Value f = Value::new_map();
             f.map()->set("name", "B");
             return edit_at(d, {}, {"Bare"}, 1, f);
         },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": 7, "x-m3u": "kept"},
                                              {"name": "A", "url": "a", "group-title": ""}, {"name": "T", "url": "t"}]}},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "B", "url": "y"}], "Empty": {}})"},
        {"an edit that writes the values already there is not recorded", kItems,
         [](PlaylistDocument& d) {
             // Both values equal what the record has. The edit compares before it records, so
             // confirming a dialog without changes leaves no step behind.
             Value f = Value::new_map();
             f.map()->set("name", "A");
             f.map()->set("url", "a");
             return edit_at(d, {}, {}, 0, f);
         },
         nullptr},
        {"add a group: last key, an empty _channels", kItems,
         [](PlaylistDocument& d) { return add_group_at(d, {"News"}, "A/B"); },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": 7, "x-m3u": "kept"},
                                              {"name": "A", "url": "a", "group-title": ""}, {"name": "T", "url": "t"}]},
                      "A/B": {"_channels": []}},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}], "Empty": {}})"},
        {"add a group whose name the level has", kItems,
         [](PlaylistDocument& d) { return add_group_at(d, {}, "News"); }, nullptr},
        {"add a group named _channels to a level without channels", kItems,
         [](PlaylistDocument& d) { return add_group_at(d, {"Empty"}, "_channels"); }, nullptr},
        {"add a group to a bare channel list", kItems,
         [](PlaylistDocument& d) { return add_group_at(d, {"Bare"}, "G"); }, nullptr},
        {"rename the first group: it keeps its place, the titles below follow (and come back on undo)", kItems,
         [](PlaylistDocument& d) { return rename_at(d, {}, "News", "World/Wide"); },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "World/Wide": {"_channels": [{"name": "N", "url": "n", "group-title": "World/Wide"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "World/Wide/Local",
                                               "logo_valid": false, "tvg-chno": 7, "x-m3u": "kept"},
                                              {"name": "A", "url": "a", "group-title": "World/Wide/Local"},
                                              {"name": "T", "url": "t", "group-title": "World/Wide/Local"}]}},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}], "Empty": {}})"},
        {"rename a middle group: it keeps its place between the others", kItems,
         [](PlaylistDocument& d) { return rename_at(d, {}, "Sports", "Games"); },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": 7, "x-m3u": "kept"},
                                              {"name": "A", "url": "a", "group-title": ""}, {"name": "T", "url": "t"}]}},
             "Games": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": "Games/Football"}]},
                       "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}], "Empty": {}})"},
        {"rename the last group of the level", kItems,
         [](PlaylistDocument& d) { return rename_at(d, {}, "Empty", "Void"); },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": 7, "x-m3u": "kept"},
                                              {"name": "A", "url": "a", "group-title": ""}, {"name": "T", "url": "t"}]}},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}], "Void": {}})"},
        {"rename a bare channel list one level down: before its sibling still", R"({
            "Sports": {"Bare": [{"name": "b", "url": "b"}], "Local": {"_channels": []}}})",
         [](PlaylistDocument& d) { return rename_at(d, {"Sports"}, "Bare", "Listed"); },
         R"({"Sports": {"Listed": [{"name": "b", "url": "b"}], "Local": {"_channels": []}}})"},
        {"rename onto a name another entry of the level has", kItems,
         [](PlaylistDocument& d) { return rename_at(d, {}, "News", "Sports"); }, nullptr},
        {"rename onto _channels", kItems, [](PlaylistDocument& d) { return rename_at(d, {}, "News", "_channels"); },
         nullptr},
        {"rename to the same name", kItems, [](PlaylistDocument& d) { return rename_at(d, {}, "News", "News"); },
         nullptr},
        {"remove equal channels everywhere: one per level, bare lists too", kItems,
         [](PlaylistDocument& d) {
             // The given record lists its keys in another order than the stored ones, and it still
             // counts as equal. From the root down, one match is taken out of each level, which
             // empties _channels at the root and in Sports/Football but keeps the lists
             // themselves.
             return d.apply(std::make_unique<RemoveChannelRecursiveEdit>(
                 std::vector<std::string>{}, parse_json_text(R"({"url": "a", "name": "A", "group-title": ""})")));
         },
         R"({"_channels": [],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local", "logo_valid": false,
                                               "tvg-chno": 7, "x-m3u": "kept"}, {"name": "T", "url": "t"}]}},
             "Sports": {"Football": {"_channels": []}, "Local": {}},
             "Bare": [{"name": "x", "url": "y"}], "Empty": {}})"},
        {"a row's entry record carries item_type: equal to no stored record", kItems,
         [](PlaylistDocument& d) {
             // Here equality covers all the keys, unlike the match by id or by name and url in the
             // other removal. The additional item_type is enough to make the record differ from
             // each stored one, so nothing is removed.
             return d.apply(std::make_unique<RemoveChannelRecursiveEdit>(
                 std::vector<std::string>{},
                 parse_json_text(R"({"name": "A", "url": "a", "group-title": "", "item_type": "channel"})")));
         },
         nullptr},
        {"remove the first group of a name: the root's own keys come first", R"({
            "Deep": {"Local": {"_channels": [{"name": "d"}]}}, "Local": {"_channels": []}, "_channels": []})",
         [](PlaylistDocument& d) { return d.apply(std::make_unique<RemoveGroupRecursiveEdit>("Local")); },
         R"({"Deep": {"Local": {"_channels": [{"name": "d"}]}}, "_channels": []})"},
        {"remove the first group of a name: depth first in key order", kItems,
         [](PlaylistDocument& d) { return d.apply(std::make_unique<RemoveGroupRecursiveEdit>("Local")); },
         R"({"_channels": [{"name": "A", "url": "a", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News"}]},
             "Sports": {"Football": {"_channels": [{"name": "A", "url": "a", "group-title": ""}]}, "Local": {}},
             "Bare": [{"name": "A", "url": "a", "group-title": ""}, {"name": "x", "url": "y"}], "Empty": {}})"},
        {"_channels is no group to remove", kItems,
         [](PlaylistDocument& d) { return d.apply(std::make_unique<RemoveGroupRecursiveEdit>("_channels")); }, nullptr},
    };
    return table;
}

INSTANTIATE_TEST_SUITE_P(ItemEdits, EditTable, ::testing::ValuesIn(item_cases()), case_name);

// After undo and redo the view shows the level of the edit with the rows it
// touched, under the identity they have at that moment.
TEST(ItemEdits, FocusFollowsTheTouchedRows) {
    PlaylistDocument doc(parse_json_text(kItems));
    // The channel T is changed at place 2 of News/Local. That level has no sub-groups, so the row
    // number equals the place in the list.
    ASSERT_TRUE(edit_at(doc, {"News", "Local"}, {"News", "Local"}, 2, dialog_fields("T2", "t2")));
    ASSERT_TRUE(doc.undo());
    std::optional<EditFocus> f = doc.take_focus();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_path, (std::vector<std::string>{"News", "Local"}));
    // An identity is the path, the name and the url joined by two colons. After undo it has to be
    // built from the restored T and t, and after redo from T2 and t2, because the view couldn't
    // find the row under the other identity.
    EXPECT_EQ(f->channel_ids, std::vector<std::string>{"News::Local::T::t"});
    EXPECT_EQ(f->first_row, 2u);
    ASSERT_TRUE(doc.redo());
    f = doc.take_focus();
    EXPECT_EQ(f->channel_ids, std::vector<std::string>{"News::Local::T2::t2"});

    // The root's group rows are News, Sports, Bare and Empty, so Sports is row 1. A rename changes
    // the key but not the row, and the focus names whichever key is valid at that moment.
    ASSERT_TRUE(rename_at(doc, {}, "Sports", "Games"));
    ASSERT_TRUE(doc.undo());
    f = doc.take_focus();
    EXPECT_TRUE(f->level_path.empty());
    EXPECT_EQ(f->group_keys, std::vector<std::string>{"Sports"});
    EXPECT_EQ(f->first_row, 1u);  // the second group row, before and after
    ASSERT_TRUE(doc.redo());
    f = doc.take_focus();
    EXPECT_EQ(f->group_keys, std::vector<std::string>{"Games"});
    EXPECT_EQ(f->first_row, 1u);

    ASSERT_TRUE(add_group_at(doc, {"News"}, "G"));
    ASSERT_TRUE(doc.undo());
    f = doc.take_focus();
    EXPECT_EQ(f->level_path, std::vector<std::string>{"News"});
    // After undo the new group no longer exists and can't be selected. The row number remains as
    // the only hint of where it stood.
    EXPECT_TRUE(f->group_keys.empty());
    EXPECT_EQ(f->first_row, 1u);  // after Local, where the new group stood
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.take_focus()->group_keys, std::vector<std::string>{"G"});

    ASSERT_TRUE(add_channel_at(doc, {}, dialog_fields("Z", "z")));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.take_focus()->first_row, 5u);  // four groups, then A, then it
    ASSERT_TRUE(doc.redo());
    // The root has an empty path, so the identity of a channel there begins with the two colons.
    EXPECT_EQ(doc.take_focus()->channel_ids, std::vector<std::string>{"::Z::z"});
}

// A level with enough groups to be looked up through its index: a rename at
// the first, a middle and the last place keeps every key where it was, and
// the look-ups by the new and the old name answer through undo and redo.
TEST(ItemEdits, RenameKeepsTheKeyOrderOfABigLevel) {
    constexpr std::size_t kGroups = 40;
    Value root = Value::new_map();
    // The list holds the original order and stays unchanged, so each round can be compared with it
    // and not with a state that an earlier rename might have disturbed.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < kGroups; ++i) {
        keys.push_back("G" + std::to_string(i));
        root.map()->set(keys.back(), parse_json_text(R"({"_channels": [{"name": "c", "url": "u"}]})"));
    }
    PlaylistDocument doc(root);
    auto order = [&] {
        std::vector<std::string> out;
        for (const Entry& e : *doc.root().map()) out.push_back(e.key().str());
        return out;
    };
    // With 40 groups these are the places 0, 20 and 39.
    for (std::size_t pos : {std::size_t(0), kGroups / 2, kGroups - 1}) {
        SCOPED_TRACE(pos);
        const std::string old_key = keys[pos];
        ASSERT_TRUE(rename_at(doc, {}, old_key, "Renamed"));
        std::vector<std::string> expect = keys;
        expect[pos] = "Renamed";
        for (int round = 0; round < 2; ++round) {
            const Map& m = *doc.root().map();
            EXPECT_EQ(order(), expect);
            EXPECT_EQ(m.index_of("Renamed"), pos);
            EXPECT_FALSE(m.contains(old_key));
            // The channels were made without a group-title. The rename writes one for each channel
            // below the group, so the title appears here for the first time and equals the new
            // name.
            EXPECT_EQ(
                level_at(doc.root(), {"Renamed"}).map()->get("_channels").list()->items()[0].map()->get("group-title"),
                Value("Renamed"));
            ASSERT_TRUE(doc.undo());
            EXPECT_EQ(order(), keys);
            // Order and look-up are checked separately: the keys could stand correctly in sequence
            // while an index still gives an old place or still finds the old name.
            EXPECT_EQ(doc.root().map()->index_of(old_key), pos);
            EXPECT_FALSE(doc.root().map()->contains("Renamed"));
            ASSERT_TRUE(doc.redo());
        }
        // The loop ends with a redo, so one more undo is needed. It restores the original keys and
        // frees the name Renamed for the next place.
        ASSERT_TRUE(doc.undo());
    }
}

// An edit made before a plug-in run finds its record by place after the
// run's undo has put copies of the levels in the tree.
TEST(ItemEdits, ChannelEditSurvivesASnapshotUndo) {
    PlaylistDocument doc(parse_json_text(kItems));
    ASSERT_TRUE(edit_at(doc, {}, {}, 0, dialog_fields("A2", "a")));
    const std::string edited = json(doc.root());
    doc.begin_snapshot();
    // The run changes a different part of the tree than the edit did. Its undo still works on the
    // whole tree, and the edit has to find its record again afterwards.
    doc.root().map()->erase("Empty");
    ASSERT_TRUE(doc.end_snapshot());
    ASSERT_TRUE(doc.undo());
    ASSERT_EQ(json(doc.root()), edited);
    // This undoes the channel edit itself and must remove the fields that the dialog added, not
    // just put the old name back.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(json(doc.root()), normal(kItems));
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(json(doc.root()), edited);
}

// ---------------------------------------------------------------------------
// Importing a playlist into a level: one edit for the whole merge.

bool import(PlaylistDocument& d, std::vector<std::string> path, const char* file_top_level) {
    // Each call parses the file's text anew, so importing the same constant twice never puts one
    // node at two places of the tree.
    return d.apply(std::make_unique<ImportEdit>(std::move(path), parse_json_text(file_top_level).map_ref(), "x.m3u"));
}

// The imported top level has two groups and a _channels list as its last key. Which of the names
// collide depends on the level that receives them, and that is where the cases below differ.
const char* kImported = R"({"News": {"_channels": [{"name": "I", "url": "i", "group-title": "News"}]},
    "Sports": {"_channels": []}, "_channels": [{"name": "T", "url": "t", "group-title": ""}]})";

// Every key of the file becomes a key of the level, and a taken one gets an underscore and a
// number. That holds for _channels too: a level that already has it receives the file's channels
// as _channels_1, a bare list of its own. Records are taken over as they are, so their titles
// don't follow the new place.
const std::vector<EditCase>& import_cases() {
    static const std::vector<EditCase> table = {
        {"import into the root: taken names get a suffix", R"({"_channels": [], "News": {"_channels": []}})",
         [](PlaylistDocument& d) { return import(d, {}, kImported); },
         R"({"_channels": [], "News": {"_channels": []},
             "News_1": {"_channels": [{"name": "I", "url": "i", "group-title": "News"}]},
             "Sports": {"_channels": []},
             "_channels_1": [{"name": "T", "url": "t", "group-title": ""}]})"},
        {"import into a group keeps the imported titles", R"({"G": {"_channels": [{"name": "g", "url": "g"}]}})",
         [](PlaylistDocument& d) { return import(d, {"G"}, kImported); },
         R"({"G": {"_channels": [{"name": "g", "url": "g"}],
                   "News": {"_channels": [{"name": "I", "url": "i", "group-title": "News"}]},
                   "Sports": {"_channels": []},
                   "_channels_1": [{"name": "T", "url": "t", "group-title": ""}]}})"},
        {"a level without channels takes the imported ones", R"({"A": {}})",
         [](PlaylistDocument& d) { return import(d, {}, kImported); },
         R"({"A": {}, "News": {"_channels": [{"name": "I", "url": "i", "group-title": "News"}]},
             "Sports": {"_channels": []}, "_channels": [{"name": "T", "url": "t", "group-title": ""}]})"},
        {"an empty file adds nothing", R"({"A": {}})", [](PlaylistDocument& d) { return import(d, {}, "{}"); },
         nullptr},
    };
    return table;
}

INSTANTIATE_TEST_SUITE_P(Import, EditTable, ::testing::ValuesIn(import_cases()), case_name);

// The same file twice is two edits: each undo takes back its own keys.
TEST(Import, TwiceIsTwoStepsAndABareListLevelRefusesIt) {
    PlaylistDocument doc(parse_json_text(R"({"_channels": [], "Bare": [{"name": "b", "url": "b"}]})"));
    const std::string original = json(doc.root());
    ASSERT_TRUE(import(doc, {}, kImported));
    const std::string once = json(doc.root());
    ASSERT_TRUE(import(doc, {}, kImported));
    std::vector<std::string> keys;
    for (const Entry& e : *doc.root().map()) keys.push_back(e.key().str());
    // The first import finds only _channels taken and adds News, Sports and _channels_1. The
    // second finds all of these taken, so the groups get _1, while the channels skip the used
    // _channels_1 and become _channels_2.
    EXPECT_EQ(keys, (std::vector<std::string>{"_channels", "Bare", "News", "Sports", "_channels_1", "News_1",
                                              "Sports_1", "_channels_2"}));
    std::optional<EditFocus> f;
    ASSERT_TRUE(doc.undo());
    // The names of the second import depend on what the first one left, so undo has to remove
    // exactly the suffixed keys and leave the first set alone.
    EXPECT_EQ(json(doc.root()), once);
    ASSERT_TRUE(doc.redo());
    f = doc.take_focus();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->group_keys, (std::vector<std::string>{"News_1", "Sports_1", "_channels_2"}));
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(json(doc.root()), original);

    // A bare channel list shown: the merge fails before anything changes.
    EXPECT_THROW(import(doc, {"Bare"}, kImported), std::invalid_argument);
    EXPECT_EQ(json(doc.root()), original);
    // Both steps have been undone at this point and still count in the history. The import that
    // threw has neither added a step nor discarded the two that can be redone.
    EXPECT_EQ(doc.history().size(), 2u);
}

// ---------------------------------------------------------------------------
// Reordering, copy and move.

bool reorder(PlaylistDocument& d, std::vector<std::string> path, std::vector<std::string> ids,
             std::vector<std::string> keys, MoveDirection dir) {
    // Channels are named by identity and groups by key, as one press can move both. Each kind
    // moves within its own sequence.
    return d.apply(std::make_unique<ReorderItemsEdit>(std::move(path), std::move(ids), std::move(keys), dir));
}

// The two gaps are counted separately, one in the sequence of channels and one in the sequence of
// groups. A gap is the number of items before it, so 0 is the front.
bool place(PlaylistDocument& d, std::vector<std::string> path, std::vector<std::string> ids,
           std::vector<std::string> keys, std::size_t channel_gap, std::size_t group_gap) {
    return d.apply(
        std::make_unique<PlaceItemsEdit>(std::move(path), std::move(ids), std::move(keys), channel_gap, group_gap));
}

// A group row's work item, as the list builds it.
WorkItem group_item(const PlaylistDocument& d, const std::vector<std::string>& path, const std::string& key) {
    // The item carries the group's key and value together with the identity prefix of the level it
    // stands in.
    return {"group", group_entry(key, level_at(d.root(), path).map()->get(key), group_id_prefix(path))};
}
// A channel row's work item: the row's copy of the record in the tree.
WorkItem channel_item(const PlaylistDocument& d, const std::vector<std::string>& path, std::size_t i) {
    const Value level = level_at(d.root(), path);
    const List* list = level.is_list() ? level.list() : level.map()->get("_channels").list();
    MapRef copy = Map::make();
    // Like a row, the item holds a copy of the fields. The copy also gets item_type, and since the
    // channel is inserted from this copy, the key appears in the expected records at the
    // destination.
    for (const Entry& e : *(*list)[i].map()) copy->set(e.key(), e.value);
    copy->set("item_type", "channel");
    return {"channel", copy};
}

bool copy_move(PlaylistDocument& d, std::vector<std::string> source, std::vector<WorkItem> items,
               std::vector<std::string> dest, bool move) {
    // As the window does: a refused destination makes no edit.
    if (copy_move_refusal(d.root(), source, items, dest, move)) return false;
    // The refusal has to be asked for before this line, because source, items and destination are
    // moved into the edit here.
    return d.apply(std::make_unique<CopyMoveItemsEdit>(std::move(source), std::move(items), std::move(dest), move));
}

// Channels 1 and 3 are equal down to the _unique_id, so a selection by id means both of them. Late
// has its _channels after a group, which shows whether an edit changes the key order, and Bare is
// a list that can be moved as a group or shown as a level.
const char* kLevel = R"j({
  "_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
  "G1": {"_channels": []}, "G2": {"_channels": []}, "G3": {"_channels": []},
  "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                  {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]},
  "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]
})j";

// The raw strings use the delimiter j because texts such as News (1) put a closing bracket
// directly before a quote, which would end a plain raw string. W contains a group with an empty
// name to test how titles are joined, and NoCh has no channel list.
const char* kGroups = R"j({
  "_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"}],
  "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News", "_unique_id": "News::N::n"}],
           "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
  "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
  "NoCh": {"Sub": {}},
  "W": {"": {"Z": {"_channels": []}, "_channels": []}},
  "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}]
})j";

// The same key _m3u_header stands at the root and inside Sub. At the root it is the file's header
// and takes no part in the order of groups; in Sub it is an entry like any other.
const char* kHeaderRoot = R"j({
  "_m3u_header": "x-tvg-url=\"http://e/g.xml\"",
  "G1": {"_channels": []}, "G2": {"_channels": []},
  "_channels": [{"name": "a", "url": "1"}],
  "Sub": {"_m3u_header": "t", "X": {}}
})j";

// The table covers moves by one row, drops at a gap, and copies and moves between levels. A
// reorder or drop that involves groups writes _channels as the first key, while one that involves
// only channels leaves the key where it is.
const std::vector<EditCase>& reorder_copy_move_cases() {
    static const std::vector<EditCase> table = {
        {"up: channels and groups in one press; twins of a selected id move too", kLevel,
         [](PlaylistDocument& d) {
             // The id selects the channels at places 1 and 3. Each passes the one above it, so a,
             // b, c, b becomes b, a, b, c; G2 and G3 pass G1 together and keep their own order.
             return reorder(d, {}, {"::b::2"}, {"G2", "G3"}, MoveDirection::Up);
         },
         R"j({"_channels": [{"name": "b", "url": "2", "_unique_id": "::b::2"}, {"name": "a", "url": "1", "_unique_id": "::a::1"},
                {"name": "b", "url": "2", "_unique_id": "::b::2"}, {"name": "c", "url": "3", "_unique_id": "::c::3"}],
             "G2": {"_channels": []}, "G3": {"_channels": []}, "G1": {"_channels": []},
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]})j"},
        {"first channel at the top: no channel moves, the selected group still does", kLevel,
         [](PlaylistDocument& d) {
             // Since a is already at the top, the channels don't move at all, not even c, which
             // has room above it. The groups are judged on their own, so Bare still passes Late.
             return reorder(d, {}, {"::a::1", "::c::3"}, {"Bare"}, MoveDirection::Up);
         },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G1": {"_channels": []}, "G2": {"_channels": []}, "G3": {"_channels": []},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}],
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]}})j"},
        {"a group at the top going up moves nothing but puts _channels first", kLevel,
         [](PlaylistDocument& d) { return reorder(d, {"Late"}, {}, {"X"}, MoveDirection::Up); },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G1": {"_channels": []}, "G2": {"_channels": []}, "G3": {"_channels": []},
             "Late": {"_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                    {"name": "q", "url": "q", "_unique_id": "Late::q::q"}], "X": {}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]})j"},
        {"only channels selected: _channels keeps its place after the groups", kLevel,
         [](PlaylistDocument& d) { return reorder(d, {"Late"}, {"Late::p::p"}, {}, MoveDirection::Down); },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G1": {"_channels": []}, "G2": {"_channels": []}, "G3": {"_channels": []},
             "Late": {"X": {}, "_channels": [{"name": "q", "url": "q", "_unique_id": "Late::q::q"},
                                             {"name": "p", "url": "p", "_unique_id": "Late::p::p"}]},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]})j"},
        {"a bare channel list shown: its channels move", kLevel,
         [](PlaylistDocument& d) { return reorder(d, {"Bare"}, {"Bare::y::y"}, {}, MoveDirection::Up); },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G1": {"_channels": []}, "G2": {"_channels": []}, "G3": {"_channels": []},
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]},
             "Bare": [{"name": "y", "url": "y", "_unique_id": "Bare::y::y"}, {"name": "x", "url": "x", "_unique_id": "Bare::x::x"}]})j"},
        {"last items going down: nothing moves, nothing recorded", kLevel,
         [](PlaylistDocument& d) { return reorder(d, {}, {"::b::2"}, {"Bare"}, MoveDirection::Down); }, nullptr},
        {"a plug-in's _move_group passes the level's _channels", kLevel,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             // This function works on the level's keys directly, and to it _channels is a key like
             // the others. G1 therefore changes places with the channel list, which a reorder
             // through the edit wouldn't do.
             move_group(d.root(), "G1", MoveDirection::Up);
             move_group(d.root(), "Bare", MoveDirection::Down);  // last already
             return d.end_snapshot();
         },
         R"j({"G1": {"_channels": []},
             "_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G2": {"_channels": []}, "G3": {"_channels": []},
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]})j"},
        {"a plug-in's _move_channel: the record itself, else by _unique_id", kLevel,
         [](PlaylistDocument& d) {
             d.begin_snapshot();
             const Value late = level_at(d.root(), {"Late"});
             // The record given has nothing but an id, so it can only be found by _unique_id. It
             // moves q above p inside Late.
             move_channel(late, parse_json_text(R"j({"_unique_id": "Late::q::q"})j"), MoveDirection::Up);
             // Here the stored record itself is handed over. c goes from place 2 to place 3 and
             // passes the second b, and the two changes together form one step.
             move_channel(d.root(), d.root().map()->get("_channels").list()->items()[2], MoveDirection::Down);
             return d.end_snapshot();
         },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "b", "url": "2", "_unique_id": "::b::2"}, {"name": "c", "url": "3", "_unique_id": "::c::3"}],
             "G1": {"_channels": []}, "G2": {"_channels": []}, "G3": {"_channels": []},
             "Late": {"X": {}, "_channels": [{"name": "q", "url": "q", "_unique_id": "Late::q::q"},
                                             {"name": "p", "url": "p", "_unique_id": "Late::p::p"}]},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]})j"},

        {"copy a group into its own level: News (1), last, titles rewritten", kGroups,
         [](PlaylistDocument& d) { return copy_move(d, {}, {group_item(d, {}, "News")}, {}, false); },
         R"j({"_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News", "_unique_id": "News::N::n"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
             "NoCh": {"Sub": {}}, "W": {"": {"Z": {"_channels": []}, "_channels": []}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}],
             "News (1)": {"_channels": [{"name": "N", "url": "n", "group-title": "News (1)", "_unique_id": "News::N::n"}],
                          "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News (1)/Local"}]}}})j"},
        {"move a group into its own level: one News (1), last", kGroups,
         [](PlaylistDocument& d) { return copy_move(d, {}, {group_item(d, {}, "News")}, {}, true); },
         R"j({"_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"}],
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
             "NoCh": {"Sub": {}}, "W": {"": {"Z": {"_channels": []}, "_channels": []}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}],
             "News (1)": {"_channels": [{"name": "N", "url": "n", "group-title": "News (1)", "_unique_id": "News::N::n"}],
                          "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News (1)/Local"}]}}})j"},
        {"copy a group into its own sub-group: the group as it was before", kGroups,
         [](PlaylistDocument& d) {
             // The destination lies inside the group being copied. The copy has to be taken before
             // anything is inserted, or it would contain itself; the new News/Local/News/Local
             // therefore holds just L and no further News.
             return copy_move(d, {}, {group_item(d, {}, "News")}, {"News", "Local"}, false);
         },
         R"j({"_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News", "_unique_id": "News::N::n"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}],
                                "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News/Local/News", "_unique_id": "News::N::n"}],
                                         "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local/News/Local"}]}}}},
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
             "NoCh": {"Sub": {}}, "W": {"": {"Z": {"_channels": []}, "_channels": []}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}]})j"},
        {"groups and channels moved: groups first, channels re-titled, sources gone", kGroups,
         [](PlaylistDocument& d) {
             // News is inserted as a key after the destination's _channels, and A is appended
             // after S. The titles are rewritten for the new path down through the sub-levels,
             // while _unique_id keeps its old text. The emptied source list stays as an empty
             // list.
             return copy_move(d, {}, {group_item(d, {}, "News"), channel_item(d, {}, 0)}, {"Sports"}, true);
         },
         R"j({"_channels": [],
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"},
                                      {"name": "A", "url": "a", "group-title": "Sports", "_unique_id": "::A::a", "item_type": "channel"}],
                        "News": {"_channels": [{"name": "N", "url": "n", "group-title": "Sports/News", "_unique_id": "News::N::n"}],
                                 "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "Sports/News/Local"}]}}},
             "NoCh": {"Sub": {}}, "W": {"": {"Z": {"_channels": []}, "_channels": []}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}]})j"},
        {"copy to the top level: empty title, groups titled from their own name", kGroups,
         [](PlaylistDocument& d) {
             // At the top level the channel gets an empty title, which doesn't remove the key. The
             // group's channels are titled from the group's own name, so News/Local becomes Local.
             return copy_move(d, {"News"}, {group_item(d, {"News"}, "Local"), channel_item(d, {"News"}, 0)}, {}, false);
         },
         R"j({"_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"},
                           {"name": "N", "url": "n", "group-title": "", "_unique_id": "News::N::n", "item_type": "channel"}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News", "_unique_id": "News::N::n"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
             "NoCh": {"Sub": {}}, "W": {"": {"Z": {"_channels": []}, "_channels": []}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}],
             "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "Local"}]}})j"},
        {"empty name inside the destination path: kept in the channel title, left out of group paths", kGroups,
         [](PlaylistDocument& d) {
             // The two kinds of title treat the empty step differently: the channel's becomes W//Z
             // with both slashes, and the group's channels get W/Z/Sports without the empty part.
             return copy_move(d, {}, {group_item(d, {}, "Sports"), channel_item(d, {}, 0)}, {"W", "", "Z"}, false);
         },
         R"j({"_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News", "_unique_id": "News::N::n"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
             "NoCh": {"Sub": {}},
             "W": {"": {"Z": {"_channels": [{"name": "A", "url": "a", "group-title": "W//Z", "_unique_id": "::A::a", "item_type": "channel"}],
                              "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "W/Z/Sports"}]}},
                        "_channels": []}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}]})j"},
        {"empty destination name itself: left out of both", kGroups,
         [](PlaylistDocument& d) {
             // With the empty name as the last step, the channel's title is W and not W followed
             // by a slash. The group's channels get W/Sports.
             return copy_move(d, {}, {group_item(d, {}, "Sports"), channel_item(d, {}, 0)}, {"W", ""}, false);
         },
         R"j({"_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News", "_unique_id": "News::N::n"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
             "NoCh": {"Sub": {}},
             "W": {"": {"Z": {"_channels": []},
                        "_channels": [{"name": "A", "url": "a", "group-title": "W", "_unique_id": "::A::a", "item_type": "channel"}],
                        "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "W/Sports"}]}}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}]})j"},
        {"only groups into a level without _channels: it gains an empty one first", kGroups,
         [](PlaylistDocument& d) { return copy_move(d, {}, {group_item(d, {}, "Sports")}, {"NoCh"}, false); },
         R"j({"_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News", "_unique_id": "News::N::n"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
             "NoCh": {"Sub": {}, "_channels": [], "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "NoCh/Sports"}]}},
             "W": {"": {"Z": {"_channels": []}, "_channels": []}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}]})j"},
        {"channels out of a bare channel list leave it", kGroups,
         [](PlaylistDocument& d) { return copy_move(d, {"Bare"}, {channel_item(d, {"Bare"}, 0)}, {}, true); },
         R"j({"_channels": [{"name": "A", "url": "a", "group-title": "", "_unique_id": "::A::a"},
                           {"name": "x", "url": "x", "_unique_id": "Bare::x::x", "item_type": "channel", "group-title": ""}],
             "News": {"_channels": [{"name": "N", "url": "n", "group-title": "News", "_unique_id": "News::N::n"}],
                      "Local": {"_channels": [{"name": "L", "url": "l", "group-title": "News/Local"}]}},
             "Sports": {"_channels": [{"name": "S", "url": "s", "group-title": "Sports"}]},
             "NoCh": {"Sub": {}}, "W": {"": {"Z": {"_channels": []}, "_channels": []}},
             "Bare": []})j"},
        {"dropped between rows: channels (twins too) and groups each at their gap, _channels first", kLevel,
         [](PlaylistDocument& d) {
             // The channels a, b, c, b with the ids of b and c selected give b, c, b at gap 0,
             // with a behind them. The groups G1, G2, G3, Late, Bare have gap 2 before G3, so G1
             // and Bare land between G2 and G3.
             return place(d, {}, {"::b::2", "::c::3"}, {"G1", "Bare"}, 0, 2);
         },
         R"j({"_channels": [{"name": "b", "url": "2", "_unique_id": "::b::2"}, {"name": "c", "url": "3", "_unique_id": "::c::3"},
                {"name": "b", "url": "2", "_unique_id": "::b::2"}, {"name": "a", "url": "1", "_unique_id": "::a::1"}],
             "G2": {"_channels": []}, "G1": {"_channels": []},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}],
             "G3": {"_channels": []},
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]}})j"},
        {"dropped where it stands, in a level whose _channels comes last: only the key layout changes", kLevel,
         [](PlaylistDocument& d) { return place(d, {"Late"}, {"Late::p::p"}, {"X"}, 1, 1); },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G1": {"_channels": []}, "G2": {"_channels": []}, "G3": {"_channels": []},
             "Late": {"_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                    {"name": "q", "url": "q", "_unique_id": "Late::q::q"}], "X": {}},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]})j"},
        {"dropped in a bare channel list shown: to its end", kLevel,
         [](PlaylistDocument& d) { return place(d, {"Bare"}, {"Bare::x::x"}, {}, 2, 0); },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                {"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G1": {"_channels": []}, "G2": {"_channels": []}, "G3": {"_channels": []},
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]},
             "Bare": [{"name": "y", "url": "y", "_unique_id": "Bare::y::y"}, {"name": "x", "url": "x", "_unique_id": "Bare::x::x"}]})j"},
        {"dropped where they stand: nothing changes, nothing recorded", kLevel,
         [](PlaylistDocument& d) {
             // c stands at place 2, and gap 3 is its lower edge; G2 and G3 stand at places 1 and
             // 2, and gap 1 is their upper edge. Both sequences stay as they are and _channels is
             // already first, so no step is recorded.
             return place(d, {}, {"::c::3"}, {"G2", "G3"}, 3, 1);
         },
         nullptr},
        {"dropped rows that are gone: nothing recorded", kLevel,
         [](PlaylistDocument& d) { return place(d, {}, {"::zz::9"}, {"Nope"}, 0, 0); }, nullptr},
        {"the first and the last channel moved: the last row's id takes the first of its twins", kLevel,
         [](PlaylistDocument& d) {
             // The second item is a copy of the b at place 3, but its id also fits the b at place
             // 1, and the first match is taken out. Because the two are equal, what remains is c
             // followed by a b.
             return copy_move(d, {}, {channel_item(d, {}, 0), channel_item(d, {}, 3)}, {"G1"}, true);
         },
         R"j({"_channels": [{"name": "c", "url": "3", "_unique_id": "::c::3"}, {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G1": {"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1", "item_type": "channel", "group-title": "G1"},
                                  {"name": "b", "url": "2", "_unique_id": "::b::2", "item_type": "channel", "group-title": "G1"}]},
             "G2": {"_channels": []}, "G3": {"_channels": []},
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]})j"},
        {"channels and a group moved, one channel no longer there: it still arrives", kLevel,
         [](PlaylistDocument& d) {
             WorkItem gone = channel_item(d, {}, 2);
             // The copy gets an id that no record in the level has, which imitates a row whose
             // channel disappeared in the meantime. The move then has nothing to take out for it
             // but still inserts its data; only b and G2 leave the source.
             gone.data->set("_unique_id", "::gone::0");
             gone.data->set("name", "gone");
             return copy_move(d, {}, {group_item(d, {}, "G2"), channel_item(d, {}, 1), gone}, {"G3"}, true);
         },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "c", "url": "3", "_unique_id": "::c::3"},
                           {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G1": {"_channels": []},
             "G3": {"_channels": [{"name": "b", "url": "2", "_unique_id": "::b::2", "item_type": "channel", "group-title": "G3"},
                                  {"name": "gone", "url": "3", "_unique_id": "::gone::0", "item_type": "channel", "group-title": "G3"}],
                    "G2": {"_channels": []}},
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]},
             "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]})j"},
        {"the first and the last group and a channel moved into another group", kLevel,
         [](PlaylistDocument& d) {
             // Three items leave the root, and the groups keep their order in the destination.
             // Bare arrives as a bare list, and its records gain no group-title, in contrast to
             // the single channel c.
             return copy_move(d, {}, {group_item(d, {}, "G1"), group_item(d, {}, "Bare"), channel_item(d, {}, 2)},
                              {"G3"}, true);
         },
         R"j({"_channels": [{"name": "a", "url": "1", "_unique_id": "::a::1"}, {"name": "b", "url": "2", "_unique_id": "::b::2"},
                           {"name": "b", "url": "2", "_unique_id": "::b::2"}],
             "G2": {"_channels": []},
             "G3": {"_channels": [{"name": "c", "url": "3", "_unique_id": "::c::3", "item_type": "channel", "group-title": "G3"}],
                    "G1": {"_channels": []},
                    "Bare": [{"name": "x", "url": "x", "_unique_id": "Bare::x::x"}, {"name": "y", "url": "y", "_unique_id": "Bare::y::y"}]},
             "Late": {"X": {}, "_channels": [{"name": "p", "url": "p", "_unique_id": "Late::p::p"},
                                             {"name": "q", "url": "q", "_unique_id": "Late::q::q"}]}})j"},
        {"channels moved into the level shown: nothing changes", kGroups,
         [](PlaylistDocument& d) { return copy_move(d, {"News"}, {channel_item(d, {"News"}, 0)}, {"News"}, true); },
         nullptr},
        {"refused: a group moved into itself", kGroups,
         [](PlaylistDocument& d) { return copy_move(d, {}, {group_item(d, {}, "News")}, {"News"}, true); }, nullptr},
        {"refused: a group moved into its own sub-group", kGroups,
         [](PlaylistDocument& d) {
             // Sports alone could go there, but one item that can't be moved refuses the whole
             // request. Nothing is moved halfway.
             return copy_move(d, {}, {group_item(d, {}, "Sports"), group_item(d, {}, "News")}, {"News", "Local"}, true);
         },
         nullptr},
        {"refused: a bare channel list as destination", kGroups,
         [](PlaylistDocument& d) { return copy_move(d, {}, {channel_item(d, {}, 0)}, {"Bare"}, false); }, nullptr},
        {"refused: a destination that is gone", kGroups,
         [](PlaylistDocument& d) { return copy_move(d, {}, {channel_item(d, {}, 0)}, {"Nope"}, true); }, nullptr},
        // A lossless reading's root: the header text is no group row.
        {"the first group going up does not pass the header, which keeps its place among the keys", kHeaderRoot,
         [](PlaylistDocument& d) { return reorder(d, {}, {}, {"G1"}, MoveDirection::Up); },
         R"j({"_channels": [{"name": "a", "url": "1"}], "_m3u_header": "x-tvg-url=\"http://e/g.xml\"",
             "G1": {"_channels": []}, "G2": {"_channels": []}, "Sub": {"_m3u_header": "t", "X": {}}})j"},
        {"a group going up moves past the header to the next group", kHeaderRoot,
         [](PlaylistDocument& d) { return reorder(d, {}, {}, {"G2"}, MoveDirection::Up); },
         R"j({"_channels": [{"name": "a", "url": "1"}], "_m3u_header": "x-tvg-url=\"http://e/g.xml\"",
             "G2": {"_channels": []}, "G1": {"_channels": []}, "Sub": {"_m3u_header": "t", "X": {}}})j"},
        {"below the root the same key is an ordinary value", kHeaderRoot,
         [](PlaylistDocument& d) { return reorder(d, {"Sub"}, {}, {"X"}, MoveDirection::Up); },
         R"j({"_m3u_header": "x-tvg-url=\"http://e/g.xml\"", "G1": {"_channels": []}, "G2": {"_channels": []},
             "_channels": [{"name": "a", "url": "1"}], "Sub": {"X": {}, "_m3u_header": "t"}})j"},
    };
    return table;
}

INSTANTIATE_TEST_SUITE_P(ReorderCopyMove, EditTable, ::testing::ValuesIn(reorder_copy_move_cases()), case_name);

// The block move's sequences: the same swaps for channels and for groups.
struct BlockCase {
    // Each letter names a channel and a group at once, so one case describes the same selection in
    // both sequences.
    const char* selected;
    MoveDirection direction;
    const char* after;
};

class BlockMove : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockMove, ChannelsAndGroupsAlike) {
    const BlockCase& c = GetParam();
    PlaylistDocument doc(parse_json_text(R"j({"_channels": [], "a": {}, "b": {}, "c": {}, "d": {}})j"));
    // The reference stays usable through the move and its undo, because these edits change the
    // root in place and do not replace it.
    Map& root = *doc.root().map();
    std::vector<std::string> ids, keys;
    // The four channels get the same letters as the groups, both as name and as id. The two
    // sequences thus start out equal as abcd, and one expected word serves for both.
    for (char n : std::string("abcd")) {
        MapRef rec = Map::make();
        rec->set("name", std::string(1, n));
        rec->set("_unique_id", std::string(1, n));
        root.get("_channels").list()->push_back(Value(rec));
    }
    for (const char* p = c.selected; *p; ++p) {
        ids.emplace_back(1, *p);
        keys.emplace_back(1, *p);
    }
    const std::string before = json(doc.root());
    const bool moved = reorder(doc, {}, ids, keys, c.direction);
    std::string channels, groups;
    for (const Value& v : *root.get("_channels").list()) channels += v.map()->get("name").str();
    // The channel list is a key of the root but no group, so it is left out of the word.
    for (const Entry& e : root)
        if (e.key() != "_channels") groups += e.key().view();
    EXPECT_EQ(channels, c.after);
    EXPECT_EQ(groups, c.after);
    // The move must report true exactly when the order has changed. An expected abcd therefore
    // also means that nothing was recorded.
    EXPECT_EQ(moved, std::string(c.after) != "abcd");
    if (moved) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(json(doc.root()), before);
    }
}

// With bc going up, b passes a and then c passes a, which gives bcad. With bd each passes one
// neighbour and the result is badc. If the first of the selection in the direction of travel
// already stands at the edge, as with ac going up, nothing moves.
INSTANTIATE_TEST_SUITE_P(
    Sequences, BlockMove,
    ::testing::Values(BlockCase{"bc", MoveDirection::Up, "bcad"}, BlockCase{"bc", MoveDirection::Down, "adbc"},
                      BlockCase{"bd", MoveDirection::Up, "badc"}, BlockCase{"ac", MoveDirection::Down, "badc"},
                      BlockCase{"bd", MoveDirection::Down, "abcd"}, BlockCase{"ac", MoveDirection::Up, "abcd"},
                      BlockCase{"cd", MoveDirection::Down, "abcd"}));

// A block dropped at a gap: the same placing for channels and for groups,
// the gap counted in the sequence before the move.
struct PlaceCase {
    const char* selected;
    // The number of unselected and selected items before the drop point, from 0 to 4 for four
    // letters. A larger one, such as 99, means the end.
    std::size_t gap;
    const char* after;
};

class PlaceBlock : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceBlock, ChannelsAndGroupsAlike) {
    const PlaceCase& c = GetParam();
    PlaylistDocument doc(parse_json_text(R"j({"_channels": [], "a": {}, "b": {}, "c": {}, "d": {}})j"));
    Map& root = *doc.root().map();
    std::vector<std::string> ids, keys;
    for (char n : std::string("abcd")) {
        MapRef rec = Map::make();
        rec->set("name", std::string(1, n));
        rec->set("_unique_id", std::string(1, n));
        root.get("_channels").list()->push_back(Value(rec));
    }
    for (const char* p = c.selected; *p; ++p) {
        ids.emplace_back(1, *p);
        keys.emplace_back(1, *p);
    }
    const std::string before = json(doc.root());
    // Both sequences get the same gap, since they hold the same letters in the same order.
    const bool moved = place(doc, {}, ids, keys, c.gap, c.gap);
    std::string channels, groups;
    for (const Value& v : *root.get("_channels").list()) channels += v.map()->get("name").str();
    for (const Entry& e : root)
        if (e.key() != "_channels") groups += e.key().view();
    EXPECT_EQ(channels, c.after);
    EXPECT_EQ(groups, c.after);
    EXPECT_EQ(moved, std::string(c.after) != "abcd");
    if (moved) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(json(doc.root()), before);
        ASSERT_TRUE(doc.redo());
        // Redo has to place the block again from the original order. The word is emptied first
        // because the loop only appends.
        channels.clear();
        for (const Value& v : *root.get("_channels").list()) channels += v.map()->get("name").str();
        EXPECT_EQ(channels, c.after);
    }
}

// The selected letters are taken out, and those unselected before the gap come first. For ad at
// gap 2 that is b, then a and d, then c, so badc. For a at gap 3 it is b and c, then a, then d.
// Selected letters that stood apart come together at the gap, in their own order.
INSTANTIATE_TEST_SUITE_P(Gaps, PlaceBlock,
                         ::testing::Values(PlaceCase{"b", 0, "bacd"}, PlaceCase{"b", 4, "acdb"},
                                           PlaceCase{"a", 3, "bcad"}, PlaceCase{"ac", 4, "bdac"},
                                           PlaceCase{"bd", 0, "bdac"}, PlaceCase{"bd", 1, "abdc"},
                                           PlaceCase{"ad", 2, "badc"}, PlaceCase{"a", 99, "bcda"},
                                           // Inside or at either edge of a block that stands together: no move.
                                           PlaceCase{"bc", 1, "abcd"}, PlaceCase{"bc", 2, "abcd"},
                                           PlaceCase{"bc", 3, "abcd"}, PlaceCase{"abcd", 2, "abcd"}));

// Presses again and again move the block until it reaches the top.
TEST(BlockMove, RepeatedPressesStopAtTheTop) {
    PlaylistDocument doc(parse_json_text(R"j({"a": {}, "b": {}, "c": {}, "d": {}})j"));
    std::vector<bool> recorded;
    // The first press gives a, c, d, b and the second c, d, a, b. From the third on c is at the
    // top, so the block stays and no step is recorded, which is why the history ends with two.
    for (int i = 0; i < 4; ++i) recorded.push_back(reorder(doc, {}, {}, {"c", "d"}, MoveDirection::Up));
    EXPECT_EQ(recorded, (std::vector<bool>{true, true, false, false}));
    // This level has no _channels, and reordering its groups doesn't add one.
    EXPECT_EQ(json(doc.root()), normal(R"j({"c": {}, "d": {}, "a": {}, "b": {}})j"));
    EXPECT_EQ(doc.history().size(), 2u);
}

// A free name is returned unchanged, and otherwise the numbers are tried from 1 upwards. The
// fourth row has News (2) taken and 1 free, so the gap is filled, and the empty name follows the
// same rule and gives a space and the number.
TEST(UniqueGroupName, FirstFreeNumber) {
    const struct {
        const char* level;
        const char* desired;
        const char* expected;
    } cases[] = {
        {R"j({"Sports": {}})j", "News", "News"},
        {R"j({"News": {}})j", "News", "News (1)"},
        {R"j({"News": {}, "News (1)": {}})j", "News", "News (2)"},
        {R"j({"News": {}, "News (2)": {}})j", "News", "News (1)"},
        {R"j({"News (1)": {}})j", "News", "News"},
        {R"j({"": {}})j", "", " (1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_ensure_unique_group_name(*parse_json_text(c.level).map(), c.desired), c.expected) << c.level;
}

// Where the view goes: a move's redo shows the destination with the rows
// that arrived; its undo the level they came from with them selected.
TEST(CopyMoveItems, FocusFollowsTheRows) {
    PlaylistDocument doc(parse_json_text(kGroups));
    ASSERT_TRUE(copy_move(doc, {}, {group_item(doc, {}, "News"), channel_item(doc, {}, 0)}, {"Sports"}, true));
    ASSERT_TRUE(doc.undo());
    std::optional<EditFocus> f = doc.take_focus();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->level_path.empty());
    EXPECT_EQ(f->group_keys, std::vector<std::string>{"News"});
    // After undo the channel is back at the root, and its identity again starts with the empty
    // path.
    EXPECT_EQ(f->channel_ids, std::vector<std::string>{"::A::a"});
    ASSERT_TRUE(doc.redo());
    f = doc.take_focus();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_path, std::vector<std::string>{"Sports"});
    EXPECT_EQ(f->group_keys, std::vector<std::string>{"News"});
    // The identity is made from the place where the row now stands. The stored _unique_id can't
    // serve for this, because a move leaves it at its old text, here ::A::a.
    EXPECT_EQ(f->channel_ids, std::vector<std::string>{"Sports::A::a"});
}

TEST(CopyMoveItems, RefusalsSayWhy) {
    PlaylistDocument doc(parse_json_text(kGroups));
    const std::vector<WorkItem> news = {group_item(doc, {}, "News")};
    EXPECT_EQ(copy_move_refusal(doc.root(), {}, news, {"News"}, true), "Cannot move \"News\" into itself.");
    EXPECT_EQ(copy_move_refusal(doc.root(), {}, news, {"News", "Local"}, true),
              "Cannot move \"News\" into one of its own sub-groups.");
    // Copying a group into its own sub-group is allowed, unlike moving it there, since the source
    // stays in place.
    EXPECT_FALSE(copy_move_refusal(doc.root(), {}, news, {"News", "Local"}, false));
    // A move into the level where the group already stands isn't refused either; it ends in a
    // renamed group at the end, as the table above shows.
    EXPECT_FALSE(copy_move_refusal(doc.root(), {}, news, {}, true));
    EXPECT_EQ(copy_move_refusal(doc.root(), {}, news, {"Bare"}, false),
              "Cannot copy into \"Bare\": only a group can receive channels and groups.");
}

// Channels read from M3U share their group's title through their shape: a
// copy or a move still gives them the destination's title, and undo the one
// they had.
TEST(CopyMoveItems, ChannelsReadFromM3uTakeTheDestinationsTitle) {
    const std::string input =
        "#EXTM3U\n"
        "#EXTINF:-1 group-title=\"International News\",n1\nu1\n"
        "#EXTINF:-1 group-title=\"Sports\",s1\nu2\n"
        "#EXTINF:-1 group-title=\"International News\",n2\nu3\n"
        "#EXTINF:-1,r1\nu4\n";
    PlaylistDocument doc(Value(parse_m3u_text(input)));
    // The tree is written as M3U without the header line, so the titles are compared as a saved
    // file would show them.
    auto m3u = [&doc] {
        StringSink out;
        write_m3u_recursive(doc.root(), out);
        return out.text();
    };
    const std::string before = m3u();
    // The file lists the two News channels apart. In the tree they share a group and are written
    // together, and the channel without a group comes last, so the starting text already differs
    // in order from the input.
    ASSERT_EQ(before,
              "#EXTINF:-1 group-title=\"International News\",n1\nu1\n"
              "#EXTINF:-1 group-title=\"International News\",n2\nu3\n"
              "#EXTINF:-1 group-title=\"Sports\",s1\nu2\n#EXTINF:-1,r1\nu4\n");
    ASSERT_TRUE(copy_move(doc, {}, {group_item(doc, {}, "International News")}, {"Sports"}, true));
    // Place 0 of Sports is s1. Its copy at the root is appended behind r1, gets an empty title and
    // is written without the group-title attribute.
    ASSERT_TRUE(copy_move(doc, {"Sports"}, {channel_item(doc, {"Sports"}, 0)}, {}, false));
    // r1 is still at place 0 of the root, so it is r1 that moves and not the copy. The destination
    // is the group where the first step put it, so the three steps build on one another and have
    // to be undone from the last to the first.
    ASSERT_TRUE(copy_move(doc, {}, {channel_item(doc, {}, 0)}, {"Sports", "International News"}, true));
    const std::string after =
        "#EXTINF:-1 group-title=\"Sports\",s1\nu2\n"
        "#EXTINF:-1 group-title=\"Sports/International News\",n1\nu1\n"
        "#EXTINF:-1 group-title=\"Sports/International News\",n2\nu3\n"
        "#EXTINF:-1 group-title=\"Sports/International News\",r1\nu4\n"
        "#EXTINF:-1 ,s1\nu2\n";
    EXPECT_EQ(m3u(), after);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.undo());
    EXPECT_EQ(m3u(), before);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.redo());
    EXPECT_EQ(m3u(), after);
}

// --- the same fields set for several channels -------------------------------

bool set_for_all(PlaylistDocument& d, std::vector<std::string> view_path,
                 std::vector<std::pair<std::vector<std::string>, std::size_t>> at, const char* fields) {
    // The records are collected before the edit is made, as the stored objects themselves and in
    // the order of the list. One call can thus take channels from several levels.
    std::vector<Value> records;
    for (const auto& [path, i] : at) records.push_back(record_at(d.root(), path, i));
    return d.apply(
        std::make_unique<BulkEditChannelsEdit>(std::move(view_path), std::move(records), parse_json_text(fields)));
}

// A, B and D differ in whether they have a logo and which one, so one edit meets a value to
// replace, a missing key and a value that may be there already. The channel in News shows that
// levels not named by the edit stay as they are.
const char* kBulk = R"({
  "_channels": [{"name": "A", "url": "a", "tvg-logo": "old"},
                {"name": "B", "url": "b"},
                {"name": "C", "url": "c", "tvg-logo": "keep"},
                {"name": "D", "url": "d", "tvg-logo": "x", "tvg-id": "d1"}],
  "News": {"_channels": [{"name": "N", "url": "n", "tvg-logo": "x"}]}
})";

const std::vector<EditCase>& bulk_cases() {
    static const std::vector<EditCase> table = {
        {"one logo for three channels: replaced in place, added last where missing, the rest untouched", kBulk,
         [](PlaylistDocument& d) {
             // In A and D the logo keeps its place among the keys, and in D it still stands before
             // tvg-id. B has no logo and gets it as its last key, so undo has to remove the key
             // there but restore the old text in the other two.
             return set_for_all(d, {}, {{{}, 0}, {{}, 1}, {{}, 3}}, R"({"tvg-logo": "L"})");
         },
         R"({"_channels": [{"name": "A", "url": "a", "tvg-logo": "L"},
                           {"name": "B", "url": "b", "tvg-logo": "L"},
                           {"name": "C", "url": "c", "tvg-logo": "keep"},
                           {"name": "D", "url": "d", "tvg-logo": "L", "tvg-id": "d1"}],
             "News": {"_channels": [{"name": "N", "url": "n", "tvg-logo": "x"}]}})"},
        {"several fields, one of the channels already has them: the others still change", kBulk,
         [](PlaylistDocument& d) {
             // D already has both values and isn't altered, which doesn't keep the edit from being
             // recorded for B. B gets the two keys in the order of the given fields.
             return set_for_all(d, {}, {{{}, 3}, {{}, 1}}, R"({"tvg-logo": "x", "tvg-id": "d1"})");
         },
         R"({"_channels": [{"name": "A", "url": "a", "tvg-logo": "old"},
                           {"name": "B", "url": "b", "tvg-logo": "x", "tvg-id": "d1"},
                           {"name": "C", "url": "c", "tvg-logo": "keep"},
                           {"name": "D", "url": "d", "tvg-logo": "x", "tvg-id": "d1"}],
             "News": {"_channels": [{"name": "N", "url": "n", "tvg-logo": "x"}]}})"},
        {"channels of another level are found by their place too", kBulk,
         [](PlaylistDocument& d) {
             return set_for_all(d, {}, {{{}, 2}, {{"News"}, 0}}, R"({"url": "same"})");
         },
         R"({"_channels": [{"name": "A", "url": "a", "tvg-logo": "old"},
                           {"name": "B", "url": "b"},
                           {"name": "C", "url": "same", "tvg-logo": "keep"},
                           {"name": "D", "url": "d", "tvg-logo": "x", "tvg-id": "d1"}],
             "News": {"_channels": [{"name": "N", "url": "same", "tvg-logo": "x"}]}})"},
        {"the same record twice is written once", kBulk,
         [](PlaylistDocument& d) {
             // Naming B twice must not make the edit remember the new value as the old one, or
             // undo would leave tvg-rec in the record.
             return set_for_all(d, {}, {{{}, 1}, {{}, 1}}, R"({"tvg-rec": "3"})");
         },
         R"({"_channels": [{"name": "A", "url": "a", "tvg-logo": "old"},
                           {"name": "B", "url": "b", "tvg-rec": "3"},
                           {"name": "C", "url": "c", "tvg-logo": "keep"},
                           {"name": "D", "url": "d", "tvg-logo": "x", "tvg-id": "d1"}],
             "News": {"_channels": [{"name": "N", "url": "n", "tvg-logo": "x"}]}})"},
        {"the last, the first and one of another level, and a record that is nowhere", kBulk,
         [](PlaylistDocument& d) {
             // The second record equals A in name and url but is another object, and it is
             // skipped, because records here are found by identity and not by contents. A itself
             // changes through the last entry. The order of the records, last before first and
             // with another level between, has no influence on the result.
             std::vector<Value> records = {record_at(d.root(), {}, 3), parse_json_text(R"({"name": "A", "url": "a"})"),
                                           record_at(d.root(), {"News"}, 0), record_at(d.root(), {}, 0)};
             return d.apply(std::make_unique<BulkEditChannelsEdit>(std::vector<std::string>{}, std::move(records),
                                                                   parse_json_text(R"({"tvg-chno": "7"})")));
         },
         R"({"_channels": [{"name": "A", "url": "a", "tvg-logo": "old", "tvg-chno": "7"},
                           {"name": "B", "url": "b"},
                           {"name": "C", "url": "c", "tvg-logo": "keep"},
                           {"name": "D", "url": "d", "tvg-logo": "x", "tvg-id": "d1", "tvg-chno": "7"}],
             "News": {"_channels": [{"name": "N", "url": "n", "tvg-logo": "x", "tvg-chno": "7"}]}})"},
        {"values every channel already has: nothing recorded", kBulk,
         [](PlaylistDocument& d) {
             // All the given channels have this logo, though in different levels. The edit finds
             // nothing to write, so it leaves no step.
             return set_for_all(d, {}, {{{}, 3}, {{"News"}, 0}}, R"({"tvg-logo": "x"})");
         },
         nullptr},
        {"no field changed: nothing recorded", kBulk,
         [](PlaylistDocument& d) {
             return set_for_all(d, {}, {{{}, 0}, {{}, 1}}, "{}");
         },
         nullptr},
    };
    return table;
}

INSTANTIATE_TEST_SUITE_P(BulkEdit, EditTable, ::testing::ValuesIn(bulk_cases()), case_name);

TEST(BulkEdit, OneUndoStepSelectsTheRowsAgain) {
    PlaylistDocument doc(parse_json_text(kBulk));
    ASSERT_TRUE(set_for_all(doc, {}, {{{}, 0}, {{}, 1}, {{}, 3}}, R"({"name": "Z"})"));
    // This drops the focus that applying the edit may have left, so that the one read next belongs
    // to the undo.
    doc.take_focus();
    ASSERT_TRUE(doc.undo());
    // Three channels were changed, and a single undo already reaches the beginning.
    EXPECT_FALSE(doc.can_undo());
    std::optional<EditFocus> f = doc.take_focus();
    ASSERT_TRUE(f);
    // The identities come in the order of the rows and leave out C, which wasn't edited. They have
    // to be built after the names are restored, as the change of name alters each of them.
    EXPECT_EQ(f->channel_ids, (std::vector<std::string>{"::A::a", "::B::b", "::D::d"}));
    ASSERT_TRUE(doc.redo());
    f = doc.take_focus();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->channel_ids, (std::vector<std::string>{"::Z::a", "::Z::b", "::Z::d"}));
}

// A plug-in run that moves channels to another group path gives them the
// title the editor's own move gives; every channel that stayed is written
// back byte for byte. Each case: the file, what the run does, the file saved.
struct RetitleCase {
    const char* name;
    const char* input;
    // The function changes the tree directly, as a script would, and sets no titles. Whatever
    // titles the saved text shows for moved channels come from the end of the run.
    std::function<void(const Value& root)> run;
    const char* expected;
};

List& channels_at(const Value& root, const std::vector<std::string>& path) {
    // The reference leads into the tree, so changes through it change the document. It must not be
    // used after the level or its list has been taken out and released.
    return *level_at(root, path).map()->get("_channels").list();
}

MapRef new_group() {
    MapRef g = Map::make();
    g->set("_channels", Value::new_list());
    return g;
}

// Each line of the file has two spaces after the duration. A line that comes out with both is the
// one that was read, while a line written anew has a single space, so the expected texts show for
// each channel whether it was rewritten.
std::vector<RetitleCase> retitle_cases() {
    // The spacing and the attribute order of the lossless lines show that an
    // untouched channel line is the file's own.
    const char* file =
        "#EXTM3U\n"
        "#EXTINF:-1  tvg-id=\"a\" group-title=\"News\",Alpha\nu1\n"
        "#EXTINF:-1  tvg-id=\"b\" group-title=\"News\",Beta\nu2\n"
        "#EXTINF:-1  tvg-id=\"n\" group-title=\"News\",Nova\nu3\n"
        "#EXTINF:-1  tvg-id=\"s\" group-title=\"Sports\",Stadium\nu4\n";
    return {
        {"MovedRecordTakesItsNewGroup", file,
         [](const Value& root) {
             List& news = channels_at(root, {"News"});
             // The handle is taken before the erasure, so the same record object goes into Sports.
             // Only its line is rewritten with the new title; the neighbours keep their two
             // spaces.
             Value beta = news[1];
             news.erase(1);
             channels_at(root, {"Sports"}).push_back(beta);
         },
         "#EXTM3U\n"
         "#EXTINF:-1  tvg-id=\"a\" group-title=\"News\",Alpha\nu1\n"
         "#EXTINF:-1  tvg-id=\"n\" group-title=\"News\",Nova\nu3\n"
         "#EXTINF:-1  tvg-id=\"s\" group-title=\"Sports\",Stadium\nu4\n"
         "#EXTINF:-1 tvg-id=\"b\" group-title=\"Sports\",Beta\nu2\n"},
        {"SplitByFirstLetterIntoNewSubGroups", file,
         [](const Value& root) {
             // As a script does it: copies in new sub-groups, the old list emptied.
             Map& news = *level_at(root, {"News"}).map();
             // The loop runs over the old list while new keys are added to the group. That works
             // because the copies go into other lists and this one is emptied only after the loop.
             for (const Value& ch : *news.get("_channels").list()) {
                 const std::string letter(ch.map()->get("name").str().substr(0, 1));
                 if (!news.find(letter)) news.set(letter, Value(new_group()));
                 // A deep copy is a new object without any earlier place in the tree. It must
                 // still get the title of the sub-group, here News/A for Alpha.
                 news.get(letter).map()->get("_channels").list()->push_back(ch.deep_copy());
             }
             news.get("_channels").list()->clear();
         },
         "#EXTM3U\n"
         "#EXTINF:-1 tvg-id=\"a\" group-title=\"News/A\",Alpha\nu1\n"
         "#EXTINF:-1 tvg-id=\"b\" group-title=\"News/B\",Beta\nu2\n"
         "#EXTINF:-1 tvg-id=\"n\" group-title=\"News/N\",Nova\nu3\n"
         "#EXTINF:-1  tvg-id=\"s\" group-title=\"Sports\",Stadium\nu4\n"},
        {"GroupMovedIntoAnotherRetitlesEverythingBelow", file,
         [](const Value& root) {
             Map& top = *root.map();
             Value news = top.get("News");
             Value inner = Value(new_group());
             news.map()->set("Inner", inner);
             // Passing the group as the root makes its own list the target. This removes Nova, so
             // its line is missing from the saved file.
             channels_at(news, {}).erase(2);
             // The record is built from nothing and has no title and no line from a file. At the
             // end it is written with Sports/News/Inner, which shows that records made in the run
             // get the title of their place as well.
             inner.map()->get("_channels").list()->push_back(Value(Map::make()));
             inner.map()->get("_channels").list()->items().back().map()->set("name", Value("Made"));
             inner.map()->get("_channels").list()->items().back().map()->set("url", Value("u9"));
             top.erase("News");
             // The move comes last, after the group has been changed inside. All channels below it
             // get titles that start with Sports, and the group is written after the channels of
             // Sports itself.
             top.get("Sports").map()->set("News", news);
         },
         "#EXTM3U\n"
         "#EXTINF:-1  tvg-id=\"s\" group-title=\"Sports\",Stadium\nu4\n"
         "#EXTINF:-1 tvg-id=\"a\" group-title=\"Sports/News\",Alpha\nu1\n"
         "#EXTINF:-1 tvg-id=\"b\" group-title=\"Sports/News\",Beta\nu2\n"
         "#EXTINF:-1 group-title=\"Sports/News/Inner\",Made\nu9\n"},
        {"CopiesAtTheirOwnPlaceAndReorderedRecordsKeepTheirLines", file,
         [](const Value& root) {
             List& news = channels_at(root, {"News"});
             std::reverse(news.items().begin(), news.items().end());
             // Nova, now at the front, is replaced by a copy in the same group. As its path is
             // unchanged, neither the copy nor the new order counts as a reason to rewrite, and
             // all three lines keep their two spaces.
             news[0] = news[0].deep_copy();
             // A channel put at the top level has no group.
             Value stadium = channels_at(root, {"Sports"})[0];
             // The handle above keeps the record alive while its list is cleared.
             channels_at(root, {"Sports"}).clear();
             // All channels in this file have a group, so the root has no channel list and needs
             // one before the next line can use it. The record is then written without a
             // group-title.
             root.map()->set("_channels", Value::new_list());
             channels_at(root, {}).push_back(stadium);
         },
         "#EXTM3U\n"
         "#EXTINF:-1  tvg-id=\"n\" group-title=\"News\",Nova\nu3\n"
         "#EXTINF:-1  tvg-id=\"b\" group-title=\"News\",Beta\nu2\n"
         "#EXTINF:-1  tvg-id=\"a\" group-title=\"News\",Alpha\nu1\n"
         "#EXTINF:-1 tvg-id=\"s\",Stadium\nu4\n"},
    };
}

// gtest finds this overload through the type's namespace and prints the name of the case instead
// of the bytes of the struct.
void PrintTo(const RetitleCase& c, std::ostream* os) { *os << c.name; }

class Retitle : public ::testing::TestWithParam<RetitleCase> {};

TEST_P(Retitle, SavedFileReadsBackAtTheNewPlaces) {
    const RetitleCase& c = GetParam();
    PlaylistDocument doc(Value(parse_m3u_text(c.input)));
    // The header is written first and the channels after it, as in a complete file. The same
    // function produces the text before the run, after it and after each undo and redo, so all of
    // them can be compared directly.
    auto saved = [&doc] {
        StringSink out;
        write_m3u_header(doc.root(), out);
        write_m3u_recursive(doc.root(), out);
        return out.text();
    };
    const std::string before = saved();
    doc.begin_snapshot();
    c.run(doc.root());
    // The titles are rewritten as part of closing the run, so the file must not be saved for
    // comparison before this call.
    ASSERT_TRUE(doc.end_snapshot());
    const std::string after = saved();
    EXPECT_EQ(after, c.expected);
    // Read again, the file has the tree the run left.
    StringSink again;
    // Reading uses the titles to decide where each channel belongs. If a moved channel still had
    // its old title, it would land in its old group here, and the second text would differ from
    // the first.
    const Value reread(parse_m3u_text(after));
    write_m3u_header(reread, again);
    write_m3u_recursive(reread, again);
    EXPECT_EQ(again.text(), after);
    // The titles are part of the run's one undo step.
    ASSERT_TRUE(doc.undo());
    // After undo the old lines are back with their spacing, so undo restores what was read and
    // doesn't write it anew.
    EXPECT_EQ(saved(), before);
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(saved(), after);
}

// The names in this table consist of letters only, so they can be used as test names without the
// replacement that case_name makes.
INSTANTIATE_TEST_SUITE_P(PluginRun, Retitle, ::testing::ValuesIn(retitle_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
