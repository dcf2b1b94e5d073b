# SPDX-License-Identifier: GPL-3.0-or-later
# Finds channels that stand for the same stream anywhere in the playlist:
# the same URL, or the same tvg-id and name. Two channels linked through a
# third (one shares its URL, the other its tvg-id and name) are one set.
#
# "Tree order" is the order the levels are walked in: a level's own channels
# first, then its groups in their order, each group the same way down.

# Where a level is named in messages: its group path from the top.
TOP_LEVEL = "(top level)"
# Messages list at most this many group paths.
MAX_PATHS = 15


def level_channels(level):
    """The channel list of a level: a group's _channels, or a bare list."""
    if isinstance(level, list):
        return level
    channels = level.get("_channels") if isinstance(level, dict) else None
    return channels if isinstance(channels, list) else None


def walk_levels(root):
    """(path, channels) for every level holding channels, in tree order.
    A loop, not recursion: playlists may nest deeper than Python's stack."""
    stack = [((), root)]
    while stack:
        path, level = stack.pop()
        channels = level_channels(level)
        if channels is not None:
            yield path, channels
        if isinstance(level, dict):
            # A group is a mapping level or a bare channel list.
            groups = [(path + (key,), value) for key, value in level.items()
                      if key != "_channels" and isinstance(value, (dict, list))]
            stack.extend(reversed(groups))


class Duplicates:
    """The sets of equal channels of a tree.

    entries: (path, position in the level's channel list) of every channel in
    tree order; sets: for each set of two or more, the indices into entries
    of its members in tree order (the first is the one kept); levels: the
    channel list of each path."""

    def __init__(self, root):
        self.entries = []
        self.levels = {}
        parent = []  # union-find over the entries

        def find(i):
            while parent[i] != i:
                parent[i] = parent[parent[i]]
                i = parent[i]
            return i

        # Key -> the first entry that has it, one table per kind of key.
        by_url, by_id = {}, {}
        involved = set()  # entries that met another: only they can be in a set
        for path, channels in walk_levels(root):
            self.levels[path] = channels
            for position, channel in enumerate(channels):
                try:
                    get = channel.get
                except AttributeError:
                    continue  # not a record
                index = len(self.entries)
                self.entries.append((path, position))
                parent.append(index)
                # What makes two channels the same: the URL, or the tvg-id
                # with the name (blanks around them not counting).
                url, tvg_id, name = get("url"), get("tvg-id"), get("name")
                others = []
                if isinstance(url, str) and (url := url.strip()):
                    others.append(by_url.setdefault(url, index))
                if isinstance(tvg_id, str) and isinstance(name, str) and (tvg_id := tvg_id.strip()) and (
                        name := name.strip()):
                    others.append(by_id.setdefault((tvg_id, name), index))
                for other in others:
                    if other != index:
                        involved.update((other, index))
                        a, b = find(other), find(index)
                        if a != b:
                            parent[max(a, b)] = min(a, b)
        members = {}
        for index in sorted(involved):
            members.setdefault(find(index), []).append(index)
        self.sets = list(members.values())

    def repeats(self):
        """Entries of every member but the first of each set."""
        return [i for m in self.sets for i in m[1:]]

    def members(self):
        return [i for m in self.sets for i in m]

def count_by_path(entries, indices):
    counts = {}
    for i in indices:
        path = entries[i][0]
        counts[path] = counts.get(path, 0) + 1
    return counts


def describe_paths(counts):
    """ "Sports (3), News/Local (1)", at most MAX_PATHS of them."""
    shown = [f"{'/'.join(path) or TOP_LEVEL} ({n})" for path, n in list(counts.items())[:MAX_PATHS]]
    if len(counts) > MAX_PATHS:
        shown.append(f"and {len(counts) - MAX_PATHS} more groups")
    return ", ".join(shown)


def remove_all_but_first(root):
    """Removes every channel that repeats an earlier one in tree order.
    Returns {path: channels removed there}, in tree order."""
    found = Duplicates(root)
    repeats = sorted(found.repeats())
    doomed = {}
    for i in repeats:
        path, position = found.entries[i]
        doomed.setdefault(path, []).append(position)
    for path, positions in doomed.items():
        channels = found.levels[path]
        if len(positions) <= 1000:
            # From the end, so the positions before stay right.
            for position in reversed(positions):
                del channels[position]
        else:
            # One slice assignment: deleting one at a time would move the
            # rest of a long list for every channel.
            drop = set(positions)
            channels[:] = [ch for position, ch in enumerate(channels) if position not in drop]
    return count_by_path(found.entries, repeats)


def select_in_level(found, path):
    """Positions (in the channel list of the level at path) of the channels
    there that have a duplicate anywhere, and {path: count} of their copies
    in other levels."""
    here, elsewhere = [], set()
    for members in found.sets:
        inside = [found.entries[i][1] for i in members if found.entries[i][0] == path]
        if inside:
            here.extend(inside)
            elsewhere.update(i for i in members if found.entries[i][0] != path)
    return sorted(here), count_by_path(found.entries, sorted(elsewhere))


class DuplicatesPlugin:
    def __init__(self, config_manager=None, **kwargs):
        self.name = "Tools/Duplicates"

    def get_functions(self):
        return [("Select", self.select), ("Remove all but the first", self.remove)]

    def select(self, window):
        helper = window.editor_helper
        found = Duplicates(window.data)
        if not found.sets:
            window.show_popup("Duplicates", "No duplicate channels in the playlist.")
            return
        path = tuple(helper.current_path)
        positions, elsewhere = select_in_level(found, path)
        # Channel rows come in the order of the level's records; when a
        # search filter hides some, the rows are matched by _unique_id
        # instead (twins with the same name and URL share one, and both are
        # selected here anyway).
        records = [position for p, position in found.entries if p == path]
        rows = [row for row in helper.items if row["item_type"] == "channel"]
        helper.clear_selection()
        if len(rows) == len(records):
            row_of = {position: k for k, position in enumerate(records)}
            for position in positions:
                rows[row_of[position]]["selected"] = True
        else:
            channels = level_channels(helper.get_current_data()) or []
            wanted = {channels[p].get("_unique_id") for p in positions} - {None}
            for row in rows:
                if row["data"].get("_unique_id") in wanted:
                    row["selected"] = True
        if len(positions) == 1:
            message = "1 channel of this level has a duplicate and is selected."
        elif positions:
            message = f"{len(positions)} channels of this level have a duplicate and are selected."
        else:
            message = "No channel of this level has a duplicate."
        if elsewhere:
            message += f"\nTheir copies elsewhere: {describe_paths(elsewhere)}."
        others = count_by_path(found.entries, [i for i in found.members() if found.entries[i][0] != path])
        for p in elsewhere:
            others.pop(p, None)
        if others:
            message += f"\nOther duplicates: {describe_paths(others)}."
        window.show_popup("Duplicates", message)

    def remove(self, window):
        removed = remove_all_but_first(window.data)
        total = sum(removed.values())
        if not total:
            window.show_popup("Duplicates", "No duplicate channels in the playlist.")
            return
        channels = "1 duplicate channel" if total == 1 else f"{total} duplicate channels"
        window.show_popup("Duplicates", f"Removed {channels}, keeping the first of each: {describe_paths(removed)}.")


plugin_class = DuplicatesPlugin
