// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/shipped_plugins.h"

#include "app/plugins/plugin_manager.h"
#include "app/settings/paths_module.h"
#include "app/settings/settings_file.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace vestrel {

namespace {

// Brings the plug-in scripts named in a list file into a target folder and keeps, as JSON, a map
// from each name to the hash of the bytes last written. install_shipped_plugins finds the source
// folder, then copy_shipped_plugins reads the list and the record, decides name by name and
// rewrites the record once after the loop. The steps add their failures to one ShippedCopyReport,
// which is logged at the end, so one bad script does not stop the others.
const std::string kPrefix = "[PluginManager] ";
const char* kListName = "shipped.txt";

QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

std::string sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Script names of the list: plain ".py" file names, blank lines and "#"
// comments left out.
std::vector<std::string> read_list(const fs::path& source, ShippedCopyReport& report) {
    std::vector<std::string> names;
    const SettingsFileRead in = read_settings_file(qpath(source / kListName));
    // An unreadable list gives no names, and the caller then returns before it touches the record.
    if (in.status != SettingsFileRead::Status::ok) {
        report.problems.push_back("cannot read " + (source / kListName).string() + ": " +
                                  (in.problem.empty() ? std::string("it is missing") : in.problem));
        return names;
    }
    for (const QByteArray& raw : in.bytes.split('\n')) {
        // Trimming also takes off the carriage return that a list with Windows line ends leaves
        // after the split.
        const std::string name = raw.trimmed().toStdString();
        if (name.empty() || name[0] == '#') continue;
        const fs::path p(name);
        // A path equals its own filename only without a folder part, so "sub/a.py" and "../a.py"
        // are refused and both source / name and plugins_dir / name stay directly inside their
        // folders. "notes.txt" fails on the extension and "__init__.py" on the prefix.
        if (p.filename() != p || p.extension() != ".py" || name.rfind("__", 0) == 0) {
            report.problems.push_back("shipped.txt names " + name + ", which is no plug-in file name");
            continue;
        }
        names.push_back(name);
    }
    return names;
}

// name -> SHA-256 of what was written; empty for a file of the user's that
// had the name first.
using Record = std::map<std::string, std::string>;

// A missing file is a first start: an empty record with *readable true. *readable turns false only
// when a damaged record could not be moved aside either, and the caller must then copy nothing.
Record read_record(const fs::path& file, ShippedCopyReport& report, bool* readable) {
    Record record;
    *readable = true;
    const SettingsFileRead in = read_settings_file(qpath(file));
    if (in.status == SettingsFileRead::Status::missing) return record;
    QJsonParseError error{};
    // A failed read gives a default document, which is no object, so it takes the same path as
    // malformed JSON or an absent "shipped" array.
    const QJsonDocument doc =
        in.status == SettingsFileRead::Status::ok ? QJsonDocument::fromJson(in.bytes, &error) : QJsonDocument();
    if (!doc.isObject() || !doc.object().value("shipped").isArray()) {
        // Copies are not made blindly over a record that cannot be read: it
        // is kept aside as a broken config.cfg is, and the scan starts anew
        // (a script deleted since may come back; one the user changed is
        // still never replaced, as it matches no hash).
        std::string why;
        const std::string aside = keep_aside(file.string(), &why);
        report.problems.push_back("the record " + file.string() + " cannot be read" +
                                  (aside.empty() ? "" : "; kept as " + aside));
        if (aside.empty()) *readable = false;
        return record;
    }
    for (const QJsonValue& v : doc.object().value("shipped").toArray()) {
        const QJsonObject e = v.toObject();
        const std::string name = e.value("name").toString().toStdString();
        // An entry without a hash text gets an empty one and so counts as the user's own file,
        // which is never replaced. Of two entries with one name the last wins.
        if (!name.empty()) record[name] = e.value("sha256").toString().toStdString();
    }
    return record;
}

bool write_record(const fs::path& file, const std::vector<std::string>& order, const Record& record,
                  ShippedCopyReport& report) {
    QJsonArray list;
    std::vector<std::string> written;
    // Appends a name once, as the second loop below meets the listed names again: order b, a with
    // a record of a, b, old gives b, a, old. A listed name without an entry, such as one whose
    // copy failed, is left out and counts as new at the next start.
    auto add = [&](const std::string& name) {
        auto it = record.find(name);
        if (it == record.end()) return;
        for (const std::string& w : written)
            if (w == name) return;
        written.push_back(name);
        list.append(
            QJsonObject{{"name", QString::fromStdString(name)}, {"sha256", QString::fromStdString(it->second)}});
    };
    // Names of the list first, then those earlier versions shipped.
    for (const std::string& name : order) add(name);
    for (const auto& [name, hash] : record) add(name);
    const QByteArray bytes = QJsonDocument(QJsonObject{{"shipped", list}}).toJson(QJsonDocument::Indented);
    std::string error;
    if (replace_settings_file(qpath(file), bytes, &error)) return true;
    report.problems.push_back("cannot write " + file.string() + ": " + error);
    return false;
}

}  // namespace

ShippedCopyReport copy_shipped_plugins(const fs::path& source, const fs::path& plugins_dir,
                                       const fs::path& record_file) {
    ShippedCopyReport report;
    try {
        const std::vector<std::string> names = read_list(source, report);
        if (names.empty()) return report;
        bool readable = true;
        Record record = read_record(record_file, report, &readable);
        if (!readable) return report;  // without a record every deleted script would come back each start
        bool changed = false;
        for (const std::string& name : names) {
            const SettingsFileRead shipped = read_settings_file(qpath(source / name));
            if (shipped.status != SettingsFileRead::Status::ok) {
                report.problems.push_back("shipped plug-in " + (source / name).string() + " is not there" +
                                          (shipped.problem.empty() ? "" : ": " + shipped.problem));
                continue;
            }
            const std::string hash = sha256(shipped.bytes);
            const fs::path target = plugins_dir / name;
            std::error_code ec;
            // symlink_status does not follow links, so a dangling link counts as present. So does
            // a target whose status cannot be read: only a definite not_found allows a first copy.
            const bool present = fs::symlink_status(target, ec).type() != fs::file_type::not_found;
            const auto known = record.find(name);
            if (known != record.end()) {
                if (!present || known->second.empty() || known->second == hash) continue;  // deleted, theirs, current
                // Three hashes decide here. With H1 recorded and H2 shipped, a file that still
                // hashes to H1 is replaced, while one that hashes to H3 or cannot be read is left
                // alone.
                const SettingsFileRead there = read_settings_file(qpath(target));
                if (there.status != SettingsFileRead::Status::ok || sha256(there.bytes) != known->second)
                    continue;  // changed by the user
            } else if (present) {
                const SettingsFileRead there = read_settings_file(qpath(target));
                // A file with the very bytes shipped is recorded as if copied here and gets later
                // updates; a different one gets the empty hash, which the test above skips at
                // every later start.
                const bool same = there.status == SettingsFileRead::Status::ok && sha256(there.bytes) == hash;
                record[name] = same ? hash : std::string();
                changed = true;
                continue;
            }
            std::string error;
            // On failure the entry stays as it was, so the next start tries this script again.
            if (!replace_settings_file(qpath(target), shipped.bytes, &error)) {
                report.problems.push_back("cannot copy " + name + " into " + plugins_dir.string() + ": " + error);
                continue;
            }
            (known != record.end() ? report.updated : report.copied).push_back(name);
            record[name] = hash;
            changed = true;
        }
        if (changed) write_record(record_file, names, record, report);
    } catch (const std::exception& e) {
        report.problems.push_back(std::string("copying the shipped plug-ins failed: ") + e.what());
    }
    return report;
}

fs::path shipped_plugins_source(const fs::path& executable_dir) {
    // Taking an error code keeps these checks from throwing: a folder that does not exist just
    // makes them false, and the next candidate is tried.
    std::error_code ec;
    auto holds_list = [&](const fs::path& dir) { return fs::is_regular_file(dir / kListName, ec); };
    std::vector<fs::path> candidates;
    // A run from the build tree takes the scripts as they are in the source
    // tree, and never those of an installed copy.
    if (fs::equivalent(executable_dir, fs::path(VESTREL_BUILD_BIN_DIR), ec))
        candidates.push_back(fs::path(VESTREL_SOURCE_PLUGINS_DIR));
    // parent_path works on the text alone: /opt/x/bin gives /opt/x/share/vestrel/plugins, but a
    // trailing slash would leave bin in the path.
    candidates.push_back(executable_dir.parent_path() / "share" / "vestrel" / "plugins");
    candidates.push_back(fs::path(VESTREL_INSTALLED_PLUGINS_DIR));
    for (const fs::path& dir : candidates)
        if (holds_list(dir)) return dir;
    return {};
}

void install_shipped_plugins(const fs::path& executable_dir) {
    try {
        const fs::path source = shipped_plugins_source(executable_dir);
        if (source.empty()) {
            plugin_log(kPrefix + "The plug-ins that come with Vestrel were not found; none copied.");
            return;
        }
        const fs::path plugins = get_plugins_dir();
        const ShippedCopyReport report =
            copy_shipped_plugins(source, plugins, plugins.parent_path() / kShippedRecordName);
        // Start-up says nothing of its own when all goes well; only what went wrong is reported.
        for (const std::string& line : report.problems) plugin_log(kPrefix + "Shipped plug-ins: " + line);
    } catch (const std::exception& e) {
        plugin_log(kPrefix + "Shipped plug-ins: " + e.what());
    }
}

}  // namespace vestrel
