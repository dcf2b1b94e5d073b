// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a playlist from an address or an Xtream account through the start
// screen, offscreen, against servers this test starts on 127.0.0.1: the form,
// progress on the loading pop-up, the list equal to the file's, Cancel in a
// slow download, an account's categories as groups, a wrong password, and
// where the password is (and is not) kept.
#include <QtTest>

#include "app/document/emw_file_utils.h"
#include "app/document/file_options.h"
#include "app/editing/playlist_document.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/sources/source_fetch.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/screen_manager.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_list_model.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/start/keyring.h"
#include "app/ui/start/open_address_popup.h"
#include "app/ui/start/start_window.h"
#include "app/ui/start/start_window_open.h"
#include "app/ui/start/vestrel_app.h"
#include "tests/sources/test_server.h"
#include "tests/ui/editor_test_support.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace vestrel;
using vestrel::test::Request;
using vestrel::test::Response;
using vestrel::test::TestServer;

namespace {

// Stands in for the desktop's keyring, so that no test writes a real one.
struct MemoryKeyring : Keyring {
    std::map<QString, QString>* kept;
    explicit MemoryKeyring(std::map<QString, QString>* k) : kept(k) {}
    void read(const QString& key, QObject*, std::function<void(std::optional<QString>)> done) override {
        auto it = kept->find(key);
        done(it == kept->end() ? std::nullopt : std::optional<QString>(it->second));
    }
    void write(const QString& key, const QString& secret) override { (*kept)[key] = secret; }
};

struct Program {
    QWidget window;
    std::unique_ptr<VestrelApp> app;
    ScreenManager* screens = nullptr;
    StartWindow* start = nullptr;

    Program() {
        window.resize(1600, 800);
        app = std::make_unique<VestrelApp>(&window);
        screens = app->build();
        start = app->start_window();
        window.show();
        FrameScheduler::instance().run_frame();
    }
    EditorMainWindow* editor() const { return qobject_cast<EditorMainWindow*>(screens->get_screen("editor")); }
    Popup* top() { return Popup::top_popup(&window); }
    OpenAddressPopup* form() {
        QTest::mouseClick(start->address_button, Qt::LeftButton);
        return qobject_cast<OpenAddressPopup*>(top());
    }
};

QString popup_text(Popup* p) {
    QString text;
    if (!p || !p->content()) return text;
    if (auto* l = qobject_cast<QLabel*>(p->content())) text += l->text();
    for (QLabel* l : p->content()->findChildren<QLabel*>()) text += l->text();
    return text;
}

QByteArray config_text() { return test::read_all(QString::fromStdString(get_config_file().string())); }

QByteArray fixture_bytes(const char* name) {
    return test::read_all(qEnvironmentVariable("VESTREL_FIXTURES") + "/document/" + name);
}

// The M3U a playlist saves as (lossless, as the editor reads): what the list holds.
QByteArray saved_m3u(const Value& root, const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    FileOptions o;
    o.lossless = true;
    save_m3u_with(root, path.toStdString(), o);
    return test::read_all(path);
}

QByteArray user_info(const QByteArray& fields) {
    return "{\"user_info\":{" + fields + "},\"server_info\":{\"url\":\"127.0.0.1\"}}";
}

// An Xtream panel for the account me / "p@ss w": two categories, one nested.
struct Panel : test::XtreamPanel {
    Panel() {
        account = user_info("\"auth\":1,\"status\":\"Active\",\"exp_date\":null,\"allowed_output_formats\":[\"ts\"]");
        refused = user_info("\"auth\":0");
        categories = R"([{"category_id":"1","category_name":"News","parent_id":0},
                                    {"category_id":"2","category_name":"Sport","parent_id":"0"},
                                    {"category_id":"3","category_name":"Football","parent_id":2}])";
        streams = R"([{"num":1,"name":"News One","stream_id":"11","category_id":"1"},
                                    {"num":"2","name":"Goals","stream_id":12,"category_id":"3"}])";
    }
};

}  // namespace

class TestOpenAddress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!qEnvironmentVariable("HOME").contains("test-home")) QFAIL("run this test through ctest");
        style_manager().set_style(true);
        Keyring::set_instance(std::make_unique<MemoryKeyring>(&kept_));
    }
    void init() {
        kept_.clear();
        std::filesystem::remove(get_config_file());
    }
    void cleanupTestCase() { Keyring::set_instance(nullptr); }

    // What the form makes of what is typed: the source, or the reason under it.
    void form_sources_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("fields");  // address | server, user, password
        QTest::addColumn<QString>("shown");       // the source as messages show it, or the error
        QTest::addColumn<bool>("opens");
        using T = OpenAddressPopup::Tab;
        QTest::newRow("http address") << int(T::Address) << QStringList{" http://h.example/tv/list.m3u "}
                                      << "http://h.example/tv/list.m3u" << true;
        QTest::newRow("password in the query masked")
            << int(T::Address) << QStringList{"https://h.example/get.php?username=me&password=secret"}
            << "https://h.example/get.php?username=me&password=***" << true;
        QTest::newRow("xtream address") << int(T::Address) << QStringList{"xtream+https://me:secret@panel.example:8443"}
                                        << "xtream+https://me:***@panel.example:8443" << true;
        QTest::newRow("a file path") << int(T::Address) << QStringList{"/tmp/list.m3u"} << "is no address" << false;
        QTest::newRow("empty address") << int(T::Address) << QStringList{""} << "Enter the address" << false;
        QTest::newRow("unknown scheme") << int(T::Address) << QStringList{"ftp://h.example/x.m3u"} << "" << false;
        QTest::newRow("account, server without scheme")
            << int(T::Xtream) << QStringList{"panel.example:8080", "me", "p@ss w"}
            << "xtream+http://me:***@panel.example:8080" << true;
        QTest::newRow("account, https server with player_api.php")
            << int(T::Xtream) << QStringList{"https://panel.example/player_api.php", "me", "x"}
            << "xtream+https://me:***@panel.example" << true;
        QTest::newRow("account without password")
            << int(T::Xtream) << QStringList{"panel.example", "me", ""} << "Enter the password" << false;
        QTest::newRow("account without user")
            << int(T::Xtream) << QStringList{"panel.example", "", "x"} << "Enter the user name" << false;
        QTest::newRow("account, ftp server")
            << int(T::Xtream) << QStringList{"ftp://panel.example", "me", "x"} << "is no server address" << false;
    }
    void form_sources() {
        QFETCH(int, tab);
        QFETCH(QStringList, fields);
        QFETCH(QString, shown);
        QFETCH(bool, opens);
        Program p;
        OpenAddressPopup* form = p.form();
        QVERIFY(form);
        QCOMPARE(form->agent_input->text(), QString::fromLatin1(kDefaultUserAgent));
        form->tabs->setCurrentIndex(tab);
        if (tab == int(OpenAddressPopup::Tab::Address)) {
            form->address_input->setText(fields[0]);
        } else {
            form->server_input->setText(fields[0]);
            form->user_input->setText(fields[1]);
            form->password_input->setText(fields[2]);
        }
        if (opens) {
            const Source s = form->source();
            QCOMPARE(s.display(), shown);
            QCOMPARE(s.user_agent(), QString::fromLatin1(kDefaultUserAgent));
            return;
        }
        const QByteArray before = config_text();
        QTest::mouseClick(form->open_button, Qt::LeftButton);
        QCOMPARE(p.top(), form);  // stays open, saying why
        QVERIFY(!form->error_label->text().isEmpty());
        QVERIFY2(form->error_label->text().contains(shown), qPrintable(form->error_label->text()));
        QVERIFY(!form->error_label->text().contains("secret"));
        QCOMPARE(p.start->loading_popup, nullptr);
        QCOMPARE(config_text(), before);
    }

    // A real download: progress on the pop-up, then the editor with the list
    // the same bytes give from a file, a new document named by the address.
    void opens_an_address_as_its_file_would() {
        const QByteArray bytes = fixture_bytes("kept_lines.m3u") + fixture_bytes("edge_cases.m3u").mid(8);
        QStringList seen_agents;
        TestServer server([&](const Request& r) {
            seen_agents << QString::fromUtf8(r.header("User-Agent"));
            Response res = Response::ok(bytes);
            res.chunk_bytes = 200;
            res.pause_ms = 20;
            return res;
        });
        QTemporaryDir dir;
        const QString file = test::write_file(dir, "list.m3u", bytes);

        Program p;
        QStringList details;
        OpenAddressPopup* form = p.form();
        form->address_input->setText(server.url("/tv/list.m3u?token=1"));
        form->agent_input->setText("MyPlayer/1.0");
        QTest::mouseClick(form->open_button, Qt::LeftButton);
        QVERIFY(p.start->loading_popup);
        QPointer<StartWindow::LoadingPopup> loading = p.start->loading_popup;
        QVERIFY(loading->cancel_button && loading->cancel_button->isVisible());
        connect(p.start->source_fetch, &SourceFetch::progress, this, [&](qint64, qint64, double) {
            if (loading && loading->detail) details << loading->detail->text();
        });
        QTRY_VERIFY_WITH_TIMEOUT(p.editor(), 15000);
        QVERIFY(!loading);
        QVERIFY(!details.isEmpty());
        QVERIFY2(details.last().contains(" of "), qPrintable(details.last()));  // the length was given
        QCOMPARE(seen_agents, QStringList{"MyPlayer/1.0"});

        EditorMainWindow* editor = p.editor();
        QCOMPARE(p.screens->current(), QStringLiteral("editor"));
        QVERIFY(editor->is_new());  // Save asks for a name
        QCOMPARE(editor->window_title(), QStringLiteral("list.m3u \u2014 Vestrel"));
        QString error;
        std::unique_ptr<EditorMainWindow> from_file(
            EditorMainWindow::create(file.toStdString(), false, p.start->config.get(), nullptr, &error));
        QVERIFY2(from_file, qPrintable(error));
        QCOMPARE(editor->list_model()->rowCount(), from_file->list_model()->rowCount());
        QCOMPARE(saved_m3u(editor->document()->root(), dir, "a.m3u"),
                 saved_m3u(from_file->document()->root(), dir, "b.m3u"));
        // Nothing of the address is recorded as the last file; the agent is remembered.
        QCOMPARE(ConfigManager().get(ConfigKey::last_file), std::string());
        QCOMPARE(ConfigManager().get(ConfigKey::user_agent), std::string("MyPlayer/1.0"));
    }

    // Cancel while a slow server drips: the start screen as it was.
    void cancel_during_a_slow_download() {
        QByteArray body = "#EXTM3U\n";
        for (int i = 0; i < 2000; ++i)
            body += "#EXTINF:-1,Channel " + QByteArray::number(i) + "\nhttp://x/" + QByteArray::number(i) + "\n";
        TestServer server([&](const Request&) {
            Response r = Response::ok(body);
            r.chunk_bytes = 64;
            r.pause_ms = 100;
            return r;
        });
        Program p;
        const QByteArray config_before = config_text();
        const QStringList rows_before = {p.start->new_button->text(), p.start->address_button->text()};
        QVERIFY(!Source::is_address(p.start->last_file));
        p.start->open_file_from_command_line(server.url("/slow.m3u"));
        QPointer<StartWindow::LoadingPopup> loading = p.start->loading_popup;
        QVERIFY(loading);
        QTRY_VERIFY_WITH_TIMEOUT(loading->detail->text().contains("bytes") || loading->detail->text().contains("KiB"),
                                 10000);
        QTest::mouseClick(loading->cancel_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!loading, 5000);
        QCOMPARE(p.start->source_fetch, nullptr);
        QCOMPARE(p.start->loading_popup, nullptr);
        QCOMPARE(p.top(), nullptr);  // no error either
        QCOMPARE(p.screens->current(), QStringLiteral("start_window"));
        QVERIFY(!p.editor());
        QCOMPARE(config_text(), config_before);
        QCOMPARE((QStringList{p.start->new_button->text(), p.start->address_button->text()}), rows_before);
        // The screen takes the next opening.
        QTest::mouseClick(p.start->address_button, Qt::LeftButton);
        QVERIFY(qobject_cast<OpenAddressPopup*>(p.top()));
    }

    // Failures say why and leave the start screen; passwords stay masked.
    void failures_say_why_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << "/missing.m3u"
                             << "404";
        QTest::newRow("an HTML page") << "/page"
                                      << "HTML page";
    }
    void failures_say_why() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        TestServer server([](const Request& r) {
            if (r.path() == "/page") return Response::ok("<!DOCTYPE html><html>login</html>", "text/html");
            return Response::error(404, "Not Found");
        });
        Program p;
        QString address = server.url(path.toUtf8());
        address.replace("http://", "http://me:secret@");
        p.start->open_file_from_command_line(address);
        QTRY_VERIFY_WITH_TIMEOUT(p.top() && p.top()->title() == "Error", 10000);
        const QString text = popup_text(p.top());
        QVERIFY2(text.contains(message), qPrintable(text));
        QVERIFY2(!text.contains("secret") && text.contains("***"), qPrintable(text));
        QCOMPARE(p.start->loading_popup, nullptr);
        QCOMPARE(p.screens->current(), QStringLiteral("start_window"));
    }

    // An account opens with its categories as groups; its password goes to
    // the keyring only, and the form fills it in from there next time.
    void xtream_account_opens_with_its_categories() {
        Panel panel;
        Program p;
        OpenAddressPopup* form = p.form();
        form->tabs->setCurrentIndex(int(OpenAddressPopup::Tab::Xtream));
        form->server_input->setText(panel.server_text());
        form->user_input->setText("me");
        form->password_input->setText("p@ss w");
        QTest::mouseClick(form->open_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(p.editor(), 15000);
        const MapRef root = p.editor()->data();
        QVERIFY(root->get("News").is_map());
        QVERIFY(root->get("Sport").is_map());
        QVERIFY(root->get("Sport").map()->get("Football").is_map());
        QCOMPARE(p.editor()->window_title(), QStringLiteral("127.0.0.1 \u2014 Vestrel"));

        const QString key = xtream_keyring_key(QUrl("http://" + panel.server_text()), "me");
        QCOMPARE(kept_[key], QStringLiteral("p@ss w"));
        const QByteArray config = config_text();
        QVERIFY(!config.contains("p@ss") && !config.contains("p%40ss"));
        QCOMPARE(ConfigManager().get(ConfigKey::xtream_server), panel.server_text().toStdString());
        QCOMPARE(ConfigManager().get(ConfigKey::xtream_user), std::string("me"));

        Program again;
        OpenAddressPopup* next = again.form();
        QCOMPARE(next->server_input->text(), panel.server_text());
        QCOMPARE(next->user_input->text(), QStringLiteral("me"));
        QCOMPARE(next->password_input->text(), QStringLiteral("p@ss w"));
        // Without a keyring entry the password is asked for.
        kept_.clear();
        Program third;
        QVERIFY(third.form()->password_input->text().isEmpty());
    }

    void xtream_wrong_password_says_so() {
        Panel panel;
        Program p;
        OpenAddressPopup* form = p.form();
        form->show_xtream(panel.server_text(), "me", "wrong one");
        QTest::mouseClick(form->open_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(p.top() && p.top()->title() == "Error", 10000);
        const QString text = popup_text(p.top());
        QVERIFY2(text.contains("the user name or password is wrong"), qPrintable(text));
        QVERIFY(!text.contains("wrong one"));
        QVERIFY(kept_.empty());  // a refused password is not kept
        QVERIFY(!p.editor());
        QCOMPARE(panel.server.requests(), 1);
    }

    // "vestrel xtream+http://me@HOST" with no password anywhere: the form asks.
    void command_line_account_without_password_asks() {
        Panel panel;
        qunsetenv(kXtreamPasswordVariable);
        Program p;
        p.app->open_file("xtream+http://me@" + panel.server_text());
        auto* form = qobject_cast<OpenAddressPopup*>(p.top());
        QVERIFY(form);
        QCOMPARE(form->tabs->currentIndex(), int(OpenAddressPopup::Tab::Xtream));
        QCOMPARE(form->server_input->text(), "http://" + panel.server_text());
        QCOMPARE(form->user_input->text(), QStringLiteral("me"));
        QCOMPARE(form->focusWidget(), form->password_input);
        QCOMPARE(panel.server.requests(), 0);
        form->password_input->setText("p@ss w");
        QTest::keyClick(form->password_input, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(p.editor(), 15000);
    }

    // No keyring running (no session bus): a read answers "nothing" at once.
    void system_keyring_without_a_session_bus() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vestrel-test-bus");
        SystemKeyring keyring;
        QObject context;
        bool answered = false;
        std::optional<QString> got = QStringLiteral("unset");
        keyring.read("xtream:me@127.0.0.1:1", &context, [&](std::optional<QString> v) {
            answered = true;
            got = v;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        QVERIFY(!got);
    }

private:
    std::map<QString, QString> kept_;
};

QTEST_MAIN(TestOpenAddress)
#include "test_open_address.moc"
