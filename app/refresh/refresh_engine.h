// SPDX-License-Identifier: GPL-3.0-or-later
// Refreshing a source-linked playlist: the provider's new playlist is matched
// to the one it gave last time, the user's edits are carried over, and what
// changed upstream is put to the user as a review before anything changes.
//
// The user's edits are not recorded as they are made: they are the
// difference between what the provider gave last time (the snapshot, kept in
// the project) and the user's tree now. Each channel that came from the
// provider carries a stamp (kSourceKeyField, the index of its snapshot
// entry) that copy, move and edit keep on the record, so every edit, undo,
// redo and plug-in run is part of that difference with no bookkeeping of its
// own:
//   - a field whose value differs from the snapshot's was set (or cleared)
//     by the user and keeps the user's value; the others take the provider's;
//   - a snapshot entry with no record in the tree was removed;
//   - a record at another level than its group's was moved; a provider group
//     whose channels all sit elsewhere was renamed or moved; one whose
//     channels are all gone was removed;
//   - a record without a stamp was added by the user;
//   - a level whose channels no longer stand in the provider's order was
//     arranged by the user: its order is kept, new channels go at its end.
#pragma once

#include "app/document/value.h"
#include "app/refresh/channel_identity.h"
#include "app/refresh/refresh_state.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::refresh {

enum class RowKind : std::uint8_t { Added, Gone, RenamedUpstream, MovedUpstream, AddressChanged, Ambiguous };
inline constexpr std::size_t kRowKindCount = 6;
std::string_view row_kind_name(RowKind k);

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// One line of the review. Ticked rows are applied: an added channel is
// added, a gone one leaves the tree (kept as an orphan), an upstream rename,
// move or address change is taken. An ambiguous row is applied only with a
// choice among its candidates.
struct ReviewRow {
    RowKind kind = RowKind::Added;
    std::vector<std::string> group_path;  // where the channel is (or goes)
    std::string name;
    std::string before, after;  // the old and new name, group title or address
    bool tick = true;
    bool returned = false;                // Added: an orphan whose channel came back
    bool hidden_by_group = false;         // Added: its group was removed by the user or hidden by a rule
    std::size_t old_index = kNone;        // the snapshot entry
    std::size_t current_index = kNone;    // Gone: the record in the tree (walk order)
    std::size_t new_index = kNone;        // the provider's new channel (flattened order)
    std::vector<std::size_t> candidates;  // Ambiguous: the new channels the key fits
    std::size_t choice = kNone;           // Ambiguous: the candidate picked
};

enum class ExitKind : std::uint8_t {
    Applied = 0,      // nothing needs the user: the rows as they are can be applied
    Failed = 1,       // the fetch gave no playlist (or the project is not linked): nothing changes
    NeedsReview = 2,  // ambiguous matches or many channels gone
};

struct RefreshOptions {
    std::optional<double> drop_warning_share;     // replaces the project's setting
    std::optional<std::vector<GroupRule>> rules;  // replaces the project's group rules
};

struct RefreshPlan;

struct RefreshResult {
    ExitKind exit = ExitKind::Failed;
    std::string error;  // Failed: why
    std::vector<ReviewRow> rows;
    std::array<std::size_t, kTierCount> tier_counts{};
    std::array<std::size_t, kRowKindCount> kind_counts{};
    std::size_t old_channels = 0;  // the provider's channels last time (orphans not counted)
    std::size_t new_channels = 0;
    std::size_t gone_channels = 0;  // of old_channels, found nowhere in the new playlist
    std::size_t returned = 0;       // orphans whose channel came back
    bool drop_warning = false;
    double drop_warning_share = kDefaultDropWarningShare;
    std::vector<GroupRule> rules;  // the group rules the match was made with (kept by the refreshed tree)
    // What the rows are applied with; only valid for the project tree it was
    // made from, unchanged.
    std::shared_ptr<const RefreshPlan> plan;

    // A readable account: counts, tiers and the rows.
    std::string report() const;
};

// Matches new_provider_tree (the provider's playlist as fetched, a tree as
// the readers make it) to the project's snapshot and works out the review.
// Nothing is changed.
RefreshResult refresh_project(const Value& project_tree, const Value& new_provider_tree,
                              const RefreshOptions& options = {});

// The same over a fetched answer's bytes: an empty answer, an HTML page or a
// file with no channel is a failed fetch.
RefreshResult refresh_project_from_text(const Value& project_tree, std::string_view fetched,
                                        const RefreshOptions& options = {});

// Ticks every row but the ambiguous ones (which stay for the review).
std::vector<ReviewRow> accept_all(const std::vector<ReviewRow>& rows);

// The refreshed tree: a new root with the rows applied as ticked, the new
// snapshot in it. The project tree is not changed. Throws std::logic_error
// when result holds no plan (a failed refresh).
Value build_refreshed_tree(const Value& project_tree, const RefreshResult& result, const std::vector<ReviewRow>& rows);

// Orphans of the project: channels gone upstream that the user had, kept
// out of the tree until they come back.
struct OrphanInfo {
    std::string name;
    std::vector<std::string> group_path;
};
std::vector<OrphanInfo> list_orphans(const Value& project_tree);

}  // namespace vestrel::refresh
