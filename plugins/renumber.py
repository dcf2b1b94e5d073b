# SPDX-License-Identifier: GPL-3.0-or-later
# Sets tvg-chno of the level's channels to consecutive numbers from a start
# number the user gives, in the order the rows show them.


def level_channels(level):
    """The channel list of a level: a group's _channels, or a bare list."""
    if isinstance(level, list):
        return level
    channels = level.get("_channels") if isinstance(level, dict) else None
    return channels if isinstance(channels, list) else None


def renumber(channels, start=1, step=1):
    """Numbers the channels start, start + step, ...; returns how many."""
    number = start
    count = 0
    for channel in channels:
        if not isinstance(channel, dict):
            continue  # not shown as a row, so it takes no number
        channel["tvg-chno"] = str(number)
        number += step
        count += 1
    return count


class Renumber:
    def __init__(self, config_manager=None, **kwargs):
        self.name = "Tools/Renumber"
        self.start = 1

    def get_functions(self):
        return [("Channel numbers…", self.run)]

    def run(self, window):
        answers = window.ask_values("Renumber channels", [
            {"key": "start", "label": "First number", "type": "int", "default": self.start},
        ])
        if answers is None:
            return
        self.start = int(answers["start"])
        count = renumber(level_channels(window.editor_helper.get_current_data()) or [], self.start)
        if not count:
            window.show_popup("Notice", "This level has no channels.")
            return
        channels = "1 channel" if count == 1 else f"{count} channels"
        window.show_popup("Renumber", f"Numbered {channels} from {self.start} to {self.start + count - 1}.")


plugin_class = Renumber
