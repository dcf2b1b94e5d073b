// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration store: config.cfg in the per-user data folder.
//
// One store exists per run. The file is read at construction; every set()
// rewrites the whole file at once, merged onto what the file holds at that
// moment: the file is read again, this store's changes since its last save
// are applied to it, and the result replaces the file atomically (a failed
// write leaves the previous file as it was). So a setting that another
// running instance (or a hand edit) stored meanwhile survives unless this
// store changed the same key.
//
// A file that cannot be read, is not a regular file, is larger than 16 MiB
// or is not valid INI is moved aside as "<file>.broken" (older copies become
// ".broken.1", ".broken.2", ...), reported with one line on standard output,
// and the store goes on with the defaults. A config.cfg that is a link is
// read through; writing replaces the link with a file of its own.
//
// Key and section names that would not read back as themselves are refused
// with std::invalid_argument (ValueError in Python), so a plug-in cannot make
// the file unreadable.
#pragma once

#include <string>
#include <vector>

#include "app/settings/config_keys.h"
#include "app/settings/ini_document.h"
#include "app/settings/paths_module.h"

namespace vestrel {

class ConfigManager {
public:
    explicit ConfigManager(std::string config_file = get_config_file().string());

    // The program's own settings, by their entry in kConfigTable: a missing
    // key reads as the entry's default.
    std::string get(ConfigKey key) const;
    bool get_bool(ConfigKey key) const;
    void set(ConfigKey key, const std::string& value);
    void set(ConfigKey key, const char* value);
    void set(ConfigKey key, bool value);

    // Any key by its text, as plug-ins ask for them, with the caller's
    // fallback for a missing one. The value of key in section, or fallback
    // when the section or key is missing.
    std::string get(const std::string& key, const std::string& fallback = "",
                    const std::string& section = kGeneralSection) const;
    // True when the value in lower case is "1", "true" or "yes"; false for any
    // other value; fallback when the section or key is missing.
    bool get_bool(const std::string& key, bool fallback = true, const std::string& section = kGeneralSection) const;
    // Stores the value (creating the section at the end when missing) and
    // saves. Throws std::invalid_argument for a key or section name that the
    // file cannot hold (IniDocument::key_problem, section_problem).
    void set(const std::string& key, const std::string& value, const std::string& section = kGeneralSection);
    // Keeps set(key, "text") from choosing the flag overload.
    void set(const std::string& key, const char* value, const std::string& section = kGeneralSection);
    // Stores "True" or "False" and saves.
    void set(const std::string& key, bool value, const std::string& section = kGeneralSection);

    // The settings screen's "Lossless mode" switch (ConfigKey::lossless).
    bool lossless() const { return get_bool(ConfigKey::lossless); }
    void set_lossless(bool on) { set(ConfigKey::lossless, on); }

    // ConfigKey::enabled_plugins cut at ",", pieces trimmed, empty pieces dropped.
    std::vector<std::string> get_enabled_plugins() const;
    // Joins with "," and stores as ConfigKey::enabled_plugins (saves).
    void set_enabled_plugins(const std::vector<std::string>& plugin_list);

    // Writes this store's changes, merged onto the file as it is now, to
    // config_file(); the document then holds the merged result. A failure is
    // reported on standard output and kept in last_error(); the changes stay
    // in memory and go out with the next save.
    void save();
    const std::string& config_file() const;

    bool has_section(const std::string& section) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;
    const IniDocument& document() const { return config_; }

    // Empty after a successful save; otherwise what went wrong with the last one.
    const std::string& last_error() const { return last_error_; }

private:
    void load();
    void load_defaults();

    struct Change {
        std::string section, key, value;
    };
    // Reads config_file_; on success *doc holds it. A missing file is no
    // problem (returns true, *doc untouched, *missing set); a broken one is
    // moved aside and reported (returns false).
    bool read_file(IniDocument* doc, bool* missing);

    std::string config_file_;
    IniDocument config_;
    std::vector<Change> unsaved_;  // this store's sets since its last save, in order
    std::string last_error_;
};

// The flag from store, or the flag's default when there is no store (a
// screen built without one reads the defaults).
inline bool read_flag(const ConfigManager* store, ConfigKey key) {
    return store ? store->get_bool(key) : config_default_flag(key);
}

}  // namespace vestrel
