// The shipped plug-ins' menu functions on a real editor window, as the
// "Plugins" menu runs them: each run is one undo step, "Select" selects the
// rows it says, and the pop-ups say how many and where.
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>

#include "app/plugins/python_api.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/document/json_writer.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/editor_main_window.h"
#include "app/ui/popup.h"
#include "app/ui/search_bar.h"
#include "app/ui/style_manager.h"

#include <QLabel>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace vestrel;
namespace fs = std::filesystem;

namespace {

// News: two channels and a copy of the first by URL; Sports: a copy of the
// second; the top level: one of its own.
const char* kPlaylist = R"(#EXTM3U
#EXTINF:-1 group-title="News",Channel 10
http://x.invalid/1
#EXTINF:-1 group-title="News",channel 2
http://x.invalid/2
#EXTINF:-1 group-title="News",Channel 1
http://x.invalid/1
#EXTINF:-1 group-title="Sports",Channel 2 again
http://x.invalid/2
#EXTINF:-1,Top
http://x.invalid/top
)";

std::vector<std::string> channel_names(const Value& level) {
    std::vector<std::string> out;
    for (const Value& ch : *level.map()->get("_channels").list()) out.emplace_back(ch.map()->get("name").str());
    return out;
}

}  // namespace

class TestShippedPluginsWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!qEnvironmentVariable("HOME").contains("test-home") || qEnvironmentVariableIsEmpty("VESTREL_SOURCE_DIR"))
            QFAIL("run this test through ctest");
        style_manager().set_style(true);
        const fs::path dir = get_plugins_dir();
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        const fs::path shipped = fs::path(qEnvironmentVariable("VESTREL_SOURCE_DIR").toStdString()) / "plugins";
        for (const char* name : {"sort_channels.py", "duplicates.py"}) fs::copy_file(shipped / name, dir / name);
        playlist_ = work_.filePath("dups.m3u");
        std::ofstream(playlist_.toStdString()) << kPlaylist;
        config_ = std::make_unique<ConfigManager>();
        manager_ = std::make_unique<PluginManager>(config_.get());
        bindings::install_editor_bindings();
        manager_->load_plugins();
        window_.resize(1200, 800);
        window_.show();
        set_main_window(&window_);
    }

    void init() {
        QString error;
        editor_.reset(
            EditorMainWindow::create(playlist_.toStdString(), false, config_.get(), manager_.get(), &error, &window_));
        QVERIFY2(editor_, qPrintable(error));
        editor_->resize(window_.size());
        editor_->show();
    }
    void cleanup() {
        for (Popup* p : Popup::open_popups(&window_)) p->dismiss();
        editor_.reset();
    }

    void sorting_a_level_is_one_undo_step() {
        open_level("News");
        const std::string before = to_json_text(Value(editor_->data()));
        QCOMPARE(run("Tools/Sort", "Name A\u2013Z"), std::optional<std::string>());
        QCOMPARE(channel_names(news()), (std::vector<std::string>{"Channel 1", "channel 2", "Channel 10"}));
        QCOMPARE(run("Tools/Sort", "Name Z\u2013A"), std::optional<std::string>());
        QCOMPARE(channel_names(news()), (std::vector<std::string>{"Channel 10", "channel 2", "Channel 1"}));
        QCOMPARE(editor_->document()->history().size(), std::size_t(2));
        QVERIFY(editor_->undo());
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), before);
    }

    void select_marks_the_level_s_duplicates_and_says_where_the_copies_are() {
        open_level("News");
        QCOMPARE(run("Tools/Duplicates", "Select"), std::optional<std::string>());
        std::vector<std::string> selected;
        for (const CustomListItem& row : editor_->editor_helper->items)
            if (row.selected) selected.emplace_back(row.data()->get("name").str());
        QCOMPARE(selected, (std::vector<std::string>{"Channel 10", "channel 2", "Channel 1"}));
        QCOMPARE(popup_text(), QStringLiteral("3 channels of this level have a duplicate and are selected.\n"
                                              "Their copies elsewhere: Sports (1)."));
        QVERIFY(!editor_->document()->can_undo());  // selecting changes no tree
    }

    // With the search field hiding rows, the rows shown are matched by their
    // channels' ids instead of their places.
    void select_under_a_filter_marks_the_rows_shown() {
        open_level("News");
        editor_->open_search(false);
        editor_->search_bar->set_query(QStringLiteral("Channel 1"));
        QTRY_COMPARE(channel_rows(), (std::vector<std::string>{"Channel 10", "Channel 1"}));
        QCOMPARE(run("Tools/Duplicates", "Select"), std::optional<std::string>());
        std::vector<std::string> selected;
        for (const CustomListItem& row : editor_->editor_helper->items)
            if (row.selected) selected.emplace_back(row.data()->get("name").str());
        QCOMPARE(selected, (std::vector<std::string>{"Channel 10", "Channel 1"}));
        QCOMPARE(popup_text(), QStringLiteral("3 channels of this level have a duplicate and are selected.\n"
                                              "Their copies elsewhere: Sports (1)."));
        editor_->search_bar->close_search();
    }

    void remove_keeps_the_first_of_each_and_undoes_in_one_step() {
        const std::string before = to_json_text(Value(editor_->data()));
        QCOMPARE(run("Tools/Duplicates", "Remove all but the first"), std::optional<std::string>());
        QCOMPARE(channel_names(news()), (std::vector<std::string>{"Channel 10", "channel 2"}));
        QCOMPARE(channel_names(editor_->data()->get("Sports")), std::vector<std::string>{});
        QCOMPARE(popup_text(), QStringLiteral("Removed 2 duplicate channels, keeping the first of each: "
                                              "News (1), Sports (1)."));
        QCOMPARE(editor_->document()->history().size(), std::size_t(1));
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), before);
    }

private:
    Value news() { return editor_->data()->get("News"); }

    std::vector<std::string> channel_rows() {
        std::vector<std::string> out;
        for (const CustomListItem& row : editor_->editor_helper->items)
            if (row.item_type == "channel") out.emplace_back(row.data()->get("name").str());
        return out;
    }

    void open_level(const std::string& key) {
        editor_->editor_helper->current_path = {key};
        editor_->editor_helper->populate_list();
    }

    std::optional<std::string> run(const std::string& plugin, const std::string& function) {
        for (const PluginFunction& f : manager_->get_functions(plugin))
            if (f.name == function) return editor_->run_plugin_function(f.name, f.callable);
        return std::string("no such function");
    }

    // The message of the pop-up on top, which is then closed.
    QString popup_text() {
        Popup* p = Popup::top_popup(&window_);
        if (!p) return QStringLiteral("(no pop-up)");
        QString text;
        for (QLabel* label : p->findChildren<QLabel*>())
            if (label->text() != p->title()) text += label->text();
        p->dismiss();
        return text;
    }

    QTemporaryDir work_;
    QString playlist_;
    QWidget window_;
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<PluginManager> manager_;
    std::unique_ptr<EditorMainWindow> editor_;
};

QTEST_MAIN(TestShippedPluginsWindow)
#include "test_shipped_plugins_window.moc"
