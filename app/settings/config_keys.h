// SPDX-License-Identifier: GPL-3.0-or-later
// The settings this program keeps in config.cfg, in one table: for each key
// its section, its text in the file, its type and its default. Code names a
// setting by its ConfigKey and reads everything else from here, so a key's
// spelling or default is written down once.
//
// Keys a plug-in invents are not in the table; the store's string-keyed
// operations reach them (and these) by section and key text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vestrel {

inline constexpr const char* kGeneralSection = "GENERAL";
inline constexpr const char* kPluginsSection = "PLUGINS";
inline constexpr const char* kSourcesSection = "SOURCES";

enum class ConfigKey {
    last_file,          // the playlist last created, loaded or exported as M3U
    dark_mode,          // the dark style instead of the light one
    lossless,           // playlists are read and written keeping every line (a missing key: on)
    enabled_plugins,    // the names of the enabled plug-ins, joined with ","
    size_cap,           // the most bytes a playlist opened from an address may have
    user_agent,         // the User-Agent last used to open an address (empty: the default)
    xtream_server,      // the Xtream account last opened: its server, as typed
    xtream_user,        // ... and its user name (its password only ever goes to the keyring)
    guide_cache_hours,  // how long a downloaded programme guide is used again (hours; 0: never)
    player_command,     // "Play in player": the player's command line (empty: the first of mpv, vlc, ... found)
};

enum class ConfigType {
    text,
    flag,       // written "True"/"False"; "1", "true" and "yes" in any case read as true
    name_list,  // names joined with ","; read back trimmed, empty pieces dropped
    byte_size,  // "2 GiB", "512 MiB", "300 KB", or a number of bytes (config_byte_size)
};

struct ConfigEntry {
    ConfigKey id;
    const char* section;
    const char* key;  // as the file holds it (keys are matched in any letter case)
    ConfigType type;
    // The text a missing key reads as and, for an entry with first_run set,
    // the text a first run writes.
    const char* default_value;
    bool first_run;  // part of the file a first run writes
};

// In the order a first run writes them.
inline constexpr std::array kConfigTable{
    ConfigEntry{ConfigKey::last_file, kGeneralSection, "last_file", ConfigType::text, "", true},
    ConfigEntry{ConfigKey::dark_mode, kGeneralSection, "dark_mode", ConfigType::flag, "true", true},
    ConfigEntry{ConfigKey::lossless, kGeneralSection, "lossless", ConfigType::flag, "true", false},
    ConfigEntry{ConfigKey::enabled_plugins, kPluginsSection, "enabled", ConfigType::name_list, "", true},
    ConfigEntry{ConfigKey::size_cap, kSourcesSection, "size_cap", ConfigType::byte_size, "2 GiB", false},
    ConfigEntry{ConfigKey::user_agent, kSourcesSection, "user_agent", ConfigType::text, "", false},
    ConfigEntry{ConfigKey::xtream_server, kSourcesSection, "xtream_server", ConfigType::text, "", false},
    ConfigEntry{ConfigKey::xtream_user, kSourcesSection, "xtream_user", ConfigType::text, "", false},
    ConfigEntry{ConfigKey::guide_cache_hours, kGeneralSection, "guide_cache_hours", ConfigType::text, "12", false},
    ConfigEntry{ConfigKey::player_command, kGeneralSection, "player_command", ConfigType::text, "", false},
};

// The table is indexed by the key itself.
constexpr bool config_table_in_key_order() {
    for (std::size_t i = 0; i < kConfigTable.size(); ++i)
        if (static_cast<std::size_t>(kConfigTable[i].id) != i) return false;
    return true;
}
static_assert(config_table_in_key_order(), "kConfigTable must list every ConfigKey once, in declaration order");

constexpr const ConfigEntry& config_entry(ConfigKey key) { return kConfigTable[static_cast<std::size_t>(key)]; }

// How a stored text reads as a flag, and the text a flag is stored as.
bool config_flag_value(std::string_view text);
constexpr const char* config_flag_text(bool on) { return on ? "True" : "False"; }

// A byte_size text as bytes: a number with an optional unit, B, KB, MB, GB,
// TB (powers of 1000) or KiB, MiB, GiB, TiB (powers of 1024), in any case
// and with or without a space. Nothing for any other text or a size past
// 2^64.
std::optional<std::uint64_t> config_byte_size(std::string_view text);

// The flag a missing key reads as.
inline bool config_default_flag(ConfigKey key) { return config_flag_value(config_entry(key).default_value); }

}  // namespace vestrel
