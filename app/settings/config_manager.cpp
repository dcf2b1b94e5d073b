#include "app/settings/config_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace vestrel {

namespace {

#if defined(_WIN32)
constexpr std::string_view kLineSeparator = "\r\n";
#else
constexpr std::string_view kLineSeparator = "\n";
#endif

QString qpath(const std::string& p) { return QString::fromStdString(p); }

std::string lower(std::string s) { return IniDocument::fold_key(s); }

// Trims Unicode white space, as the rest of the program does for names.
std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

}  // namespace

ConfigManager::ConfigManager(std::string config_file) : config_file_(std::move(config_file)) { load(); }

void ConfigManager::load_defaults() {
    config_ = IniDocument();
    config_.set("GENERAL", "last_file", "");
    config_.set("GENERAL", "dark_mode", "true");
    config_.set("PLUGINS", "enabled", "");
}

void ConfigManager::load() {
    const QString path = qpath(config_file_);
    if (!QFileInfo::exists(path)) {
        load_defaults();
        save();
        return;
    }

    std::string problem;
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        problem = "it is a folder";
    } else if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString().toStdString();
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            problem = file.errorString().toStdString();
        } else {
            try {
                config_ = IniDocument::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
                return;
            } catch (const IniParseError& e) {
                problem = e.what();
            }
        }
        file.close();
    }

    // Keep what the user had rather than overwrite it silently.
    load_defaults();
    const std::string aside = config_file_ + ".broken";
    // rename() replaces an older .broken file in one step.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(config_file_), std::filesystem::path(aside), ec);
    if (ec) {
        std::cout << "[ConfigManager] Could not read " << config_file_ << " (" << problem
                  << "); could not move it aside (" << ec.message() << "); going on with the default settings"
                  << std::endl;
        return;
    }
    std::cout << "[ConfigManager] Could not read " << config_file_ << " (" << problem << "); kept it as " << aside
              << " and went on with the default settings" << std::endl;
    save();
}

std::string ConfigManager::get(const std::string& key, const std::string& fallback, const std::string& section) const {
    if (const std::string* v = config_.find(section, key)) return *v;
    return fallback;
}

bool ConfigManager::get_bool(const std::string& key, bool fallback, const std::string& section) const {
    const std::string* v = config_.find(section, key);
    if (!v) return fallback;
    const std::string l = lower(*v);
    return l == "1" || l == "true" || l == "yes";
}

void ConfigManager::set(const std::string& key, const std::string& value, const std::string& section) {
    config_.set(section, key, value);
    save();
}

void ConfigManager::set(const std::string& key, const char* value, const std::string& section) {
    set(key, std::string(value ? value : ""), section);
}

void ConfigManager::set(const std::string& key, bool value, const std::string& section) {
    set(key, std::string(value ? "True" : "False"), section);
}

std::vector<std::string> ConfigManager::get_enabled_plugins() const {
    std::vector<std::string> names;
    const std::string value = get("enabled", "", "PLUGINS");
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string piece = trimmed(value.substr(start, comma - start));
        if (!piece.empty()) names.push_back(std::move(piece));
        start = comma + 1;
    }
    return names;
}

void ConfigManager::set_enabled_plugins(const std::vector<std::string>& plugin_list) {
    std::string joined;
    for (std::size_t i = 0; i < plugin_list.size(); ++i) {
        if (i) joined += ',';
        joined += plugin_list[i];
    }
    set("enabled", joined, "PLUGINS");
}

void ConfigManager::save() {
    const QString path = qpath(config_file_);
    const QString parent = QFileInfo(path).absolutePath();
    QDir().mkpath(parent);

    const std::string text = config_.serialize(kLineSeparator);
    QSaveFile out(path);
    // Unbuffered, so a short write (disk full, size limit) shows in write()'s
    // result; through the buffer it is lost at flush time and commit() would
    // still put the truncated file in place.
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok) ok = out.write(text.data(), qint64(text.size())) == qint64(text.size());
    if (ok) ok = out.commit();
    else out.cancelWriting();
    if (ok) {
        last_error_.clear();
        return;
    }
    last_error_ = out.errorString().toStdString();
    if (last_error_.empty()) last_error_ = "write failed";
    std::cout << "[ConfigManager] Could not save settings to " << config_file_ << ": " << last_error_ << std::endl;
}

const std::string& ConfigManager::config_file() const { return config_file_; }

bool ConfigManager::has_section(const std::string& section) const { return config_.has_section(section); }

std::vector<std::string> ConfigManager::sections() const { return config_.section_names(); }

std::vector<std::string> ConfigManager::keys(const std::string& section) const { return config_.keys(section); }

}  // namespace vestrel
