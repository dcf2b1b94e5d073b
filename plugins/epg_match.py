# SPDX-License-Identifier: GPL-3.0-or-later
"""EPG / Match tvg-id: gives channels without a tvg-id the id of the XMLTV
guide channel of the same name.

Choose an XMLTV file (plain or gzip-packed, told apart by its first bytes,
not its name). The guide's <channel> elements are read in the background;
reading stops at the first <programme>, since XMLTV lists its channels first,
so even a big guide is read quickly. Then each channel of the playlist that
has no tvg-id (the selected channels of the level shown, or every channel
of the playlist when none is selected) is matched to a guide channel whose
<display-name> is the same after normalizing both (normalize_name):

- accents removed, case folded ("Télé" = "tele");
- a leading country or provider tag dropped: "UK: ", "DE | ", "[FR] ";
- "&" read as "and"; punctuation and spaces ignored ("Sky-Sports" = "Sky Sports");
- quality words at the end ignored: HD, FHD, UHD, SD, HQ, 4K, 8K, HEVC,
  H264, H265, 1080p, 720p, ... ("BBC One HD" = "BBC One");
- a time shift kept: "BBC One +1" matches only a "+1" guide channel.

The channel's name is tried first, then its tvg-name, then guide ids read as
names ("BBCOne.uk" as "BBCOne"). A name that fits several guide channels is
not matched (reported as ambiguous). The matches are shown for review (a
tick per match when there are few, the whole list to accept or refuse when
there are many) and the accepted ones are written as one undo step.
"""

import gzip
import os
import re
import unicodedata
import xml.parsers.expat
import zlib

MAX_BYTES = 512 * 1024 * 1024  # of XML read (after unpacking): a guard against endless or bomb files
CHUNK = 64 * 1024  # bytes unpacked and parsed at a time
MAX_CHANNELS = 500_000  # far more than any real guide lists
MAX_NAMES = 32  # display names kept per channel
MAX_KEPT = 64 * 1024 * 1024  # characters of ids and names kept in all
ASK_EACH_UP_TO = 12  # this many matches or fewer: a tick each; more: one list to confirm
LIST_LINES = 400  # lines of the list shown before "... and N more"

QUALITY_WORDS = {"hd", "fhd", "uhd", "sd", "hq", "4k", "8k", "hevc", "h264", "h265",
                 "480p", "576p", "720p", "1080p", "1080i", "2160p"}
_PREFIX = re.compile(r"^\s*(?:\[[^\]]{1,12}\]|[^\W\d_]{2,3}\s*[:|])\s*")
_SHIFT = re.compile(r"\+\s*(\d+)")
_WORD = re.compile(r"[^\W_]+")
_ID_SUFFIX = re.compile(r"\.[a-z]{2,3}$", re.IGNORECASE)


def normalize_name(name):
    """The key two names are compared by (see the module's text). "" when nothing is left."""
    if not isinstance(name, str):
        return ""
    text = unicodedata.normalize("NFKD", name)
    text = "".join(ch for ch in text if not unicodedata.combining(ch)).casefold()
    text = _PREFIX.sub("", text, count=1)
    text = _SHIFT.sub(lambda m: f" plus{int(m.group(1))} ", text)
    words = _WORD.findall(text.replace("&", " and "))
    while len(words) > 1 and words[-1] in QUALITY_WORDS:
        words.pop()
    return "".join(words)


class _Stop(Exception):
    """The first <programme>: the channel list is complete."""


class _GuideChannels:
    """Expat handlers that keep the guide's channels and nothing else of the document: the
    text of an element outside a <channel>'s id and display names is never collected."""

    def __init__(self):
        self.channels = []
        self.started = False
        self._ident = None  # inside a <channel>: its id
        self._names = None
        self._text = None  # inside a <display-name>: its pieces of text
        self._kept = 0  # characters kept in all

    def start(self, tag, attrs):
        if not self.started:
            self.started = True
            if tag != "tv":
                raise ValueError(f"not an XMLTV guide: its root is <{tag}>, not <tv>")
            return
        if tag == "programme":
            raise _Stop()
        if tag == "channel" and self._ident is None:
            self._ident = (attrs.get("id") or "").strip()
            self._keep(len(self._ident))
            self._names = []
        elif tag == "display-name" and self._ident is not None and self._text is None:
            self._text = []

    def end(self, tag):
        if tag == "display-name" and self._text is not None:
            name = "".join(self._text).strip()
            self._text = None
            if name and len(self._names) < MAX_NAMES:
                self._names.append(name)
        elif tag == "channel" and self._ident is not None:
            if self._ident:
                if len(self.channels) >= MAX_CHANNELS:
                    raise ValueError(f"the guide lists more than {MAX_CHANNELS} channels")
                self.channels.append((self._ident, self._names))
            self._ident = self._names = None

    def text(self, data):
        if self._text is not None:
            self._keep(len(data))
            self._text.append(data)

    def _keep(self, n):
        self._kept += n
        if self._kept > MAX_KEPT:
            raise ValueError(f"the guide's channel list is bigger than {MAX_KEPT // (1024 * 1024)} MB of text")


def _refuse_entity(name, *args):
    raise ValueError(f"the guide declares entities (&{name};), which are not read")


def _refuse_skipped(name, is_parameter_entity):
    raise ValueError(f"the guide uses an entity it does not define (&{name};)")


def read_guide_channels(path, max_bytes=MAX_BYTES, progress=None):
    """[(id, [display names])] of the guide's <channel> elements, in file order.
    Raises OSError for a file that cannot be read, ValueError for one that is no XMLTV.
    The guide is read in chunks and parsed as it comes: what stays in memory is the
    channel list, and reading stops after max_bytes of XML without a <programme>."""
    total = os.path.getsize(path)
    guide = _GuideChannels()
    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler = guide.start
    parser.EndElementHandler = guide.end
    parser.CharacterDataHandler = guide.text
    # Entities could make a small file say a great deal, or point outside it.
    parser.EntityDeclHandler = _refuse_entity
    parser.UnparsedEntityDeclHandler = _refuse_entity
    parser.SkippedEntityHandler = _refuse_skipped
    with open(path, "rb") as raw:
        packed = raw.read(2) == b"\x1f\x8b"
        raw.seek(0)
        stream = gzip.GzipFile(fileobj=raw) if packed else raw
        read = 0
        try:
            while True:
                data = stream.read(CHUNK)
                if not data:
                    parser.Parse(b"", True)
                    break
                if read + len(data) > max_bytes:
                    # The part below the cap may still hold the first programme.
                    parser.Parse(data[: max_bytes - read], False)
                    raise ValueError(f"the guide is bigger than {max_bytes // (1024 * 1024)} MB of XML")
                read += len(data)
                parser.Parse(data, False)
                if progress is not None:
                    progress.update(raw.tell(), total, f"{len(guide.channels)} guide channels read")
                    if progress.cancelled:
                        break
        except _Stop:
            pass
        except xml.parsers.expat.ExpatError as e:
            raise ValueError(f"the guide is not well-formed XML: {e}") from None
        except (EOFError, gzip.BadGzipFile, zlib.error) as e:
            raise ValueError(f"the packed guide is damaged: {e}") from None
        if progress is not None:
            progress.update(raw.tell(), total, f"{len(guide.channels)} guide channels read")
    return guide.channels


def build_index(guide_channels):
    """Two lookups from a normalized name to the set of guide ids: by display name, by id."""
    by_name, by_id = {}, {}
    for ident, names in guide_channels:
        for name in names:
            key = normalize_name(name)
            if key:
                by_name.setdefault(key, set()).add(ident)
        key = normalize_name(_ID_SUFFIX.sub("", ident))
        if key:
            by_id.setdefault(key, set()).add(ident)
    return by_name, by_id


def match_names(channel_names, guide_channels):
    """channel_names: [(name, tvg-name)] per channel. Returns (matches as [(index, id)],
    ambiguous as [(index, sorted ids)])."""
    by_name, by_id = build_index(guide_channels)
    matches, ambiguous = [], []
    for index, names in enumerate(channel_names):
        keys = [k for k in (normalize_name(n) for n in names) if k]
        found = None
        for table in (by_name, by_id):
            for key in keys:
                ids = table.get(key)
                if ids:
                    found = ids
                    break
            if found:
                break
        if not found:
            continue
        if len(found) == 1:
            matches.append((index, next(iter(found))))
        else:
            ambiguous.append((index, sorted(found)))
    return matches, ambiguous


def _walk(level):
    if isinstance(level, dict):
        for key, value in level.items():
            if key == "_channels" and isinstance(value, list):
                yield from (c for c in value if isinstance(c, dict))
            elif isinstance(value, dict):
                yield from _walk(value)
    elif isinstance(level, list):
        yield from (c for c in level if isinstance(c, dict))


def channels_without_id(window):
    """The selected channels of the level shown that have no tvg-id, or those of the whole
    playlist when none is selected."""
    helper = window.editor_helper
    ids = {r["data"].get("_unique_id") for r in helper.items if r["item_type"] == "channel" and r["selected"]}
    ids.discard(None)
    if ids:
        candidates = [c for c in _walk(helper.get_current_data()) if c.get("_unique_id") in ids]
    else:
        candidates = list(_walk(window.data))
    return [c for c in candidates if not str(c.get("tvg-id") or "").strip()]


def review(window, lines):
    """Indexes into lines the user accepts."""
    if len(lines) <= ASK_EACH_UP_TO:
        fields = [{"key": str(i), "label": line, "type": "bool", "default": True} for i, line in enumerate(lines)]
        answer = window.ask_values("Matches found", fields)
        return [] if answer is None else [i for i in range(len(lines)) if answer[str(i)]]
    shown = lines[:LIST_LINES]
    if len(lines) > LIST_LINES:
        shown.append(f"... and {len(lines) - LIST_LINES} more")
    text = f"Write these {len(lines)} tvg-ids?\n\n" + "\n".join(shown)
    return list(range(len(lines))) if window.confirm("Matches found", text) else []


class EpgMatch:
    def __init__(self, config_manager, **kwargs):
        self.name = "EPG/Match tvg-id"

    def get_functions(self):
        return [("Match channels to an XMLTV guide", self.match)]

    def match(self, window):
        channels = channels_without_id(window)
        if not channels:
            window.show_popup("Match tvg-id", "Every channel here has a tvg-id already.")
            return
        path = window.choose_file("Choose an XMLTV guide", ["*.xml*", "*.gz", "*"])
        if not path:
            return
        names = [(c.get("name") or "", c.get("tvg-name") or "") for c in channels]  # plain copies for the thread

        def work(progress):
            guide = read_guide_channels(path, progress=progress)
            return match_names(names, guide) + (len(guide),)

        def done(result):
            matches, ambiguous, guide_size = result
            note = f"{len(ambiguous)} names fit several guide channels and were left alone." if ambiguous else ""
            if not matches:
                window.show_popup("Match tvg-id", f"No match among {guide_size} guide channels. {note}".strip())
                return
            lines = [f"{names[i][0] or names[i][1]}  →  {ident}" for i, ident in matches]
            accepted = review(window, lines)
            for k in accepted:
                index, ident = matches[k]
                channels[index]["tvg-id"] = ident
            window.show_popup("Match tvg-id", f"{len(accepted)} of {len(matches)} matches written. {note}".strip())

        window.start_task("Reading the guide", work, done)


plugin_class = EpgMatch
