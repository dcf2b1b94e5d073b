// The configuration store: config.cfg in the per-user data folder.
//
// One store exists per run. The file is read once, at construction; every
// set() rewrites the whole file at once (atomically: a failed write leaves the
// previous file as it was). A file that cannot be read or is not valid INI is
// moved aside as "<file>.broken", reported with one line on standard output,
// and the store goes on with the defaults.
#pragma once

#include <string>
#include <vector>

#include "app/settings/ini_document.h"
#include "app/settings/paths_module.h"

namespace vestrel {

class ConfigManager {
public:
    explicit ConfigManager(std::string config_file = get_config_file().string());

    // The value of key in section, or fallback when the section or key is missing.
    std::string get(const std::string& key, const std::string& fallback = "",
                    const std::string& section = "GENERAL") const;
    // True when the value in lower case is "1", "true" or "yes"; false for any
    // other value; fallback when the section or key is missing.
    bool get_bool(const std::string& key, bool fallback = true, const std::string& section = "GENERAL") const;
    // Stores the value (creating the section at the end when missing) and saves.
    void set(const std::string& key, const std::string& value, const std::string& section = "GENERAL");
    // Keeps set(key, "text") from choosing the flag overload.
    void set(const std::string& key, const char* value, const std::string& section = "GENERAL");
    // Stores "True" or "False" and saves.
    void set(const std::string& key, bool value, const std::string& section = "GENERAL");

    // PLUGINS/enabled cut at ",", pieces trimmed, empty pieces dropped.
    std::vector<std::string> get_enabled_plugins() const;
    // Joins with "," and stores under PLUGINS/enabled (saves).
    void set_enabled_plugins(const std::vector<std::string>& plugin_list);

    // Writes the whole document to config_file(). A failure is reported on
    // standard output and kept in last_error(); the document stays in memory.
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

    std::string config_file_;
    IniDocument config_;
    std::string last_error_;
};

}  // namespace vestrel
