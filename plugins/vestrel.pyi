# SPDX-License-Identifier: GPL-3.0-or-later
# Typed stub of the host module `vestrel`: what Vestrel hands to plug-in
# scripts. The module is built into the program; scripts may `import vestrel`
# (for isinstance checks, to_plain and same) but never construct these types.
# Every object here may be used only on the program's main thread (the one
# that calls plug-in code); from other threads they raise RuntimeError, and
# so they do while the program shuts down.
from collections.abc import (Callable, ItemsView, Iterable, Iterator, KeysView, Mapping, MutableMapping,
                             MutableSequence, Sequence, ValuesView)
from decimal import Decimal
from logging import Logger
from typing import Any, Optional, Union

# A value stored in the playlist tree. Assigning converts plain Python values
# (None, bool, int, float, str, dicts/mappings with text keys, lists/tuples)
# into tree nodes; proxies are stored as the very node they stand for.
TreeValue = Union[None, bool, int, float, "Number", str, "TreeDict", "TreeList"]
Storable = Union[None, bool, int, float, Decimal, str, Mapping[str, Any], Sequence[Any], "TreeDict", "TreeList"]


class Number(Decimal):
    """A number of the playlist that neither int nor float holds exactly (an
    integer of more than 100,000 digits, 1e400): the exact value, with the
    file's text, which is written back when it is stored unchanged."""
    text: str


class TreeDict(MutableMapping[str, TreeValue]):
    """A group level or a channel record of the playlist tree, live.

    Behaves like a dict that keeps insertion order. Changes are made to the
    editor's own tree at once; the list shows them at its next
    `editor_helper.populate_list()`. Iterating walks a snapshot of the keys.
    `isinstance(x, dict)` is true (its `__class__` is `dict`); json.dumps
    writes it as a dict; copy.deepcopy and pickle give plain dicts.
    Raises ValueError for a value that would contain this node itself (or a
    number that is not finite) and TypeError for values the tree cannot hold
    (bytes, sets, arbitrary objects, non-text keys).
    """
    def __getitem__(self, key: str) -> TreeValue: ...
    def __setitem__(self, key: str, value: Storable) -> None: ...
    def __delitem__(self, key: str) -> None: ...
    def __contains__(self, key: object) -> bool: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[str]: ...
    def keys(self) -> KeysView[str]: ...
    def values(self) -> ValuesView[TreeValue]: ...
    def items(self) -> ItemsView[str, TreeValue]: ...
    def __or__(self, other: dict[str, Any]) -> dict[str, Any]: ...
    def __ror__(self, other: dict[str, Any]) -> dict[str, Any]: ...
    def __ior__(self, other: Any) -> "TreeDict": ...
    def __reversed__(self) -> Iterator[str]: ...
    def get(self, key: str, default: Any = None) -> Any: ...
    def pop(self, key: str, *default: Any) -> Any: ...
    def popitem(self) -> tuple[str, TreeValue]: ...
    def setdefault(self, key: str, default: Storable = None) -> TreeValue: ...
    def update(self, other: Any = ..., **kwargs: Storable) -> None: ...
    def clear(self) -> None: ...
    def copy(self) -> dict[str, TreeValue]:
        """Shallow dict; nested levels stay live proxies."""
    def to_plain(self) -> dict[str, Any]:
        """Independent plain copy, dicts and lists all the way down."""
    def __copy__(self) -> dict[str, TreeValue]:
        """copy.copy: shallow dict, as copy()."""
    def __deepcopy__(self, memo: Any) -> dict[str, Any]:
        """copy.deepcopy: the plain copy (to_plain)."""
    def __reduce_ex__(self, protocol: Any) -> Any:
        """pickle: as the plain copy; loads as a dict, without Vestrel."""
    def __eq__(self, other: object) -> bool: ...


class TreeList(MutableSequence[TreeValue]):
    """A sequence of the tree (a level's `_channels`, or a bare channel list), live.

    `isinstance(x, list)` is true (its `__class__` is `list`); json.dumps
    writes it as a list; copy.deepcopy and pickle give plain lists."""
    def __getitem__(self, index: Union[int, slice]) -> Any: ...
    def __setitem__(self, index: Union[int, slice], value: Any) -> None: ...
    def __delitem__(self, index: Union[int, slice]) -> None: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[TreeValue]: ...
    def __contains__(self, value: object) -> bool: ...
    def append(self, value: Storable) -> None: ...
    def insert(self, index: int, value: Storable) -> None: ...
    def pop(self, index: int = -1) -> TreeValue: ...
    def remove(self, value: Any) -> None: ...
    def index(self, value: Any, start: int = 0, stop: int = ...) -> int: ...
    def count(self, value: Any) -> int: ...
    def extend(self, values: Iterable[Storable]) -> None: ...
    def __iadd__(self, values: Iterable[Storable]) -> "TreeList": ...
    def __add__(self, other: list[Any]) -> list[Any]: ...
    def __radd__(self, other: list[Any]) -> list[Any]: ...
    def __mul__(self, n: int) -> list[Any]: ...
    def __rmul__(self, n: int) -> list[Any]: ...
    def __imul__(self, n: int) -> "TreeList": ...
    def __reversed__(self) -> Iterator[TreeValue]: ...
    def clear(self) -> None: ...
    def reverse(self) -> None: ...
    def sort(self, *, key: Optional[Callable[[Any], Any]] = None, reverse: bool = False) -> None: ...
    def copy(self) -> list[TreeValue]:
        """Shallow list; records stay live proxies."""
    def to_plain(self) -> list[Any]: ...
    def __copy__(self) -> list[TreeValue]: ...
    def __deepcopy__(self, memo: Any) -> list[Any]: ...
    def __reduce_ex__(self, protocol: Any) -> Any: ...
    def __eq__(self, other: object) -> bool: ...


def to_plain(value: Any, stamps: bool = True) -> Any:
    """Plain copy of a proxy (also inside dicts, lists and tuples), e.g. for json.dumps or yaml.safe_dump.

    stamps=False leaves out the list's row stamps _unique_id and _display_name."""

def same(a: Any, b: Any) -> bool:
    """True when both proxies stand for the very same tree node."""

def retitle(level: Any, path: Union[str, list[str]] = ()) -> int:
    """Sets group-title of every channel below level (live or plain) to the group path it sits at.

    path is where level itself sits ("News/Local" or ["News", "Local"]). Returns how many channels
    were given a title. A function run does this itself for channels it moved; use it for trees
    built outside a run or kept in plain objects."""


class Settings(MutableMapping[str, Any]):
    """A plug-in's own settings store (see settings()): a dict of JSON values
    (None, bool, int, float, str, lists, dicts with str keys) kept in its own
    file. Usable from any thread."""
    @property
    def name(self) -> str: ...
    @property
    def path(self) -> str:
        """The file: {data folder}/plugin-settings/{name}.json."""
    def __getitem__(self, key: str) -> Any: ...
    def __setitem__(self, key: str, value: Any) -> None:
        """Stores and writes the file at once (atomically: the old file or the new one, never half).
        A value JSON cannot hold raises TypeError (or ValueError for nan) and is not kept."""
    def __delitem__(self, key: str) -> None: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def update(self, other: Any = ..., /, **kwargs: Any) -> None:
        """Stores every pair, then writes the file once."""
    def clear(self) -> None: ...
    def save(self) -> None:
        """Writes the file as the store is now: after changing a nested list or dict in place."""

def settings(name: str) -> Settings:
    """The settings store called name (use your plug-in's name); the same object for the whole run.

    A file that cannot be read is moved aside to {name}.json.damaged (a warning in the log) and the
    store starts empty. A name that is empty, starts with "." or holds "/", "\\", ":" or control
    characters raises ValueError."""

# Python logging to the plug-in log (log_file(), rotated at 1 MB, three older parts kept), shown
# by "Plug-in log" in the Plugins menu. Level INFO. vestrel.log.getChild("my_plugin") names the
# records of your plug-in. The program's own lines about plug-ins (load failures, errors of
# functions and hooks with their tracebacks) are written there too.
log: Logger

def log_file() -> str:
    """The plug-in log's file: $XDG_STATE_HOME/Vestrel/plugins.log (~/.local/state/Vestrel/plugins.log)."""


class ConfigManager:
    """The run's configuration store over config.cfg. Every set() writes the file at once."""
    config_file: str
    def get(self, key: str, default: Any = "", section: str = "GENERAL") -> Any:
        """The stored text, or `default` as given when the section or key is missing."""
    def get_bool(self, key: str, default: Any = True, section: str = "GENERAL") -> Any:
        """True for "1", "true", "yes" (any case), else False; `default` when missing."""
    def set(self, key: str, value: Any, section: str = "GENERAL") -> None:
        """Stores str(value); flags as "True"/"False". Creates the section if missing."""
    def get_enabled_plugins(self) -> list[str]: ...
    def set_enabled_plugins(self, plugin_list: list[str]) -> None: ...
    def save(self) -> None: ...
    def has_section(self, section: str) -> bool: ...
    def sections(self) -> list[str]: ...
    def keys(self, section: str) -> list[str]: ...
    config: "ConfigView"  # config.cfg as configparser shows it, live


class ConfigSection(MutableMapping[str, str]):
    """One section of config.cfg, live (keys in lower case). Writing a key saves at once;
    deleting raises TypeError."""
    name: str


class ConfigView(Mapping[str, ConfigSection]):
    """`config_manager.config`: config.cfg as configparser.ConfigParser reads it, live.
    Missing sections and options raise configparser.NoSectionError / NoOptionError."""
    def sections(self) -> list[str]: ...
    def has_section(self, section: str) -> bool: ...
    def has_option(self, section: str, option: str) -> bool: ...
    def options(self, section: str) -> list[str]: ...
    def get(self, section: str, option: str, *, raw: bool = False, vars: Any = None,  # type: ignore[override]
            fallback: Any = ...) -> Any: ...
    def getint(self, section: str, option: str, *, fallback: Any = ..., **kwargs: Any) -> Any: ...
    def getfloat(self, section: str, option: str, *, fallback: Any = ..., **kwargs: Any) -> Any: ...
    def getboolean(self, section: str, option: str, *, fallback: Any = ..., **kwargs: Any) -> Any: ...
    def set(self, section: str, option: str, value: Any = None) -> None:
        """Stores str(value) (creating the section when missing) and saves."""
    def items(self, section: str = ...) -> list[tuple[str, Any]]: ...  # type: ignore[override]


class PluginManager:
    """The run's plug-in manager. The tables are snapshots (plain dicts)."""
    plugin_path: str
    config: ConfigManager
    available_plugins: dict[str, dict[str, Any]]  # stem -> {"class": type, "file": str}
    plugins: dict[str, dict[str, Any]]            # display name -> {"instance": object, "active": bool}
    def get_plugins(self) -> dict[str, dict[str, Any]]: ...
    def get_active_plugins(self) -> list[Any]: ...
    def scan_plugins(self) -> dict[str, dict[str, Any]]: ...
    def load_plugins(self) -> None: ...
    def toggle_plugin(self, plugin_name: str, state: bool) -> None: ...
    def open_plugin_config(self, plugin_name: str, parent: Any = None) -> bool: ...


class EditorListRow(Mapping[str, Any]):
    """One row of `editor_helper.items`: keys (or attributes) item_type, selected and data.
    Only `selected` may be written. Used after the list was rebuilt it raises RuntimeError."""
    item_type: str
    selected: bool
    data: TreeDict
    def __setitem__(self, key: str, value: bool) -> None: ...


class EditorListRows(Sequence[EditorListRow]):
    """`editor_helper.items`: the rows shown when it was read (len, index, slices, iteration);
    a row's record is made only when the row is used. Read it again after the list is rebuilt."""
    def __getitem__(self, index: Any) -> Any: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> "EditorListRowIterator": ...


class EditorListRowIterator(Iterator[EditorListRow]):
    """Iterates `editor_helper.items`."""
    def __next__(self) -> EditorListRow: ...


class EditorListItems:
    """The editor's level list view (`window.editor_helper`)."""
    data_root: TreeDict
    current_path: list[str]      # live: append/pop/assign change the list's own path
    items: EditorListRows         # the rows shown; writing a row's "selected" selects it
    def populate_list(self) -> None:
        """Rebuilds every row of the level shown from the tree."""
    def load_data(self, data: Storable) -> None: ...
    def get_current_data(self) -> Union[TreeDict, TreeList]: ...
    def open_group(self, group_data: TreeDict) -> None: ...
    def go_back(self) -> None: ...
    def clear_selection(self) -> None: ...
    def get_selected_items(self) -> list[TreeDict]: ...
    def select_items(self, select_value: bool = True, items_type: str = "all") -> None: ...
    def add_item(self, data: Storable) -> None: ...
    def remove_item(self, data: TreeDict) -> None: ...
    def get_all_items_flat(self) -> list[TreeDict]: ...


class Progress:
    """What a background task's work function receives (see EditorMainWindow.start_task).
    Safe to use from the task's thread (and from threads it starts)."""
    def update(self, done: int, total: int, text: str = "") -> None:
        """Shows done of total (total <= 0: a busy bar) and text in the progress pop-up."""
    @property
    def cancelled(self) -> bool:
        """True once the user pressed "Cancel" (or the window is closing): return soon."""


class ConfigWindow:
    """The settings screen, as a plug-in's own settings operation receives it:
    _open_plugin_config_menu_(self, parent) gets it as parent. It asks as the
    editor window does; each question waits for the answer."""
    config_manager: Optional[ConfigManager]  # the run's store, the one the plug-in's object was made with
    plugin_manager: Optional[PluginManager]
    def show_popup(self, title: str, message: str) -> None: ...
    def ask_values(self, title: str, fields: list[dict[str, Any]]) -> Optional[dict[str, Union[str, int, bool]]]:
        """As EditorMainWindow.ask_values: {key: value} on OK, None on Cancel."""
    def confirm(self, title: str, message: str) -> bool:
        """An OK/Cancel question. True only for OK."""
    def choose_file(self, title: str, filters: list[str] = ...) -> Optional[str]:
        """The program's file dialog, open mode. The path or None."""
    def choose_save_file(self, title: str, filters: list[str] = ...) -> Optional[str]:
        """The program's file dialog, save mode. The path to write or None."""
    def show_text(self, title: str, text: str) -> None:
        """As EditorMainWindow.show_text."""


class EditorMainWindow:
    """The editor screen; every plug-in function receives it as its one argument.

    It refers to the window without owning it: using it after the window has
    gone raises RuntimeError.
    """
    data: TreeDict                   # the whole playlist tree
    editor_helper: EditorListItems
    file_path: str
    is_new: bool
    config: Optional[ConfigManager]
    plugin_manager: Optional[PluginManager]
    dark_mode: bool
    style: dict[str, Any]            # snapshot of the style record, colours as (r, g, b, a)
    def show_popup(self, title: str, message: str) -> None: ...
    # Asking the user: each waits for the answer (the function stays one undo step).
    def ask_values(self, title: str, fields: list[dict[str, Any]]) -> Optional[dict[str, Union[str, int, bool]]]:
        """A form, one row per field. A field is {"key": str, "label": str, "type": "text" |
        "int" | "bool" | "choice", "default": ..., "choices": [str] (choice only)}; only key is
        required (label defaults to it, type to "text"). {key: value} on OK (str, int, bool, or
        the chosen str), None on Cancel, Escape or a press outside. A bad field raises
        ValueError or TypeError."""
    def confirm(self, title: str, message: str) -> bool:
        """An OK/Cancel question; the message scrolls when long. True only for OK."""
    def choose_file(self, title: str, filters: list[str] = ...) -> Optional[str]:
        """The program's file dialog, open mode; filters as patterns ("*.xml"). The path or None."""
    def choose_save_file(self, title: str, filters: list[str] = ...) -> Optional[str]:
        """The program's file dialog, save mode; the file need not exist. A name typed without an
        extension gets the chosen pattern's ("*.csv" -> ".csv"). The path or None (nothing is written)."""
    def show_text(self, title: str, text: str) -> None:
        """A long text in a pop-up to read and copy: monospace, scrolling, selectable, with "Copy"
        and "Close". Returns at once (it does not wait for "Close")."""
    # Working in the background.
    def start_task(self, title: str, work: Callable[[Progress], Any], on_done: Callable[[Any], None]) -> None:
        """Runs work(progress) on a thread of its own (it must not touch this window or the
        tree: hand it plain copies) under a progress pop-up with "Cancel", and returns at
        once. Then on_done(result) runs on the main thread as one undoable edit. A failure in
        either shows "Error". One task per window: RuntimeError while one runs."""
    def set_theme(self) -> None: ...
    def toggle_theme(self) -> None: ...
    # The toolbar's actions, as its buttons start them: those that ask open
    # their pop-up, and the answer is one undoable edit of its own.
    def add_popup(self) -> None:
        """The "New Group" / "New Channel" choice of the Add button."""
    def delete_selected(self) -> None:
        """Removes the selected rows of the level shown (one undo step)."""
    def reorder_selected_items(self, direction: str = "up") -> None:
        """Moves the selected rows one place "up" or "down"."""
    def select_dialog(self) -> None:
        """The selection pop-up (all, none, groups, channels)."""
    def open_copy_move_menu(self) -> None: ...
    def copy_items(self) -> None:
        """Copies the selected rows to a group chosen in the destination pop-up."""
    def move_items(self) -> None:
        """Moves the selected rows to a group chosen in the destination pop-up."""
    def select_destination_group(self, callback: Callable[[Optional[dict[str, Any]]], Any]) -> None:
        """The destination pop-up; callback receives {"ref", "path", "current_name",
        "parent_name", "parent_path"} (ref: the live level) or None on Cancel. It
        runs after the function has returned, as an undoable edit of its own."""
    # Import, save and export
    def import_dialog(self) -> None: ...
    def save_btn_action(self) -> None: ...
    def merge_data_with_recure_names(self, imported_data: Mapping[str, Any], current_data: TreeDict) -> TreeDict:
        """Adds imported_data's keys to current_data in place; taken names get "_1", "_2", ...
        Raises ValueError when current_data is a channel list."""
    def export_m3u(self, out_file: str) -> None: ...   # also records out_file as the last file
    def export_json(self, out_file: str) -> None: ...
    def print_json_data(self) -> None: ...              # the whole tree as JSON on standard output


class _EmwItemsUtils:
    """`vestrel.emw_items_utils`: adding, editing, renaming and removing items
    as the list's buttons do (those that ask open their pop-up or the channel
    dialog; the answer is one undoable edit)."""
    def add_channel(self, editor_helper: EditorListItems) -> None: ...
    def edit_channel(self, editor_helper: EditorListItems, channel: TreeDict) -> None: ...
    def add_group(self, editor_helper: EditorListItems) -> None: ...
    def rename_group(self, editor_helper: EditorListItems, group_dict: Mapping[str, Any]) -> None: ...
    def remove_channel(self, editor_helper: EditorListItems, channel_data: TreeDict) -> None: ...
    def remove_group(self, editor_helper: EditorListItems, group_key: str) -> None: ...
    def remove_channel_recursive(self, editor_helper: EditorListItems, channel_data: TreeDict) -> None:
        """Equal channels across the whole tree, at most one per level."""
    def remove_group_recursive(self, editor_helper: EditorListItems, group_key: str) -> None:
        """The first group of that name anywhere in the tree."""


emw_items_utils: _EmwItemsUtils
