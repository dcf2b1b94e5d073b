// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped plug-ins "Tools/Check streams" and "EPG/Match tvg-id": their
// functions against a local HTTP server on 127.0.0.1 and small XMLTV files,
// and each plug-in run from the plug-ins folder on a real editor window.
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "app/document/value.h"
#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/document/emw_file_utils.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/file_dialog/file_dialog.h"
#include "tests/bindings/bindings_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>

using namespace vestrel;
using test::button;
using test::row_data;
namespace py = pybind11;
namespace fs = std::filesystem;

namespace {

// The folder comes from the VESTREL_FIXTURES environment variable, so the path is only right when
// the test run sets it. For example "guide.xml" becomes <VESTREL_FIXTURES>/epg/guide.xml.
QString fixture(const char* name) { return qEnvironmentVariable("VESTREL_FIXTURES") + "/epg/" + name; }

}  // namespace

// The tests share one Python dict (scope_), one parent window and one local server, all set up in
// initTestCase. A typical test puts its inputs into the dict from C++, runs a piece of Python
// there with py::exec, and reads results back through str() and list(). The window tests open an
// editor instead, start the plug-in from the manager and read the document afterwards. Names left
// in the dict stay for later tests, so a test must set what it reads. A slot ending in _data
// supplies the rows that QFETCH reads in the slot of the same name without it.
class TestShippedPlugins : public QObject {
    Q_OBJECT
private slots:
    // The ctest check has to come first: further down the whole content of the plug-ins folder is
    // deleted, and QFAIL returns before that happens.
    void initTestCase() {
        if (!test::run_by_ctest()) QFAIL("run this test through ctest");
        // Qt would otherwise ask the application to quit once the last visible window closes,
        // while later tests still need it.
        QApplication::setQuitOnLastWindowClosed(false);
        style_manager().set_style(true);
        const fs::path source = qEnvironmentVariable("VESTREL_SOURCE_DIR").toStdString();
        const fs::path dir = get_plugins_dir();
        // Leftovers would be loaded next to the two shipped plug-ins, and copy_file without
        // options fails when its target already exists.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        for (const char* name : {"check_streams.py", "epg_match.py"})
            fs::copy_file(source / "plugins" / name, dir / name);
        config_ = std::make_unique<ConfigManager>();
        // The manager gets a plain pointer; config_ keeps the ownership.
        manager_ = std::make_unique<PluginManager>(config_.get());
        bindings::install_editor_bindings();
        manager_->load_plugins();
        // The manager's keys are not the file names, so a script that was copied but did not
        // register under its expected key stops the run here.
        QVERIFY(manager_->plugins.contains("Tools/Check streams"));
        QVERIFY(manager_->plugins.contains("EPG/Match tvg-id"));
        window_.resize(1200, 800);
        window_.show();
        set_main_window(&window_);

        // Touching Python objects needs the interpreter lock, which this holds to the end of the
        // function. quoted() takes it a second time further down, so the lock has to allow nesting
        // on one thread.
        python::Gil gil;
        scope_ = python::as_ref(py::dict());
        // Code run with this dict as its globals finds open, compile and the other built-in
        // functions through this entry.
        scope()["__builtins__"] = py::module_::import("builtins");
        const std::string server =
            (qEnvironmentVariable("VESTREL_FIXTURES") + "/plugins/http_test_server.py").toStdString();
        // Code run through exec gets no __file__ of its own, unlike an imported module.
        scope()["__file__"] = server;
        // The server script runs directly in the shared dict, so its top-level names, such as
        // load, base and requests, can be used by the tests without an import. Passing the path to
        // compile as well makes tracebacks name the script.
        py::exec(QStringLiteral("exec(compile(open(%1).read(), %1, 'exec'))").arg(quoted(server)).toStdString(),
                 scope());
        // cs and epg are loaded from the source folder, while the window tests run the copies the
        // manager loaded. The two-argument arg() fills both places in one pass, so a "%2" inside
        // the first path would not be replaced.
        py::exec(QStringLiteral("cs = load('check_streams', %1)\nepg = load('epg_match', %2)")
                     .arg(quoted((source / "plugins/check_streams.py").string()),
                          quoted((source / "plugins/epg_match.py").string()))
                     .toStdString(),
                 scope());
        // A C++ copy lets tests build addresses without taking the interpreter lock.
        base_ = QString::fromStdString(scope()["base"].cast<std::string>());
    }

    // Runs after each test and after each data row. The hook goes first so that the next test
    // cannot inherit a file choice, then the editor, then pop-ups still open on the window. The
    // loop ends only because dismiss() takes a pop-up off the top.
    void cleanup() {
        FileDialog::set_open_hook({});
        editor_.reset();
        while (Popup* p = Popup::top_popup(&window_)) p->dismiss();
        QApplication::processEvents();
    }

    // The server object lives in the dict, so it is shut down before the dict is let go. The reset
    // needs the lock too, since dropping the last reference frees Python objects.
    void cleanupTestCase() {
        python::Gil gil;
        py::exec("server.shutdown()", scope());
        scope_.reset();
    }

    // ---- Check streams: one address ----

    void probe_data() {
        QTest::addColumn<QString>("path");  // on the local server, or a whole address
        // The repr of the probe's answer, which has three states: True, False, and None for an
        // address that was not checked at all.
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("reason");
        // What the server must have logged, in order; a ranged GET carries its range after the
        // path.
        QTest::addColumn<QStringList>("requests");
        // Both ends of a byte range count, so 0-1023 asks for the first 1024 bytes.
        const QString range = QStringLiteral(" bytes=0-1023");
        QTest::newRow("200") << "/ok"
                             << "True"
                             << "HTTP 200" << QStringList{"HEAD /ok"};
        // A failing status to HEAD alone does not settle it: the GET must fail as well before the
        // address counts as failed.
        QTest::newRow("404, GET tried too") << "/missing"
                                            << "False"
                                            << "HTTP 404" << QStringList{"HEAD /missing", "GET /missing" + range};
        QTest::newRow("time-out, no second try") << "/slow"
                                                 << "False"
                                                 << "timed out" << QStringList{"HEAD /slow"};
        QTest::newRow("redirect followed") << "/redirect"
                                           << "True"
                                           << "HTTP 200" << QStringList{"HEAD /redirect", "HEAD /ok"};
        // The two addresses point at each other. The loop is noticed before /loop is asked a
        // second time, hence two requests and not three.
        QTest::newRow("redirect loop") << "/loop"
                                       << "False"
                                       << "redirect loop" << QStringList{"HEAD /loop", "HEAD /loop2"};
        QTest::newRow("redirect to itself") << "/self"
                                            << "False"
                                            << "redirect loop" << QStringList{"HEAD /self"};
        // Five redirects are followed, from /many/0 to /many/5, which makes six requests; the
        // redirect in the sixth answer is one too many.
        QTest::newRow("endless redirects")
            << "/many/0"
            << "False"
            << "more than 5 redirects" << QStringList{"HEAD /many/0", "HEAD /many/1", "HEAD /many/2",
                                                      "HEAD /many/3", "HEAD /many/4", "HEAD /many/5"};
        // The probe gives up on reading the new address, so only the first request is logged.
        QTest::newRow("redirect out of http")
            << "/to-rtmp"
            << "False"
            << "redirected to an address that is not http or https" << QStringList{"HEAD /to-rtmp"};
        // 206 is the normal answer to a ranged request and counts as working.
        QTest::newRow("HEAD refused, ranged GET ok")
            << "/nohead"
            << "True"
            << "HTTP 206" << QStringList{"HEAD /nohead", "GET /nohead" + range};
        QTest::newRow("HEAD dropped, GET ok") << "/drop"
                                              << "True"
                                              << "HTTP 200" << QStringList{"HEAD /drop", "GET /drop" + range};
        QTest::newRow("endless body read no further")
            << "/stream"
            << "True"
            << "HTTP 200" << QStringList{"HEAD /stream", "GET /stream" + range};
        // Not a path: probe() replaces this word by the server script's refused_url. Nothing
        // reaches the log, as no connection is made.
        QTest::newRow("connection refused") << "refused"
                                            << "False"
                                            << "connection refused" << QStringList{};
        QTest::newRow("not http") << "rtmp://127.0.0.1/live"
                                  << "None"
                                  << "not http or https" << QStringList{};
        // This does not start with "/", so it is used whole; it is refused before a request goes
        // out.
        QTest::newRow("no host") << "http:///ok"
                                 << "False"
                                 << "no host in the address" << QStringList{};
    }
    void probe() {
        QFETCH(QString, path);
        QFETCH(QString, ok);
        QFETCH(QString, reason);
        QFETCH(QStringList, requests);
        python::Gil gil;
        // Three kinds of row: the word "refused", a path to put behind the server's address, and
        // anything else taken as a whole address.
        scope()["url"] = path == "refused"      ? scope()["refused_url"]
                         : path.startsWith("/") ? py::str((base_ + path).toStdString())
                                                : py::str(path.toStdString());
        // The log is cleared so that requests() returns this row's requests only. The monotonic
        // clock keeps a change of the system time out of the measurement.
        py::exec(R"(
log.clear()
started = time.monotonic()
r = cs.probe(url, timeout=1.0)
took = time.monotonic() - started
)",
                 scope());
        // repr keeps None, True and False apart from strings that merely look like them.
        QCOMPARE(str("repr(r['ok'])"), ok);
        QCOMPARE(str("r['reason']"), reason);
        QCOMPARE(list("requests()"), requests);
        // A time-out ends the probe at its limit; nothing else comes near it
        // (the endless body is not read to its end, a refused HEAD is no time-out).
        const double took = scope()["took"].cast<double>();
        // With a limit of 1 second, less than 0.9 would mean the probe gave up early, and 2 or
        // more that a second try waited its full time too.
        if (reason == "timed out") QVERIFY2(took >= 0.9 && took < 2.0, qPrintable(QString::number(took)));
        else QVERIFY2(took < 0.9, qPrintable(QString::number(took)));
    }

    // A server that drips its answer keeps every read within its time-out;
    // the probe's deadline ends it all the same, HEAD and GET together.
    void probe_ends_at_its_deadline() {
        python::Gil gil;
        // The deadline is longer than the time-out on purpose: the time-out alone would never fire
        // on a dripping answer, so only the deadline can end this probe.
        py::exec(R"(
log.clear()
started = time.monotonic()
r = cs.probe(base + "/drip", timeout=1.0, deadline=2.0)
took = time.monotonic() - started
)",
                 scope());
        QCOMPARE(str("repr(r['ok'])"), QString("False"));
        QCOMPARE(str("r['reason']"), QString("timed out"));
        // HEAD used up the whole deadline, so no GET may follow.
        QCOMPARE(list("requests()"), QStringList{"HEAD /drip"});
        const double took = scope()["took"].cast<double>();
        // Ending near 1 second would mean the time-out fired after all; a GET with a fresh 2
        // seconds of its own would bring the total to about 4.
        QVERIFY2(took >= 1.9 && took < 3.0, qPrintable(QString::number(took)));
    }

    // ---- Check streams: many addresses ----

    void check_urls_probes_each_address_once() {
        python::Gil gil;
        scope()["rtmp"] = "rtmp://127.0.0.1/live";
        // Six entries hold two addresses to probe: "/ok" appears three times, once with a trailing
        // space that must be trimmed, and the rtmp address and None are left out of the result.
        // Cutting len(base) characters off each key removes the server's changing address.
        py::exec(R"(
import vestrel
log.clear()
progress = vestrel.Progress()
got = cs.check_urls([base + "/ok", base + "/ok ", rtmp, None, base + "/missing", base + "/ok"], progress,
                    timeout=0.5)
result = sorted((u[len(base):], r["ok"]) for u, r in got.items())
)",
                 scope());
        QCOMPARE(str("repr(result)"), QString("[('/missing', False), ('/ok', True)]"));
        // The total counts the addresses really probed, 2, and not the 6 entries passed in.
        QCOMPARE(str("repr(progress._read())"), QString("(2, 2, '2 of 2 checked')"));
        // The probes run side by side, so the order in the log is not fixed; sorting makes it
        // comparable.
        QCOMPARE(str("sorted(requests())"), QString("['GET /missing bytes=0-1023', 'HEAD /missing', 'HEAD /ok']"));
    }

    void check_urls_keeps_to_its_cap_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("8") << 8;
        QTest::newRow("3") << 3;
    }
    // check_urls runs on a thread of its own because it cannot return while its requests are held;
    // this code meanwhile polls active[0] until the cap is reached or 5 seconds pass. The 20
    // addresses outnumber both caps, so only the cap can limit the count, and the differing query
    // strings keep them from being merged as duplicates.
    void check_urls_keeps_to_its_cap() {
        QFETCH(int, workers);
        python::Gil gil;
        scope()["workers"] = workers;
        // The held requests answer only when released: the number running at
        // once climbs to the cap and must stay there.
        py::exec(R"(
active[1] = 0
release.clear()
box = {}
urls = [f"{base}/wait?hold{i}" for i in range(20)]
worker = threading.Thread(target=lambda: box.update(got=cs.check_urls(urls, None, timeout=6, workers=workers)))
worker.start()
deadline = time.monotonic() + 5
while active[0] < workers and time.monotonic() < deadline:
    time.sleep(0.01)
time.sleep(0.3)  # room for one too many
at_once = active[0]
release.set()
worker.join(10)
)",
                 scope());
        QCOMPARE(py::eval("at_once", scope()).cast<int>(), workers);
        // The highest number seen over the whole run, so the cap must also hold after the release,
        // while the remaining addresses (12 of 20 with 8 workers) pass through.
        QCOMPARE(py::eval("active[1]", scope()).cast<int>(), workers);
        QCOMPARE(py::eval("len(box['got'])", scope()).cast<int>(), 20);
    }

    // A second thread waits until 4 addresses are done, notes the time and cancels, while
    // check_urls runs here. "after" is therefore the delay between the cancel and the return.
    void check_urls_stops_when_cancelled() {
        python::Gil gil;
        py::exec(R"(
progress = vestrel.Progress()
box = {}
def cancel_after_some():
    while progress._read()[0] < 4:
        time.sleep(0.01)
    box["at"] = time.monotonic()
    progress._cancel()
threading.Thread(target=cancel_after_some, daemon=True).start()
got = cs.check_urls([f"{base}/wait?c{i}" for i in range(40)], progress, timeout=2, workers=4)
after = time.monotonic() - box["at"]
)",
                 scope());
        // At least the 4 results finished before the cancel must be handed back, and fewer than
        // the 40 asked for.
        const std::size_t done = py::len(scope()["got"]);
        QVERIFY2(done >= 4 && done < 40, qPrintable(QString::number(done)));
        // The rest would take over two seconds more: no waiting for them.
        QVERIFY2(scope()["after"].cast<double>() < 0.8, qPrintable(str("after")));
    }

    // The plug-in on a window: the selection, or the level shown; marks
    // written as one undo step; a summary.
    void check_streams_on_a_window() {
        const QString ok = base_ + "/ok", missing = base_ + "/missing";
        // "%1" stands twice, for Good and for Inner in the group G. Radio starts with a mark
        // although its address cannot be checked, so that both keeping and removing an old mark
        // can be seen.
        open_playlist(QStringLiteral(R"({"_channels": [
            {"name": "Good", "url": "%1"}, {"name": "Bad", "url": "%2"},
            {"name": "Radio", "url": "%3", "stream_ok": true}],
            "G": {"_channels": [{"name": "Inner", "url": "%1"}]}})")
                          .arg(ok, missing, QStringLiteral("rtmp://127.0.0.1/live")));
        // Kept as text so that the undo steps at the end can be compared with the exact starting
        // document.
        const std::string original = to_json_text(Value(editor_->data()));
        select_rows({"Bad"});
        QCOMPARE(run_and_wait("Tools/Check streams", "Check selected channels (or the level)", "Check streams"),
                 QString("0 ok, 1 failed, 0 not checked (not http or https).\n\nBad: HTTP 404"));
        // Only the selected row changed: Good is still without a mark and Radio keeps its old one.
        QCOMPARE(marks(), QString("Good:-, Bad:False, Radio:True, Inner:-"));
        QCOMPARE(editor_->document()->history().size(), std::size_t(1));

        // With nothing selected the plug-in falls back to the level on screen, here the three top
        // channels.
        editor_->list_controller()->clear_selection();
        QCOMPARE(run_and_wait("Tools/Check streams", "Check selected channels (or the level)", "Check streams"),
                 QString("1 ok, 1 failed, 1 not checked (not http or https).\n\nBad: HTTP 404"));
        // The level only: the group's channel is not checked; Radio's old mark is gone.
        QCOMPARE(marks(), QString("Good:True, Bad:False, Radio:-, Inner:-"));
        // This run set Good and cleared Radio, yet adds a single step to the one from the first
        // run.
        QCOMPARE(editor_->document()->history().size(), std::size_t(2));
        // Two steps, two undos: the first must bring back Radio's mark, the second take away
        // Bad's.
        QVERIFY(editor_->undo());
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), original);
    }

    // ---- EPG ----

    void normalize_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "BBC One"
                               << "bbcone";
        // The country prefix and the trailing quality word both go, which gives the same key as
        // the plain row.
        QTest::newRow("country tag and quality") << "UK: BBC One HD"
                                                 << "bbcone";
        QTest::newRow("bar tag") << "DE | Das Erste 1080p"
                                 << "daserste";
        QTest::newRow("bracket tag") << "[FR] TF1"
                                     << "tf1";
        // The plus sign is spelled out: dropped like other punctuation, it would leave "bbcone1"
        // and blur the shift with a channel number.
        QTest::newRow("time shift kept") << "BBC One +1"
                                         << "bbconeplus1";
        // The quality word is removed even behind a shift, and the space after the plus makes no
        // difference.
        QTest::newRow("time shift spaced, HD after") << "BBC One + 1 HD"
                                                     << "bbconeplus1";
        QTest::newRow("accents and punctuation") << "Télé-Québec"
                                                 << "telequebec";
        QTest::newRow("case folded") << "STRASSE"
                                     << "strasse";
        // Lower-casing alone would leave the sharp s; case folding turns it into "ss", so this key
        // equals the one for STRASSE.
        QTest::newRow("sharp s folded") << "Straße"
                                        << "strasse";
        QTest::newRow("ampersand") << "Sky Sports & News FHD"
                                   << "skysportsandnews";
        // The caron is dropped with the other accents, and both quality words go: "ČT 1 HEVC SD"
        // gives "ct1".
        QTest::newRow("several quality words") << "ČT 1 HEVC SD"
                                               << "ct1";
        // A quality word stays when removing it would leave no name.
        QTest::newRow("only a quality word") << "HD"
                                             << "hd";
        QTest::newRow("digits kept") << "Channel 4"
                                     << "channel4";
        // A name of punctuation and spaces gives an empty key, not an error.
        QTest::newRow("nothing left") << " -- "
                                      << "";
    }
    void normalize_name() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        python::Gil gil;
        scope()["n"] = name.toStdString();
        QCOMPARE(str("epg.normalize_name(n)"), key);
    }

    void reads_guide_channels_data() {
        QTest::addColumn<QString>("packing");
        QTest::newRow("plain") << "plain";
        QTest::newRow("gzip") << "gzip";
        // Packed bytes behind a plain .xml name: the reader has to recognise gzip by the content.
        QTest::newRow("gzip named .xml") << "gzip-as-xml";
    }
    void reads_guide_channels() {
        QFETCH(QString, packing);
        const QString path = packed_guide(packing);
        python::Gil gil;
        scope()["path"] = path.toStdString();
        // The expected list shows what the reader keeps: several display names under one id, two
        // ids sharing the name News, and Arte.fr with an empty list because it has no display
        // name.
        py::exec("progress = vestrel.Progress()\nguide = epg.read_guide_channels(path, progress=progress)", scope());
        // The channel after the first programme is not read.
        QCOMPARE(str("repr(guide)"),
                 QString("[('BBCOne.uk', ['BBC One', 'BBC 1']), ('BBCOnePlus1.uk', ['BBC One +1']), "
                         "('TeleQuebec.ca', ['Télé-Québec']), ('SkySportsNews.uk', ['Sky Sports News']), "
                         "('News.a', ['News']), ('News.b', ['News']), ('Arte.fr', [])]"));
        // Item 2 of what _read() returns is the text; the 7 matches the entries of the list above.
        QCOMPARE(str("progress._read()[2]"), QString("7 guide channels read"));
    }

    void refuses_bad_guides_data() {
        // A name ending in .xml is a fixture file; the other words name cases that
        // refuses_bad_guides() builds itself.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("external entity") << "entity.xml"
                                         << "the guide declares entities (&secret;), which are not read";
        // Two entities are declared; the message names the first.
        QTest::newRow("internal entities") << "internal"
                                           << "the guide declares entities (&a;), which are not read";
        QTest::newRow("an entity it does not define") << "undefined"
                                                      << "the guide uses an entity it does not define (&nbsp;)";
        QTest::newRow("not XMLTV") << "not_xmltv.xml"
                                   << "not an XMLTV guide: its root is <rss>, not <tv>";
        QTest::newRow("not XML") << "garbage"
                                 << "the guide is not well-formed XML";
        QTest::newRow("over the size cap") << "capped"
                                           << "the guide is bigger than";
        QTest::newRow("truncated gzip") << "truncated"
                                        << "the packed guide is damaged";
    }
    void refuses_bad_guides() {
        QFETCH(QString, file);
        QFETCH(QString, error);
        // Cases without .xml get a path in the temporary folder, which the branches below fill or,
        // for "capped", replace.
        QString path = file.endsWith(".xml") ? fixture(file.toUtf8().constData()) : work_.filePath(file);
        // 512 << 20 is 536870912 bytes, which still fits an int. It is far above these small
        // files, so the size limit cannot be what refuses the other rows.
        int cap = 512 << 20;
        // Control characters such as these are not allowed in XML, so parsing fails at the start.
        if (file == "garbage") write_file(path, "\x01\x02 plain text, no markup");
        // b refers to a four times, so expanding it would give 4 x 8 = 32 letters; the declaration
        // alone must be enough to refuse the guide.
        if (file == "internal")
            write_file(path,
                       "<!DOCTYPE tv [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
                       "<tv><channel id=\"x\"><display-name>&b;</display-name></channel></tv>");
        // Once a document names an external DTD, an XML parser that does not read it need not
        // treat an unknown entity as an error. The reader has to refuse this itself instead of
        // losing part of a name.
        if (file == "undefined")
            write_file(path,
                       "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                       "<tv><channel id=\"x\"><display-name>&nbsp;</display-name></channel></tv>");
        // An ordinary guide with the cap lowered to 300 bytes, so its size is the only reason for
        // the refusal.
        if (file == "capped") {
            path = fixture("guide.xml");
            cap = 300;
        }
        // Cutting the packed file in half removes the end of the stream and the gzip trailer, so
        // unpacking starts well and then runs out of data.
        if (file == "truncated") {
            const QString whole = packed_guide("gzip");
            QFile in(whole);
            QVERIFY(in.open(QIODevice::ReadOnly));
            write_file(path, in.readAll().left(int(in.size() / 2)));
        }
        python::Gil gil;
        scope()["path"] = path.toStdString();
        scope()["cap"] = cap;
        // "nothing" shows up in the failure message when no error was raised. Only ValueError is
        // caught, so another kind of exception leaves py::exec and fails the test.
        py::exec(R"(
try:
    epg.read_guide_channels(path, max_bytes=cap)
    raised = "nothing"
except ValueError as e:
    raised = str(e)
)",
                 scope());
        const QString raised = str("raised");
        // Only the start is compared, as some messages go on with details, such as the size after
        // "bigger than".
        QVERIFY2(raised.startsWith(error), qPrintable(raised));
    }

    // A packed guide that unpacks to far more than the cap, with no
    // programme: refused once the cap's worth is read, and what it held in
    // memory meanwhile is the channel list, not the document's text.
    void reads_a_bomb_in_bounded_memory_data() {
        QTest::addColumn<QString>("body");  // Python: the bytes repeated after the first channel
        // 65536 bytes for each piece, written 768 times to reach 48 MiB, all inside a single text
        // node.
        QTest::newRow("one endless text") << "b'A' * 65536";
        // 34 bytes times 2048 is 69632 for each piece, written 722 times: many small elements that
        // would pile up if the reader kept them.
        QTest::newRow("endless elements") << "b'<desc lang=\"en\">a few words</desc>' * 2048";
    }
    void reads_a_bomb_in_bounded_memory() {
        QFETCH(QString, body);
        python::Gil gil;
        scope()["path"] = work_.filePath("bomb.xml.gz").toStdString();
        // The file unpacks to about 48 MiB against a cap of 16 MiB, and the <x> element is never
        // closed, so no programme ends the reading early. Tracing starts after the file is
        // written, which keeps the writing out of the peak, and the peak is read before stop()
        // because stopping discards it.
        py::exec(QStringLiteral(R"(
import gzip, time, tracemalloc
piece = %1
with gzip.open(path, "wb", compresslevel=1) as f:
    f.write(b'<tv><channel id="a"><display-name>A</display-name></channel><x>')
    for _ in range((48 << 20) // len(piece)):
        f.write(piece)
tracemalloc.start()
started = time.monotonic()
try:
    epg.read_guide_channels(path, max_bytes=16 << 20)
    raised = "nothing"
except ValueError as e:
    raised = str(e)
took = time.monotonic() - started
peak = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
)")
                     .arg(body)
                     .toStdString(),
                 scope());
        const long peak = scope()["peak"].cast<long>();
        // 4 << 20 is 4194304 bytes, a quarter of the cap: a reader that held the text up to the
        // cap would go over it.
        QVERIFY2(peak < (4 << 20), qPrintable(QString::number(peak)));
        QCOMPARE(str("raised"), QString("the guide is bigger than 16 MB of XML"));
        QVERIFY2(scope()["took"].cast<double>() < 10.0, qPrintable(str("repr(took)")));
    }

    void match_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tvg_name");
        QTest::addColumn<QString>("expected");  // the id, "ambiguous: ids" or "-"
        QTest::newRow("tag and quality") << "UK: BBC One HD"
                                         << ""
                                         << "BBCOne.uk";
        QTest::newRow("second display name") << "bbc 1"
                                             << ""
                                             << "BBCOne.uk";
        QTest::newRow("time shift") << "BBC One +1"
                                    << ""
                                    << "BBCOnePlus1.uk";
        QTest::newRow("accents") << "Tele Quebec"
                                 << ""
                                 << "TeleQuebec.ca";
        // The tvg-name is the second choice, used here because "Sport 24/7" fits no guide channel.
        QTest::newRow("tvg-name when the name fits none") << "Sport 24/7"
                                                          << "Sky Sports News"
                                                          << "SkySportsNews.uk";
        // This guide channel has no display name, so its id is all there is to match.
        QTest::newRow("by the guide's id") << "ARTE"
                                           << ""
                                           << "Arte.fr";
        // With two equal candidates no id is picked; both are reported instead.
        QTest::newRow("one name, two guide channels") << "News"
                                                      << ""
                                                      << "ambiguous: ['News.a', 'News.b']";
        QTest::newRow("after the first programme") << "Late Channel"
                                                   << ""
                                                   << "-";
        QTest::newRow("unknown") << "CNN"
                                 << ""
                                 << "-";
    }
    void match_names() {
        QFETCH(QString, name);
        QFETCH(QString, tvg_name);
        QFETCH(QString, expected);
        python::Gil gil;
        scope()["path"] = fixture("guide.xml").toStdString();
        scope()["names"] = py::make_tuple(name.toStdString(), tvg_name.toStdString());
        // One name goes in, so at most one of the two lists has an entry. Item 1 of that entry is
        // the id for a match, or the list of candidate ids for an ambiguous name.
        py::exec(R"(
matches, ambiguous = epg.match_names([names], epg.read_guide_channels(path))
got = matches[0][1] if matches else f"ambiguous: {ambiguous[0][1]}" if ambiguous else "-"
)",
                 scope());
        QCOMPARE(str("got"), expected);
    }

    // Many matches are one list to accept or refuse.
    void review_of_many_matches() {
        // review() is given its lines directly, so the playlist can be empty; only the window is
        // needed.
        open_playlist(R"({"_channels": []})");
        for (bool accept : {true, false}) {
            QString shown;
            // Must be set up before review() is called, as the answer is clicked while that call
            // is still waiting. The references captured here stay valid because review() returns
            // within the same pass of the loop.
            when_open("Matches found", [&](Popup* p) {
                shown = p->findChild<QLabel*>("popup_message")->text();
                QTest::mouseClick(button(p, accept ? "ok" : "cancel"), Qt::LeftButton);
            });
            python::Gil gil;
            scope()["w"] = python::as_object(bindings::wrap(editor_.get()));
            py::exec("picked = epg.review(w, [f'line {i}' for i in range(500)])", scope());
            // Accepting returns the whole list and cancelling an empty one; there is no partial
            // choice in this form.
            QCOMPARE(py::len(scope()["picked"]), std::size_t(accept ? 500 : 0));
            QVERIFY(shown.startsWith("Write these 500 tvg-ids?\n\nline 0\nline 1\n"));
            // Of the 500 lines the first 400 are shown, 0 to 399, and the other 100 only counted.
            QVERIFY(shown.endsWith("line 399\n... and 100 more"));
        }
    }

    // The plug-in on a window: the guide chosen in the file dialog, the
    // matches ticked one by one, the accepted ones written as one step.
    void match_tvg_id_on_a_window() {
        // One channel for each case: two plain matches at different levels, an id already set that
        // must stay, an empty id that counts as missing, and News, which fits two guide channels.
        open_playlist(R"({"_channels": [
            {"name": "UK: BBC One HD", "url": "u1"}, {"name": "Sky Sports News", "url": "u2", "tvg-id": "kept"}],
            "Canada": {"_channels": [{"name": "Télé Québec", "url": "u3", "tvg-id": ""},
                                     {"name": "News", "url": "u4"}, {"name": "BBC One +1", "url": "u5"}]}})");
        const std::string original = to_json_text(Value(editor_->data()));
        const QString guide = packed_guide("gzip");
        // The hook answers the plug-in's file dialog. It holds its own copy of the path, as it
        // stays installed until cleanup() clears it.
        FileDialog::set_open_hook([guide](FileDialog& d) { d.choose(guide); });
        QStringList labels;
        // The arrow picks out the labels that describe a match from the other labels of the
        // pop-up. The boxes start ticked, so one press of the space bar refuses a match.
        when_open("Matches found", [&](Popup* p) {
            for (QLabel* label : p->findChildren<QLabel*>())
                if (label->text().contains(QStringLiteral("→"))) labels.append(label->text());
            QTest::keyClick(p->findChild<QCheckBox*>("field_1"), Qt::Key_Space);  // refuse the second
            QTest::mouseClick(button(p, "ok"), Qt::LeftButton);
        });
        QCOMPARE(run_and_wait("EPG/Match tvg-id", "Match channels to an XMLTV guide", "Match tvg-id"),
                 QString("2 of 3 matches written. 1 names fit several guide channels and were left alone."));
        // The offers follow the order of the playlist, groups included. The channel with the id
        // "kept" is not offered, and neither is the ambiguous News.
        QCOMPARE(labels, (QStringList{"UK: BBC One HD  →  BBCOne.uk", "Télé Québec  →  TeleQuebec.ca",
                                      "BBC One +1  →  BBCOnePlus1.uk"}));
        // The refused Télé Québec keeps its empty id, shown as nothing after the colon, while News
        // has no such key and shows "-".
        QCOMPARE(tvg_ids(), QString("UK: BBC One HD:BBCOne.uk, Sky Sports News:kept, Télé Québec:, News:-, "
                                    "BBC One +1:BBCOnePlus1.uk"));
        QCOMPARE(editor_->document()->history().size(), std::size_t(1));
        QVERIFY(editor_->undo());
        QCOMPARE(to_json_text(Value(editor_->data())), original);
    }

private:
    // Hands out another reference to the same dict, so a value stored through scope()["x"] is seen
    // by later calls. Call it with the interpreter lock held, since the reference count changes.
    py::dict scope() const { return python::as_object(scope_); }
    // Turns a text into a Python literal by its repr, so that quotes and backslashes in a path
    // cannot break the code it is pasted into.
    static QString quoted(const std::string& s) {
        python::Gil gil;
        return QString::fromStdString(py::repr(py::str(s)).cast<std::string>());
    }
    // Returns Python's str() of the result: a string comes back without quotes, True as "True".
    // Callers write repr(...) in the expression where the type matters.
    QString str(const char* expr) {
        python::Gil gil;
        return QString::fromStdString(py::str(py::eval(expr, scope())).cast<std::string>());
    }
    // The result must be a sequence of strings; the cast throws on another item type.
    QStringList list(const char* expr) {
        python::Gil gil;
        QStringList out;
        for (const std::string& s : py::eval(expr, scope()).cast<std::vector<std::string>>())
            out.append(QString::fromStdString(s));
        return out;
    }
    // Replaces a file that already exists. QVERIFY returns from this helper only, so after a
    // failed open the test is marked as failed but its caller carries on.
    void write_file(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The fixture guide as packing asks: plain, gzip (.xml.gz) or gzip under a .xml name.
    QString packed_guide(const QString& packing) {
        // This is the fixture itself and not a copy, so callers must not write to it.
        if (packing == "plain") return fixture("guide.xml");
        // Both packed forms hold the same gzip bytes; only the name differs.
        const QString path = work_.filePath(packing == "gzip" ? "guide.xml.gz" : "packed.xml");
        python::Gil gil;
        scope()["src"] = fixture("guide.xml").toStdString();
        scope()["dst"] = path.toStdString();
        py::exec(
            "import gzip, shutil\nwith open(src, 'rb') as i, gzip.open(dst, 'wb') as o:\n    shutil.copyfileobj(i, o)",
            scope());
        return path;
    }
    // Writes the text to one fixed file name and opens a new editor on it, replacing the one in
    // editor_. The tests count undo steps from here, starting at zero.
    void open_playlist(const QString& json) {
        const QString path = work_.filePath("list.json");
        write_file(path, json.toUtf8());
        QString error;
        editor_.reset(
            EditorMainWindow::create(path.toStdString(), false, config_.get(), manager_.get(), &error, &window_));
        QVERIFY2(editor_, qPrintable(error));
        editor_->resize(window_.size());
        editor_->show();
    }
    // Selects the rows whose name is in the list, on top of what is already selected. Rows without
    // a name are passed over, and a name found twice selects both rows.
    void select_rows(const QStringList& names) {
        auto& items = editor_->list_controller()->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Value* name = row_data(items[i])->find("name");
            if (name && names.contains(QString::fromStdString(std::string(name->str()))))
                editor_->list_controller()->set_row_selected(int(i), true);
        }
    }
    // Runs the plug-in's function as the menu does and waits for its task's
    // summary pop-up (titled title); returns its text.
    QString run_and_wait(const std::string& plugin, const std::string& function, const QString& title) {
        // Problems come back as text instead of failing here, so the caller's QCOMPARE shows them
        // next to the summary it expected.
        python::PyRef fn;
        for (const PluginFunction& f : manager_->get_functions(plugin))
            if (f.name == function) fn = f.callable;
        if (!fn) return "no such function";
        std::optional<std::string> failure = editor_->run_plugin_function(function, fn);
        if (failure) return QString::fromStdString("failed: " + *failure);
        QElapsedTimer clock;
        clock.start();
        // Gives up after 15 seconds. A pop-up with a different title is left alone, which leaves
        // "Matches found" to the timer from when_open().
        while (clock.elapsed() < 15000) {
            Popup* p = Popup::top_popup(&window_);
            if (p && (p->title() == title || p->title() == "Error")) {
                // The text is copied before dismiss(), after which the pop-up should no longer be
                // used.
                QString text = p->findChild<QLabel*>("popup_message")->text();
                if (p->title() == "Error") text.prepend("Error: ");
                p->dismiss();
                return text;
            }
            // Runs the event loop while waiting, so that timers and window events are handled in
            // the meantime.
            QTest::qWait(20);
        }
        return "no summary";
    }
    // name:value of a key for every channel of the tree, "-" when absent.
    QString field_list(const char* key) {
        QStringList out;
        // A std::function, because the lambda calls itself by name for the nested groups.
        std::function<void(const Value&)> walk = [&](const Value& level) {
            const Map* m = level.map();
            if (!m) return;
            for (const Entry& e : *m) {
                // The list under "_channels" holds the channels of this level; each other entry is
                // followed as a possible group, and one that is not a map ends at once. The output
                // thus keeps the document's order, e.g. "Good:-, Bad:False".
                if (e.key() == "_channels" && e.value.list()) {
                    for (const Value& ch : *e.value.list()) {
                        // Each channel must be a map with a text name, as neither is checked here.
                        const Value* v = ch.map()->find(key);
                        // A value that is not a bool is read as text, which suits the two keys
                        // asked for below.
                        const QString shown = !v             ? "-"
                                              : v->is_bool() ? (v->as_bool() ? "True" : "False")
                                                             : QString::fromStdString(std::string(v->str()));
                        out.append(QString::fromStdString(std::string(ch.map()->get("name").str())) + ":" + shown);
                    }
                } else {
                    walk(e.value);
                }
            }
        };
        walk(Value(editor_->data()));
        return out.join(", ");
    }
    QString marks() { return field_list("stream_ok"); }
    QString tvg_ids() { return field_list("tvg-id"); }
    // Looks every 10 ms for a pop-up with this title on top and calls act on it once. Set it up
    // before the call that opens the pop-up, and keep what act refers to alive until then. If the
    // pop-up never comes, the timer goes on until the test object is destroyed.
    void when_open(const QString& title, std::function<void(Popup*)> act) {
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [this, timer, title, act] {
            Popup* p = Popup::top_popup(&window_);
            if (!p || p->title() != title) return;
            // Stopped before act runs, since act may let events through and the timer would fire
            // again on the same pop-up. deleteLater() is used because the timer is still inside
            // its own signal.
            timer->stop();
            timer->deleteLater();
            act(p);
        });
        timer->start();
    }

    // The folder and the files written to it are removed when the test object is destroyed.
    QTemporaryDir work_;
    QWidget window_;
    QString base_;
    // Members are destroyed in reverse order, so the editor goes before the manager, the config
    // and the window that were passed to its creation, and the manager before the config.
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<PluginManager> manager_;
    std::unique_ptr<EditorMainWindow> editor_;
    // A PyRef: pybind11's types are hidden, and a field of one would need this class hidden too.
    python::PyRef scope_;
};

// Creates the application object before the test object, which matters because window_ is a widget
// and cannot be built without it. The .moc include below is needed because the Q_OBJECT class is
// declared in a source file.
QTEST_MAIN(TestShippedPlugins)
#include "test_shipped_plugins.moc"
