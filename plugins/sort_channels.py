# SPDX-License-Identifier: GPL-3.0-or-later
# Sorts the level shown: its groups and its channels, by name in natural
# order ("Channel 2" before "Channel 10", case and accents ignored), either
# way, or its channels by tvg-chno.
#
# Order of names: the text is cut into runs of digits and runs of other
# characters. Digit runs compare as numbers (any script's decimal digits).
# The other runs are compared after folding: compatibility forms and accents
# taken off (NFKD without the combining diacritical marks; ø, ł, đ, ħ, æ, œ
# spelt plainly) and case folded. What is left is compared with
# locale.strxfrm, i.e. by the C library's collation for the locale the
# program runs in (LC_COLLATE or LANG); in the C locale that is code point
# order. Names equal after folding keep a fixed order by their original text.
import locale
import math
import re
import unicodedata

_DIGIT_RUNS = re.compile(r"(\d+)")
# The combining diacritical marks of the Latin, Greek and Cyrillic letters;
# the marks other scripts write their vowels with stay.
_DIACRITICS = re.compile("[\u0300-\u036f\u1ab0-\u1aff\u1dc0-\u1dff\u20d0-\u20ff\ufe20-\ufe2f]")
# Letters that carry no combining mark to take off.
_PLAIN_LETTERS = {"ø": "o", "Ø": "O", "ł": "l", "Ł": "L", "đ": "d", "Đ": "D", "ħ": "h", "Ħ": "H",
                  "æ": "ae", "Æ": "AE", "œ": "oe", "Œ": "OE"}
_PLAIN_LETTER = re.compile("[" + "".join(_PLAIN_LETTERS) + "]")


def fold(text):
    """The text as names are compared: no accents, no case."""
    if text.isascii():
        return text.lower()
    # A regular expression finds them faster than str.translate looks at
    # every character.
    decomposed = unicodedata.normalize("NFKD", _PLAIN_LETTER.sub(lambda m: _PLAIN_LETTERS[m.group()], text))
    return _DIACRITICS.sub("", decomposed).casefold()


def _number(digits):
    """A digit run as text that sorts as the number does, however long:
    the count of digits of its length, its length, its digits."""
    if not digits.isascii():
        digits = "".join(str(unicodedata.digit(c)) for c in digits)
    digits = digits.lstrip("0")
    length = str(len(digits))
    return str(len(length)) + length + digits


# _number's lead for the lengths names have, made once.
_SHORT = ["\0" + str(len(str(n))) + str(n) for n in range(100)]


def _number_run(match):
    digits = match.group().lstrip("0")
    if len(digits) < 100 and digits.isascii():
        return _SHORT[len(digits)] + digits + "\0"
    return "\0" + _number(digits) + "\0"


# strxfrm is the identity in these locales: one regular expression pass
# then makes the whole key.
_PLAIN_COLLATION = locale.setlocale(locale.LC_COLLATE) in ("C", "POSIX", "C.UTF-8", "C.utf8")


def natural_key(text):
    """Sort key of a name: "2" before "10", "a" and "Á" together.

    One text: the runs joined by NUL (which sorts before every other
    character), then two NULs and the name itself, which breaks ties. A text
    compares in one step in C, where a tuple of runs would be walked."""
    folded = fold(text.strip())
    if _PLAIN_COLLATION:
        return _DIGIT_RUNS.sub(_number_run, folded) + "\0\0" + text
    parts = _DIGIT_RUNS.split(folded.replace("\0", ""))  # strxfrm refuses NUL
    parts[0::2] = map(locale.strxfrm, parts[0::2])
    parts[1::2] = map(_number, parts[1::2])
    return "\0".join(parts) + "\0\0" + text


# Entries that are no record (never shown as rows) sort after every name.
_LAST = "\U0010ffff" * 2


def _name_key(channel):
    # get() tells records from other entries more cheaply than isinstance()
    # on the live tree; this runs once per channel.
    try:
        name = channel.get("name")
    except AttributeError:
        return _LAST
    if not isinstance(name, str):
        name = "" if name is None else str(name)
    return natural_key(name)


_NONE = math.inf


def number_key(channel):
    """tvg-chno as a number; infinity when it holds none."""
    try:
        value = channel.get("tvg-chno")
    except AttributeError:
        return _NONE  # not a record
    if value is None or isinstance(value, bool):
        return _NONE
    try:
        number = float(value)
    except (TypeError, ValueError):
        return _NONE
    return number if math.isfinite(number) else _NONE


def level_channels(level):
    """The channel list of a level: a group's _channels, or a bare list."""
    if isinstance(level, list):
        return level
    channels = level.get("_channels") if isinstance(level, dict) else None
    return channels if isinstance(channels, list) else None


def sort_groups(level, reverse=False):
    """Reorders the groups of a level (mapping levels and bare channel lists)
    by name. Keys that are no group (_channels, texts) keep their places."""
    if not isinstance(level, dict):
        return
    keys = list(level.keys())
    slots = [i for i, key in enumerate(keys) if key != "_channels" and isinstance(level[key], (dict, list))]
    groups = sorted((keys[i] for i in slots), key=natural_key, reverse=reverse)
    order = list(keys)
    for slot, key in zip(slots, groups):
        order[slot] = key
    if order == keys:
        return
    # Taking every entry out and putting it back in the new order keeps the
    # very nodes (a group moved is the same group, with its stamps).
    values = {key: level[key] for key in keys}
    level.clear()
    for key in order:
        level[key] = values[key]


def sort_by_name(level, reverse=False):
    sort_groups(level, reverse)
    channels = level_channels(level)
    if channels is not None:
        channels.sort(key=_name_key, reverse=reverse)


def sort_by_number(level):
    """Channels by tvg-chno, smallest first; those without one (and entries
    that are no record) after them. The sort is stable: equal numbers, and
    the channels without one, keep their order. Groups have no number and
    stay as they are."""
    channels = level_channels(level)
    if channels is not None:
        channels.sort(key=number_key)


class SortChannels:
    def __init__(self, config_manager=None, **kwargs):
        self.name = "Tools/Sort"

    def get_functions(self):
        return [("Name A–Z", self.name_a_z), ("Name Z–A", self.name_z_a), ("Channel number", self.number)]

    def name_a_z(self, window):
        sort_by_name(window.editor_helper.get_current_data())

    def name_z_a(self, window):
        sort_by_name(window.editor_helper.get_current_data(), reverse=True)

    def number(self, window):
        sort_by_number(window.editor_helper.get_current_data())


plugin_class = SortChannels
