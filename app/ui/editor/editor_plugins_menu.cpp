// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's "Plugins" menu: built afresh at every opening from the
// functions the loaded plug-ins offer at that moment.
#include "app/ui/editor/editor_main_window.h"

#include "app/plugins/plugin_extras.h"
#include "app/plugins/plugin_manager.h"
#include "app/ui/editor/dropdown_menu_popup.h"
#include "app/ui/editor/plugin_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QCursor>
#include <QPointer>

#include <map>
#include <memory>
#include <utility>

namespace vestrel {

namespace {

using Structure = std::shared_ptr<MenuStructure>;

// "/" nests; "//" is a "/" of the label itself.
std::vector<std::string> split_on_slash(const std::string& text) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '/') {
            parts.back() += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '/') {
            parts.back() += '/';
            ++i;
        } else {
            parts.emplace_back();
        }
    }
    return parts;
}

// The sub-menu cache's key: the parts joined by a character no label shows.
std::string path_key(const std::string& path, const std::string& part) {
    return path.empty() ? part : path + '\x1f' + part;
}

// A run starts with the whole menu closed, whatever the function then does
// (a plain run, questions, a background task): the same for every row.
void close_menus() {
    std::vector<QPointer<DropDownMenuPopup>> all;
    for (DropDownMenuPopup* p : DropDownMenuPopup::_active_popups()) all.emplace_back(p);
    for (const QPointer<DropDownMenuPopup>& p : all)
        if (p) p->dismiss();
}

// The last part of the plug-in log, which can grow to a megabyte.
QString read_plugin_log() {
    constexpr qint64 kShown = 256 * 1024;
    QFile f(QString::fromStdString(python::plugin_log_file().string()));
    if (!f.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("PluginsMenu", "Nothing has been logged yet (%1).").arg(f.fileName());
    if (f.size() > kShown) {
        f.seek(f.size() - kShown);
        f.readLine();  // from the start of a line
    }
    const QString text = QString::fromUtf8(f.readAll());
    return text.isEmpty()
               ? QCoreApplication::translate("PluginsMenu", "Nothing has been logged yet (%1).").arg(f.fileName())
               : text;
}

// An assignment to a label the menu holds replaces its value in its first place.
void set_entry(MenuStructure& menu, const QString& label, decltype(MenuEntry::value) value) {
    for (MenuEntry& e : menu.entries)
        if (e.label == label) {
            e.value = std::move(value);
            return;
        }
    menu.entries.push_back({label, std::move(value)});
}

// Sub-menus by their whole path, shared by plug-in names and function names,
// so equal paths from different plug-ins fill one sub-menu.
class PathCache {
public:
    // Goes one level down from `current` to the sub-menu of `path`, making
    // and entering it under `part` only the first time the path is met.
    Structure descend(const Structure& current, const std::string& path, const std::string& part) {
        auto it = menus_.find(path);  // path as path_key() makes it
        if (it != menus_.end()) return it->second;
        auto made = std::make_shared<MenuStructure>();
        menus_.emplace(path, made);
        set_entry(*current, QString::fromStdString(part), MenuStructureRef(made));
        return made;
    }

private:
    std::map<std::string, Structure> menus_;
};

MenuAction window_action(EditorMainWindow* window, const std::string& plugin, const std::string& label,
                         const python::PyRef& fn) {
    QPointer<EditorMainWindow> guard(window);
    return [guard, plugin, label, fn] {
        if (!guard) return;
        close_menus();
        // The function runs on the UI thread: show that the program is busy.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::optional<std::string> failure = guard->run_plugin_function(label, fn, plugin);
        QApplication::restoreOverrideCursor();
        if (!guard || !failure) return;
        if (guard->plugin_manager() && !guard->plugin_manager()->last_traceback.empty())
            plugin_log(guard->plugin_manager()->last_traceback);
        guard->show_popup(QCoreApplication::translate("PluginsMenu", "Error"),
                          plugin_failure_text(plugin, label, *failure));
    };
}

MenuAction bare_action(PluginManager* manager, const std::string& label, const python::PyRef& fn) {
    return [manager, label, fn] {
        close_menus();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::optional<std::string> failure = manager->call_function(label, fn);
        QApplication::restoreOverrideCursor();
        if (failure && !manager->last_traceback.empty()) plugin_log(manager->last_traceback);
    };
}

}  // namespace

QString plugin_failure_text(const std::string& plugin, const std::string& function, const std::string& message) {
    return QCoreApplication::translate("PluginsMenu", "%1 failed in %2:\n%3")
        .arg(QString::fromStdString(function), QString::fromStdString(plugin), QString::fromStdString(message));
}

EditorMainWindow::RunningPlugin::RunningPlugin(EditorMainWindow& window, std::string plugin)
    : window_(&window), before_(std::exchange(window.running_plugin_, std::move(plugin))) {}

EditorMainWindow::RunningPlugin::~RunningPlugin() {
    if (window_) window_->running_plugin_ = std::move(before_);
}

MenuStructureRef EditorMainWindow::populate_plugins_structure(PluginManager* plugin_manager,
                                                              EditorMainWindow* parent_instance) {
    auto result = std::make_shared<MenuStructure>();
    if (!plugin_manager) return result;
    PathCache cache;
    // Every loaded plug-in, active or not. The keys are copied first: a
    // plug-in's get_functions() may reach the manager and change its table.
    for (const std::string& name : plugin_manager->get_plugins().keys()) {
        Structure own = result;
        std::string path;
        for (const std::string& part : split_on_slash(name)) {
            path = path_key(path, part);
            own = cache.descend(own, path, part);
        }
        std::string failure;
        const std::vector<PluginFunction> functions = plugin_manager->get_functions(name, &failure);
        if (!failure.empty()) {
            const QString why = QString::fromStdString(name + ": " + failure);
            QPointer<EditorMainWindow> guard(parent_instance);
            set_entry(*own, QCoreApplication::translate("PluginsMenu", "(failed)"), MenuAction([guard, why] {
                if (guard) guard->show_popup(QCoreApplication::translate("PluginsMenu", "Error"), why);
            }));
            continue;
        }
        for (const PluginFunction& f : functions) {
            std::vector<std::string> parts = split_on_slash(f.name);
            const std::string label = parts.back();
            parts.pop_back();
            Structure at = own;
            std::string fpath = path;
            for (const std::string& part : parts) {
                fpath = path_key(fpath, part);
                at = cache.descend(at, fpath, part);
            }
            set_entry(*at, QString::fromStdString(label),
                      parent_instance ? window_action(parent_instance, name, f.name, f.callable)
                                      : bare_action(plugin_manager, f.name, f.callable));
        }
    }
    if (parent_instance) {
        // Scripts edited or copied into the folder since they were loaded
        // take effect without a restart.
        QPointer<EditorMainWindow> guard(parent_instance);
        set_entry(*result, QCoreApplication::translate("PluginsMenu", "Reload plug-ins"),
                  MenuAction([guard, plugin_manager] {
                      close_menus();
                      QApplication::setOverrideCursor(Qt::WaitCursor);
                      const std::vector<std::string> failures = plugin_manager->reload_plugins();
                      QApplication::restoreOverrideCursor();
                      if (!guard) return;
                      if (failures.empty()) {
                          guard->show_popup(QCoreApplication::translate("PluginsMenu", "Success"),
                                            QCoreApplication::translate("PluginsMenu", "Plug-ins reloaded: %n loaded.",
                                                                        nullptr, int(plugin_manager->plugins.size())));
                          return;
                      }
                      QString text =
                          QCoreApplication::translate("PluginsMenu", "Plug-ins reloaded; these could not be loaded:");
                      for (const std::string& f : failures) text += QStringLiteral("\n") + QString::fromStdString(f);
                      guard->show_popup(QCoreApplication::translate("PluginsMenu", "Error"), text);
                  }));
        // What plug-ins wrote through vestrel.log, and the program's lines
        // about them (load failures, errors with their tracebacks).
        set_entry(*result, QCoreApplication::translate("PluginsMenu", "Plug-in log"), MenuAction([guard] {
            close_menus();
            if (guard)
                show_text_popup(QCoreApplication::translate("PluginsMenu", "Plug-in log"), read_plugin_log(),
                                guard->popup_host());
        }));
    }
    return result;
}

std::optional<QString> EditorMainWindow::run_plugin_hooks(const char* hook_name, const std::string* path) {
    if (!plugin_manager_) return std::nullopt;
    QPointer<EditorMainWindow> self(this);
    for (const PluginHook& hook : plugin_manager_->hooks(hook_name)) {
        // Like a menu function: one undo step when it changed the tree.
        document_->begin_snapshot(list_controller_->current_path);
        const RunningPlugin running(*this, hook.plugin);
        const HookResult result = plugin_manager_->call_hook(hook.plugin + "." + hook_name, hook.callable, this, path);
        if (!self) return std::nullopt;
        document_->end_snapshot();
        if (result.failure) {
            if (!plugin_manager_->last_traceback.empty()) plugin_log(plugin_manager_->last_traceback);
            show_popup(QCoreApplication::translate("PluginsMenu", "Error"),
                       plugin_failure_text(hook.plugin, hook_name, *result.failure));
            continue;
        }
        // The first refusal ends it: the later hooks would see a save that
        // does not happen.
        if (result.text) return QString::fromStdString(*result.text);
    }
    return std::nullopt;
}

void EditorMainWindow::open_plugins_menu() {
    const MenuStructureRef menu = populate_plugins_structure(plugin_manager_, this);
    auto* popup = new DropDownMenuPopup(menu, nullptr, nullptr,
                                        QCoreApplication::translate("vestrel::EditorMainWindow", "Plugins"));
    popup->open(window() ? window() : this);
}

}  // namespace vestrel
