// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/config_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>

#include <iostream>
#include <stdexcept>

#include "app/settings/settings_file.h"

namespace vestrel {

namespace {

#if defined(_WIN32)
// Keeps the settings in memory as an IniDocument and writes them back to one file after each
// change. A set goes into config_ and is also queued in unsaved_; save() then takes a lock, reads
// the file again, applies the queue to it and replaces the file. The typed overloads look up
// section, key and default in kConfigTable and pass on to the string ones. Loading falls back to
// the defaults, and saves them, when the file is missing or unusable.
constexpr std::string_view kLineSeparator = "\r\n";
#else
constexpr std::string_view kLineSeparator = "\n";
#endif

QString qpath(const std::string& p) { return QString::fromStdString(p); }

// Writes line breaks as visible escapes, so a refused name cannot split the error message over
// several lines.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out + "\"";
}

// Trims Unicode white space, as the rest of the program does for names.
std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

}  // namespace

ConfigManager::ConfigManager(std::string config_file) : config_file_(std::move(config_file)) { load(); }

void ConfigManager::load_defaults() {
    config_ = IniDocument();
    for (const ConfigEntry& e : kConfigTable)
        if (e.first_run) config_.set(e.section, e.key, e.default_value);
}

// There are three outcomes: true with *doc filled, true with *missing set and *doc untouched, and
// false for a file that could not be used. Callers therefore have to test both the result and
// *missing.
bool ConfigManager::read_file(IniDocument* doc, bool* missing) {
    *missing = false;
    const SettingsFileRead in = read_settings_file(qpath(config_file_));
    std::string problem = in.problem;
    if (in.status == SettingsFileRead::Status::missing) {
        *missing = true;
        return true;
    }
    if (in.status == SettingsFileRead::Status::ok) {
        // parse() builds a whole document before the assignment, so a parse error leaves *doc as
        // the caller passed it.
        try {
            *doc = IniDocument::parse(std::string_view(in.bytes.constData(), std::size_t(in.bytes.size())));
            return true;
        } catch (const IniParseError& e) {
            problem = e.what();
        }
    }
    // Keep what the user had rather than overwrite it silently.
    std::string error;
    const std::string aside = keep_aside(config_file_, &error);
    if (aside.empty()) {
        std::cout << "[ConfigManager] Could not read " << config_file_ << " (" << problem
                  << "); could not move it aside (" << error << "); going on with the default settings" << std::endl;
    } else {
        std::cout << "[ConfigManager] Could not read " << config_file_ << " (" << problem << "); kept it as " << aside
                  << " and went on with the default settings" << std::endl;
    }
    return false;
}

void ConfigManager::load() {
    bool missing = false;
    // A missing file also returns true, hence the second test. In both other cases the first-run
    // defaults are loaded and written out at once.
    if (read_file(&config_, &missing) && !missing) return;
    load_defaults();
    save();
}

std::string ConfigManager::get(const std::string& key, const std::string& fallback, const std::string& section) const {
    if (const std::string* v = config_.find(section, key)) return *v;
    return fallback;
}

bool ConfigManager::get_bool(const std::string& key, bool fallback, const std::string& section) const {
    const std::string* v = config_.find(section, key);
    return v ? config_flag_value(*v) : fallback;
}

void ConfigManager::set(const std::string& key, const std::string& value, const std::string& section) {
    // Both names are checked before anything is stored, so a refused name leaves config_ and
    // unsaved_ unchanged.
    if (std::string why = IniDocument::key_problem(key); !why.empty())
        throw std::invalid_argument("the key name " + quoted(key) + " cannot be stored: " + why);
    if (std::string why = IniDocument::section_problem(section); !why.empty())
        throw std::invalid_argument("the section name " + quoted(section) + " cannot be stored: " + why);
    config_.set(section, key, value);
    // The queue keeps the order of the calls: when a key is set twice before a save succeeds, the
    // later value is applied last and wins.
    unsaved_.push_back({section, key, value});
    save();
}

// Without this overload a string literal would convert to bool, which C++ prefers over building a
// std::string. A null pointer is stored as an empty text.
void ConfigManager::set(const std::string& key, const char* value, const std::string& section) {
    set(key, std::string(value ? value : ""), section);
}

void ConfigManager::set(const std::string& key, bool value, const std::string& section) {
    set(key, std::string(config_flag_text(value)), section);
}

std::string ConfigManager::get(ConfigKey key) const {
    const ConfigEntry& e = config_entry(key);
    return get(e.key, e.default_value, e.section);
}

bool ConfigManager::get_bool(ConfigKey key) const {
    const ConfigEntry& e = config_entry(key);
    return get_bool(e.key, config_flag_value(e.default_value), e.section);
}

void ConfigManager::set(ConfigKey key, const std::string& value) {
    const ConfigEntry& e = config_entry(key);
    set(e.key, value, e.section);
}

void ConfigManager::set(ConfigKey key, const char* value) { set(key, std::string(value ? value : "")); }

void ConfigManager::set(ConfigKey key, bool value) { set(key, std::string(config_flag_text(value))); }

std::vector<std::string> ConfigManager::get_enabled_plugins() const {
    std::vector<std::string> names;
    const std::string value = get(ConfigKey::enabled_plugins);
    std::size_t start = 0;
    // For "a, b" the first pass cuts "a" and moves start to 2; the second finds no comma, cuts "
    // b", trims it and sets start to 5, past the size of 4. An empty value makes one pass and adds
    // nothing.
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string piece = trimmed(value.substr(start, comma - start));
        if (!piece.empty()) names.push_back(std::move(piece));
        start = comma + 1;
    }
    return names;
}

// Names must not hold a comma, since get_enabled_plugins cuts there.
void ConfigManager::set_enabled_plugins(const std::vector<std::string>& plugin_list) {
    std::string joined;
    for (std::size_t i = 0; i < plugin_list.size(); ++i) {
        if (i) joined += ',';
        joined += plugin_list[i];
    }
    set(ConfigKey::enabled_plugins, joined);
}

void ConfigManager::save() {
    const QString path = qpath(config_file_);
    // The folder has to exist before the lock is tried, because the lock file is created next to
    // the settings file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Another instance saving at the same moment waits here, so neither
    // merges onto a file the other is about to replace. A lock that cannot
    // be had in time is not worth losing the change for: go on without it.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Waits at most 2000 milliseconds. A lock that was obtained is held until the function returns
    // and covers both the read and the replacement.
    lock.tryLock(2000);

    IniDocument merged = config_;
    bool missing = false;
    if (read_file(&merged, &missing) && !missing) {
        // Only this store's own changes go on top of the fresh file. If another instance stored
        // dark_mode while this one set size_cap, the result holds both.
        for (const Change& c : unsaved_) merged.set(c.section, c.key, c.value);
    } else {
        merged = config_;  // nothing usable on disk: this store's document is all there is
    }

    const std::string text = merged.serialize(kLineSeparator);
    std::string error;
    if (replace_settings_file(path, QByteArray(text.data(), qsizetype(text.size())), &error)) {
        // The merged document is adopted only once it is on disk, and from then on reads also see
        // what others had stored. After a failure unsaved_ stays filled, so the next save tries
        // the same changes again.
        config_ = std::move(merged);
        unsaved_.clear();
        last_error_.clear();
        return;
    }
    last_error_ = error;
    std::cout << "[ConfigManager] Could not save settings to " << config_file_ << ": " << last_error_ << std::endl;
}

const std::string& ConfigManager::config_file() const { return config_file_; }

bool ConfigManager::has_section(const std::string& section) const { return config_.has_section(section); }

std::vector<std::string> ConfigManager::sections() const { return config_.section_names(); }

std::vector<std::string> ConfigManager::keys(const std::string& section) const { return config_.keys(section); }

}  // namespace vestrel
