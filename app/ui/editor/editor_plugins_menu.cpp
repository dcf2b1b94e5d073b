// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's "Plugins" menu: built afresh at every opening from the
// functions the loaded plug-ins offer at that moment.
#include "app/ui/editor/editor_main_window.h"

#include "app/plugins/plugin_manager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QPointer>

#include <map>
#include <memory>

namespace vestrel {

namespace {

using Structure = std::shared_ptr<MenuStructure>;

std::vector<std::string> split_on_slash(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find('/', from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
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
        auto it = menus_.find(path);
        if (it != menus_.end()) return it->second;
        auto made = std::make_shared<MenuStructure>();
        menus_.emplace(path, made);
        set_entry(*current, QString::fromStdString(part), MenuStructureRef(made));
        return made;
    }

private:
    std::map<std::string, Structure> menus_;
};

MenuAction window_action(EditorMainWindow* window, const std::string& label, const python::PyRef& fn) {
    QPointer<EditorMainWindow> guard(window);
    return [guard, label, fn] {
        if (!guard) return;
        // The function runs on the UI thread: show that the program is busy.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::optional<std::string> failure = guard->run_plugin_function(label, fn);
        QApplication::restoreOverrideCursor();
        if (!guard || !failure) return;
        if (guard->plugin_manager() && !guard->plugin_manager()->last_traceback.empty())
            plugin_log(guard->plugin_manager()->last_traceback);
        guard->show_popup(QCoreApplication::translate("vestrel::EditorMainWindow", "Error"),
                          QString::fromStdString(*failure));
    };
}

MenuAction bare_action(PluginManager* manager, const std::string& label, const python::PyRef& fn) {
    return [manager, label, fn] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::optional<std::string> failure = manager->call_function(label, fn);
        QApplication::restoreOverrideCursor();
        if (failure && !manager->last_traceback.empty()) plugin_log(manager->last_traceback);
    };
}

}  // namespace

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
            path = path.empty() ? part : path + "/" + part;
            own = cache.descend(own, path, part);
        }
        std::string failure;
        const std::vector<PluginFunction> functions = plugin_manager->get_functions(name, &failure);
        if (!failure.empty()) {
            const QString why = QString::fromStdString(name + ": " + failure);
            QPointer<EditorMainWindow> guard(parent_instance);
            set_entry(*own, QCoreApplication::translate("vestrel::EditorMainWindow", "(failed)"),
                      MenuAction([guard, why] {
                          if (guard)
                              guard->show_popup(QCoreApplication::translate("vestrel::EditorMainWindow", "Error"), why);
                      }));
            continue;
        }
        for (const PluginFunction& f : functions) {
            std::vector<std::string> parts = split_on_slash(f.name);
            const std::string label = parts.back();
            parts.pop_back();
            Structure at = own;
            std::string fpath = name;
            for (const std::string& part : parts) {
                fpath += "/" + part;
                at = cache.descend(at, fpath, part);
            }
            set_entry(*at, QString::fromStdString(label),
                      parent_instance ? window_action(parent_instance, f.name, f.callable)
                                      : bare_action(plugin_manager, f.name, f.callable));
        }
    }
    if (parent_instance) {
        // Scripts edited or copied into the folder since they were loaded
        // take effect without a restart.
        QPointer<EditorMainWindow> guard(parent_instance);
        set_entry(*result, QCoreApplication::translate("vestrel::EditorMainWindow", "Reload plug-ins"),
                  MenuAction([guard, plugin_manager] {
                      QApplication::setOverrideCursor(Qt::WaitCursor);
                      const std::vector<std::string> failures = plugin_manager->reload_plugins();
                      QApplication::restoreOverrideCursor();
                      if (!guard) return;
                      if (failures.empty()) {
                          guard->show_popup(
                              QCoreApplication::translate("vestrel::EditorMainWindow", "Success"),
                              QCoreApplication::translate("vestrel::EditorMainWindow", "Plug-ins reloaded: %1 loaded.")
                                  .arg(plugin_manager->plugins.size()));
                          return;
                      }
                      QString text = QCoreApplication::translate("vestrel::EditorMainWindow",
                                                                 "Plug-ins reloaded; these could not be loaded:");
                      for (const std::string& f : failures) text += QStringLiteral("\n") + QString::fromStdString(f);
                      guard->show_popup(QCoreApplication::translate("vestrel::EditorMainWindow", "Error"), text);
                  }));
    }
    return result;
}

void EditorMainWindow::open_plugins_menu() {
    const MenuStructureRef menu = populate_plugins_structure(plugin_manager_, this);
    auto* popup = new DropDownMenuPopup(menu, nullptr, nullptr,
                                        QCoreApplication::translate("vestrel::EditorMainWindow", "Plugins"));
    popup->open(window() ? window() : this);
}

}  // namespace vestrel
