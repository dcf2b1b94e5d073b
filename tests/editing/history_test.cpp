// SPDX-License-Identifier: GPL-3.0-or-later
// The history's clean state (the modified mark) and its memory budget.
#include <gtest/gtest.h>

#include "app/document/tree_disposal.h"
#include "app/document/item_removal.h"
#include "app/editing/playlist_document.h"
#include "app/editing/remove_items_edit.h"

#include <QSignalSpy>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vestrel;

namespace {

// A playlist of groups × channels_each channels with realistic records.
Value playlist(int groups, int channels_each) {
    MapRef root = Map::make();
    for (int g = 0; g < groups; ++g) {
        const std::string title = "Group " + std::to_string(g);
        ListRef list = List::make();
        list->reserve(std::size_t(channels_each));
        for (int c = 0; c < channels_each; ++c) {
            MapRef rec = Map::make();
            const std::string name = "Channel " + std::to_string(g) + "." + std::to_string(c);
            rec->set("name", Value(name));
            rec->set("group-title", Value(title));
            rec->set("url", Value("http://stream.example.net/live/" + std::to_string(g * 1000 + c) + "/index.m3u8"));
            rec->set("tvg-id", Value(name + ".tv"));
            rec->set("tvg-logo", Value("https://logos.example.net/" + std::to_string(c) + ".png"));
            list->push_back(Value(rec));
        }
        MapRef level = Map::make();
        level->set("_channels", Value(list));
        root->set(title, Value(level));
    }
    return Value(root);
}

bool remove_group(PlaylistDocument& d, const std::string& key) {
    return d.apply(std::make_unique<RemoveItemsEdit>(std::vector<std::string>{},
                                                     std::vector<RemoveItemsEdit::Target>{{true, key, {}}}));
}

TEST(ModifiedMark, FollowsEditUndoRedoAndSave) {
    PlaylistDocument doc(playlist(4, 2));
    QSignalSpy flips(&doc, &PlaylistDocument::modified_changed);
    QSignalSpy changes(&doc, &PlaylistDocument::changed);
    EXPECT_FALSE(doc.is_modified());

    struct Step {
        const char* what;
        std::function<bool()> run;
        bool modified;
    };
    const std::vector<Step> steps = {
        {"edit", [&] { return remove_group(doc, "Group 0"); }, true},
        {"second edit", [&] { return remove_group(doc, "Group 1"); }, true},
        {"undo one", [&] { return doc.undo(); }, true},
        {"undo to the read state", [&] { return doc.undo(); }, false},
        {"nothing left to undo", [&] { return !doc.undo(); }, false},
        {"redo", [&] { return doc.redo(); }, true},
        {"save",
         [&] {
             doc.mark_saved();
             return true;
         },
         false},
        {"undo past the save", [&] { return doc.undo(); }, true},
        {"redo to the saved state", [&] { return doc.redo(); }, false},
        {"redo the rest", [&] { return doc.redo(); }, true},
        {"back to the save", [&] { return doc.undo(); }, false},
        {"undo below the save", [&] { return doc.undo(); }, true},
        // A new edit here drops the saved state from the history: no
        // undo or redo reaches it again.
        {"new edit below the save", [&] { return remove_group(doc, "Group 3"); }, true},
        {"undo", [&] { return doc.undo(); }, true},
        {"redo the new edit", [&] { return doc.redo(); }, true},
        {"the dropped edits are gone", [&] { return !doc.redo(); }, true},
        {"undo all the way", [&] { return doc.undo() && !doc.undo(); }, true},
    };
    bool last = false;
    int expected_flips = 0;
    for (const Step& s : steps) {
        ASSERT_TRUE(s.run()) << s.what;
        EXPECT_EQ(doc.is_modified(), s.modified) << s.what;
        if (s.modified != last) ++expected_flips;
        last = s.modified;
    }
    EXPECT_EQ(flips.count(), expected_flips) << "one signal per flip, none in between";
    EXPECT_GT(changes.count(), 0);
}

// Many removals from a 100,000-channel playlist under a small budget: the
// history keeps what fits, drops the oldest, and what it dropped is freed.
TEST(HistoryBudget, ManyRemovalsStayWithinTheBudget) {
    PlaylistDocument doc(playlist(1000, 100));
    constexpr std::size_t kBudget = 2u << 20;
    doc.history().set_budget(kBudget);
    const std::size_t one_group = estimated_bytes(doc.root().map()->get("Group 0"));
    ASSERT_GT(one_group, 10'000u) << "a group of 100 realistic records";
    ASSERT_LT(one_group * 10, kBudget);

    MapRef first = doc.root().map()->get("Group 0").map_ref();  // held here too: the rest must let go
    for (int g = 0; g < 1000; ++g) ASSERT_TRUE(remove_group(doc, "Group " + std::to_string(g)));

    EXPECT_LE(doc.history().kept_bytes(), kBudget);
    EXPECT_LT(doc.history().size(), 1000u);
    EXPECT_GE(doc.history().size(), kBudget / one_group / 2) << "the budget is used, not wasted";
    EXPECT_EQ(first.use_count(), 1) << "the oldest removal's group is freed with its edit";

    // Every edit still held undoes; the read state is out of reach.
    std::size_t undone = 0;
    while (doc.undo()) ++undone;
    EXPECT_EQ(undone, doc.history().size());
    EXPECT_TRUE(doc.is_modified());
    EXPECT_EQ(doc.root().map()->size(), undone);
}

// One edit above the whole budget (a plug-in run over a big playlist) is
// still undoable: the newest edit always stays.
TEST(HistoryBudget, TheNewestEditStaysWhateverItCosts) {
    PlaylistDocument doc(playlist(10, 100));
    doc.history().set_budget(1024);
    ASSERT_TRUE(remove_group(doc, "Group 0"));
    ASSERT_TRUE(remove_group(doc, "Group 1"));
    EXPECT_EQ(doc.history().size(), 1u);
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.root().map()->contains("Group 1"));
    EXPECT_FALSE(doc.undo());
}

}  // namespace

// Closing a document hands its tree and its history to the background
// thread: both are freed there, while a node that something else still
// holds (as a plug-in's proxy does) stays whole and usable.
TEST(DocumentClose, TreeAndHistoryAreFreedButHeldNodesSurvive) {
    // Held here too: the document and its history must let go of them.
    MapRef removed, held_record;
    {
        PlaylistDocument doc(playlist(20, 50));
        removed = doc.root().map()->get("Group 3").map_ref();
        held_record = doc.root().map()->get("Group 7").map()->get("_channels").list()->items()[4].map_ref();
        ASSERT_TRUE(remove_group(doc, "Group 3"));  // kept by the history only
        ASSERT_TRUE(doc.can_undo());
    }
    wait_for_disposal();
    EXPECT_EQ(removed.use_count(), 1) << "the history's edits are freed with the tree";
    ASSERT_EQ(held_record.use_count(), 1) << "its group and the root are freed";
    EXPECT_EQ(held_record->get("name").str(), "Channel 7.4");
    EXPECT_EQ(held_record->get("group-title").str(), "Group 7");
    EXPECT_EQ(held_record->size(), 5u);
}

// A big edit the budget drops is freed on the background thread (small ones
// are freed at once, see ManyRemovalsStayWithinTheBudget).
TEST(DocumentClose, BigDroppedEditsAreFreedElsewhere) {
    PlaylistDocument doc(playlist(2, 20'000));
    doc.history().set_budget(0);                              // keeps the newest edit only
    MapRef big = doc.root().map()->get("Group 0").map_ref();  // held here too: the history must let go
    ASSERT_GE(estimated_bytes(doc.root().map()->get("Group 0")), EditHistory::kFreeElsewhereBytes);
    ASSERT_TRUE(remove_group(doc, "Group 0"));
    ASSERT_TRUE(remove_group(doc, "Group 1"));  // drops the first removal
    wait_for_disposal();
    EXPECT_EQ(big.use_count(), 1);
    EXPECT_EQ(doc.history().size(), 1u);
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.root().map()->contains("Group 1"));
}
