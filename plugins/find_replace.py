# SPDX-License-Identifier: GPL-3.0-or-later
# Find and replace in the channels' names or any other field, as plain text
# or as a regular expression, over the level shown or the whole playlist.
# It says how many fields would change and asks before changing them.
import contextlib
import re
import signal

import vestrel

ALL_FIELDS = "*"
# Longest a search may take before it is stopped. Expressions such as
# (a+)+$ take exponential time on some texts, inside the regular expression
# engine's own loop: nothing in the window could stop them otherwise.
TIME_LIMIT_SECONDS = 5.0


class TooSlow(Exception):
    """The search ran past its time limit and was stopped."""


@contextlib.contextmanager
def time_limit(seconds):
    """Raises TooSlow in the code run inside once `seconds` have passed. The
    timer is a signal, which the expression engine checks while it matches;
    where there is no such timer (not POSIX, not the interpreter's main
    thread) the code runs without a limit."""
    def on_alarm(signum, frame):
        raise TooSlow()

    try:
        previous = signal.signal(signal.SIGALRM, on_alarm)
    except (AttributeError, ValueError):
        yield
        return
    try:
        signal.setitimer(signal.ITIMER_REAL, seconds)
        yield
    finally:
        try:
            signal.setitimer(signal.ITIMER_REAL, 0)
        finally:
            signal.signal(signal.SIGALRM, previous)


def level_channels(level):
    """The channel list of a level: a group's _channels, or a bare list."""
    if isinstance(level, list):
        return level
    channels = level.get("_channels") if isinstance(level, dict) else None
    return channels if isinstance(channels, list) else None


def channel_lists(root):
    """Every channel list of the tree: a level's own, then its groups'."""
    stack = [root]
    while stack:
        level = stack.pop()
        channels = level_channels(level)
        if channels is not None:
            yield channels
        if isinstance(level, dict):
            # A group is a mapping level or a bare channel list.
            stack.extend(reversed([v for k, v in level.items() if k != "_channels" and isinstance(v, (dict, list))]))


def make_replacer(find, replace, regex=False, ignore_case=False):
    """text -> text with every match replaced. A bad expression raises
    re.error here; a bad group reference in `replace` raises it at the first
    match. A plain replacer is marked `joinable`: it may run once over a
    record's texts joined by NUL, as no match can reach across a NUL."""
    if regex:
        pattern = re.compile(find, re.IGNORECASE if ignore_case else 0)
        return lambda text: pattern.sub(replace, text)
    if ignore_case:
        pattern = re.compile(re.escape(find), re.IGNORECASE)
        replacer = lambda text: pattern.sub(lambda match: replace, text)  # noqa: E731
    else:
        replacer = lambda text: text.replace(find, replace)  # noqa: E731
    replacer.joinable = "\0" not in find and "\0" not in replace
    return replacer


def plan(lists, field, replacer):
    """[(channel list, position, field, old text, new text)] for every field
    of the channels in `lists` that the replacement changes; nothing is
    written yet. `field` is a field name or ALL_FIELDS: every text field but
    the program's own (those start with "_")."""
    changes = []
    joinable = getattr(replacer, "joinable", False)
    for channels in lists:
        if field == ALL_FIELDS:
            # One plain copy of the list costs far less than items() of
            # each live record.
            for position, record in enumerate(vestrel.to_plain(channels)):
                if not isinstance(record, dict):
                    continue
                if joinable:
                    # One replacement over all its texts at once: most
                    # records come back unchanged, and the others are cut
                    # back into their fields.
                    olds = [v for v in record.values() if isinstance(v, str)]
                    joined = "\0".join(olds)
                    new_joined = replacer(joined)
                    if new_joined == joined:
                        continue
                    keys = [k for k, v in record.items() if isinstance(v, str)]
                    changes += [(channels, position, k, old, new)
                                for k, old, new in zip(keys, olds, new_joined.split("\0"))
                                if new != old and not k.startswith("_")]
                    continue
                for key, old in record.items():
                    if isinstance(old, str) and not key.startswith("_"):
                        new = replacer(old)
                        if new != old:
                            changes.append((channels, position, key, old, new))
            continue
        for position, record in enumerate(channels):
            try:
                old = record.get(field)
            except AttributeError:
                continue  # not a record
            if isinstance(old, str):
                new = replacer(old)
                if new != old:
                    changes.append((channels, position, field, old, new))
    return changes


def apply(changes):
    for channels, position, key, _, new in changes:
        channels[position][key] = new


def _count(n, word):
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def summary(changes, limit=3):
    channels = len({(id(chs), position) for chs, position, _, _, _ in changes})
    lines = [f"{_count(len(changes), 'field')} in {_count(channels, 'channel')} would change, for example:"]
    lines += [f"{key}: {old!r} → {new!r}" for _, _, key, old, new in changes[:limit]]
    return "\n".join(lines)


class FindReplace:
    def __init__(self, config_manager=None, **kwargs):
        self.name = "Tools/Find and replace"
        # The answers of the last run are the next one's defaults.
        self.last = {"find": "", "replace": "", "field": "name", "regex": False, "ignore_case": False}

    def get_functions(self):
        return [("In this level…", self.in_level), ("In the whole playlist…", self.in_playlist)]

    def in_level(self, window):
        self.run(window, lambda: [level_channels(window.editor_helper.get_current_data()) or []])

    def in_playlist(self, window):
        self.run(window, lambda: channel_lists(window.data))

    def fields(self):
        last = self.last
        return [
            {"key": "find", "label": "Find", "type": "text", "default": last["find"]},
            {"key": "replace", "label": "Replace with", "type": "text", "default": last["replace"]},
            {"key": "field", "label": "Field (name, url, tvg-id, … or * for every field)", "type": "text",
             "default": last["field"]},
            {"key": "regex", "label": "Regular expression", "type": "bool", "default": last["regex"]},
            {"key": "ignore_case", "label": "Ignore case", "type": "bool", "default": last["ignore_case"]},
        ]

    def run(self, window, channels):
        answers = window.ask_values("Find and replace", self.fields())
        if answers is None:
            return
        self.last.update(answers)
        find, field = answers["find"], answers["field"].strip() or "name"
        if not find:
            window.show_popup("Notice", "There is nothing to find.")
            return
        try:
            with time_limit(TIME_LIMIT_SECONDS):
                replacer = make_replacer(find, answers["replace"], answers["regex"], answers["ignore_case"])
                changes = plan(channels(), field, replacer)
        except re.error as e:
            window.show_popup("Error", f"Bad regular expression: {e}")
            return
        except TooSlow:
            window.show_popup("Error", f"The search was stopped after {TIME_LIMIT_SECONDS:g} seconds; nothing was "
                              "changed. Nested repeats such as (a+)+ can take very long on some texts: try a "
                              "simpler expression.")
            return
        if not changes:
            window.show_popup("Notice", "Nothing would change.")
            return
        if window.confirm("Find and replace", summary(changes) + "\n\nReplace them?"):
            apply(changes)


plugin_class = FindReplace
