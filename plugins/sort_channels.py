# Sorts the level shown: its groups and its channels, by name in natural
# order ("Channel 2" before "Channel 10", case and accents ignored), either
# way, or its channels by tvg-chno.
#
# Order of names: the text is cut into runs of digits and runs of other
# characters. Digit runs compare as numbers (any script's decimal digits).
# The other runs are compared after folding: compatibility forms and accents
# taken off (NFKD without combining marks; ø, ł, đ, ħ, æ, œ spelt plainly)
# and case folded. What is left is compared with locale.strxfrm, i.e. by the
# C library's collation for the locale the program runs in (LC_COLLATE or
# LANG); in the C locale that is code point order. Names equal after folding
# keep a fixed order by their original text.
import locale
import math
import re
import unicodedata

_DIGIT_RUNS = re.compile(r"(\d+)")
# Letters that carry no combining mark to take off.
_PLAIN_LETTERS = str.maketrans({"ø": "o", "Ø": "O", "ł": "l", "Ł": "L", "đ": "d", "Đ": "D", "ħ": "h", "Ħ": "H",
                                "æ": "ae", "Æ": "AE", "œ": "oe", "Œ": "OE"})


def fold(text):
    """The text as names are compared: no accents, no case."""
    if text.isascii():
        return text.lower()
    decomposed = unicodedata.normalize("NFKD", text.translate(_PLAIN_LETTERS))
    return "".join(c for c in decomposed if not unicodedata.combining(c)).casefold()


def _number(digits):
    """A digit run as text that sorts as the number does, however long:
    the count of digits of its length, its length, its digits."""
    if not digits.isascii():
        digits = "".join(str(unicodedata.digit(c)) for c in digits)
    digits = digits.lstrip("0")
    length = str(len(digits))
    return str(len(length)) + length + digits


def _number_run(match):
    return "\0" + _number(match.group()) + "\0"


# strxfrm is the identity in these locales: one regular expression pass
# then makes the whole key.
_PLAIN_COLLATION = locale.setlocale(locale.LC_COLLATE) in ("C", "POSIX", "C.UTF-8", "C.utf8")


def natural_key(text):
    """Sort key of a name: "2" before "10", "a" and "Á" together.

    The key is one text (runs joined by NUL, which sorts before every other
    character), so sorting compares each pair once, in C, instead of
    walking nested tuples; the original text breaks ties."""
    folded = fold(text.strip()).replace("\0", "")
    if _PLAIN_COLLATION:
        return (_DIGIT_RUNS.sub(_number_run, folded), text)
    parts = _DIGIT_RUNS.split(folded)
    parts[0::2] = map(locale.strxfrm, parts[0::2])
    parts[1::2] = map(_number, parts[1::2])
    return ("\0".join(parts), text)


def _name(channel):
    name = channel.get("name")
    return name if isinstance(name, str) else ("" if name is None else str(name))


def _name_key(channel):
    # Entries that are no record (never shown as rows) go to the end. get()
    # tells them apart more cheaply than isinstance() on the live tree.
    try:
        name = _name(channel)
    except AttributeError:
        return (1, "", "")
    return (0, *natural_key(name))


def channel_number(channel):
    """tvg-chno as a number, or None when it holds none."""
    value = channel.get("tvg-chno")
    if value is None or isinstance(value, bool):
        return None
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    return number if math.isfinite(number) else None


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
    """Channels by tvg-chno, smallest first; those without one after them.
    Equal numbers, and the channels without one, keep their order. Groups
    have no number and stay as they are."""
    channels = level_channels(level)
    if channels is None:
        return

    def key(channel):
        try:
            number = channel_number(channel)
        except AttributeError:
            return (2, 0.0)  # not a record: last
        return (0, number) if number is not None else (1, 0.0)

    channels.sort(key=key)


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
