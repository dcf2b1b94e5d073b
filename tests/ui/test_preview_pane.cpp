// SPDX-License-Identifier: GPL-3.0-or-later
// Playing a channel: the preview pane against streams ffmpeg makes here and a
// server on 127.0.0.1, a dead address, and the editor's play actions with
// the mark they leave on the channel.
#include <QAudioOutput>
#include <QDir>
#include <QMediaPlayer>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QToolTip>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include "app/document/json_reader.h"
#include "app/settings/config_manager.h"
#include "app/ui/editor/preview_pane.h"
#include "tests/sources/test_server.h"
#include "tests/ui/editor_test_support.h"

using namespace vestrel;
using namespace vestrel::test;

namespace {

// Each use is in a QTRY wait, which returns as soon as its condition holds, so a large limit costs
// time only when a stream never reports.
constexpr int kPlayWaitMs = 30000;

// A port with nobody behind it: taken from the system, then given back.
quint16 dead_port() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

}  // namespace

// The slots share the generated streams in dir_ and the server that hands them out, both set up
// once in initTestCase(). Panes and editors are local to each slot, so no playback or mark carries
// over. Qt Test runs a slot ending in _data first, then the slot of the same name once per row.
class TestPreviewPane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pane_plays_a_local_stream_data();
    void pane_plays_a_local_stream();
    void pane_reports_a_failing_address_data();
    void pane_reports_a_failing_address();
    void editor_plays_marks_and_keeps_the_mark();
    void pane_closes_with_the_level();
    void context_menu_plays_in_the_player();

private:
    // Needs initTestCase() to have run, because server_ is null until then. Qt Test calls the
    // _data slots after it, so they may build addresses with this too.
    QString url(const char* path) const { return server_->url(path); }
    QTemporaryDir dir_;
    std::unique_ptr<TestServer> server_;
};

// A failed check here makes Qt Test skip the other slots, so a machine without ffmpeg gives one
// clear failure instead of a series of timeouts.
void TestPreviewPane::initTestCase() {
    QVERIFY(dir_.isValid());
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg makes the test streams");
    // Four seconds of a test picture with a tone, as HLS (1 s pieces) and as
    // one MPEG-TS file.
    const QStringList input{"-hide_banner", "-loglevel", "error", "-y",
                            "-f",           "lavfi",     "-i",    "testsrc=size=320x240:rate=25",
                            "-f",           "lavfi",     "-i",    "sine=frequency=440:sample_rate=48000",
                            "-t",           "4",         "-c:v",  "libx264",
                            "-preset",      "ultrafast", "-g",    "25",
                            "-pix_fmt",     "yuv420p",   "-c:a",  "aac"};
    // A list size of 0 keeps every piece in the playlist, and the vod type marks it as complete,
    // so a player sees a finite stream.
    struct Out {
        QStringList args;
    } outs[] = {
        {{"-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_playlist_type", "vod",
          dir_.filePath("live.m3u8")}},
        {{"-f", "mpegts", dir_.filePath("stream.ts")}},
    };
    for (const Out& o : outs) {
        QProcess p;
        // ffmpeg applies output options to the file name that follows them, so the shared encoding
        // options go before each output's own arguments, which end with the file.
        p.start(ffmpeg, input + o.args);
        // False on a timeout and also when ffmpeg could not start. The exit code means something
        // only after this.
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }
    const QString root = dir_.path();
    // The root path is captured by value, and the file is read anew for each request. The leading
    // slash is dropped, so /live.m3u8 opens live.m3u8, and the pieces ffmpeg wrote beside the
    // playlist are served the same way.
    server_ = std::make_unique<TestServer>([root](const Request& r) {
        const QString name = r.path().mid(1);
        QFile f(QDir(root).filePath(name));
        // A name with a slash is refused before the file is opened, which keeps the answers to
        // files directly in the directory. A file that does not open gives the same 404, which the
        // /missing.ts row counts on.
        if (name.contains(QLatin1Char('/')) || !f.open(QIODevice::ReadOnly)) return Response::error(404, "Not Found");
        return Response::ok(f.readAll(),
                            name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t");
    });
    QVERIFY(server_->listening());
}

void TestPreviewPane::pane_plays_a_local_stream_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("hls") << QStringLiteral("/live.m3u8");
    QTest::newRow("mpeg-ts") << QStringLiteral("/stream.ts");
}

void TestPreviewPane::pane_plays_a_local_stream() {
    QFETCH(QString, path);
    QWidget host;
    host.resize(900, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    PreviewPane pane(&host);
    QVERIFY(!pane.isVisible());
    QCOMPARE(pane.player()->playbackState(), QMediaPlayer::StoppedState);  // nothing plays by itself

    // Attached before play(), so a report that comes at once is not lost.
    QSignalSpy states(&pane, &PreviewPane::stream_state);
    int frames = 0;
    connect(pane.video()->videoSink(), &QVideoSink::videoFrameChanged, &pane, [&](const QVideoFrame& f) {
        if (f.isValid()) ++frames;
    });
    pane.play(QStringLiteral("Test picture"), QUrl(url(path.toUtf8().constData())));
    QVERIFY(pane.isVisible());
    // Either outcome ends this wait. The checks below tell success from failure and print the
    // pane's status text if it failed.
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), kPlayWaitMs);
    QCOMPARE(states.count(), 1);
    QVERIFY2(states.at(0).at(0).toBool(), qPrintable(pane.status_text()));
    QCOMPARE(pane.player()->playbackState(), QMediaPlayer::PlayingState);
    // Checked without a further wait: by the time success is reported, playback must already have
    // advanced past 0.
    QVERIFY(pane.player()->position() > 0);
    QVERIFY2(pane.status_text().startsWith(QLatin1String("Playing")), qPrintable(pane.status_text()));
    QVERIFY(pane.player()->hasVideo());
    QTRY_VERIFY_WITH_TIMEOUT(frames > 0, 5000);  // pictures reach the widget's sink
    // Inside the host's corner, not a window of its own.
    QVERIFY(!pane.isWindow());
    // A child's geometry() is in its parent's coordinates, the same ones host.rect() uses.
    QVERIFY(host.rect().contains(pane.geometry()));

    auto* volume = pane.findChild<QSlider*>(QStringLiteral("preview_volume"));
    QVERIFY(volume);
    // The slider counts in percent and the audio output from 0 to 1, so 25 must arrive as 0.25.
    volume->setValue(25);
    QCOMPARE(pane.audio()->volume(), 0.25f);

    pane.findChild<QPushButton*>(QStringLiteral("preview_stop"))->click();
    QTRY_COMPARE(pane.player()->playbackState(), QMediaPlayer::StoppedState);
    QCOMPARE(states.count(), 1);  // told once per play
}

void TestPreviewPane::pane_reports_a_failing_address_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");  // what the address itself said, after the backend's words
    // The two rows fail at different depths: here no connection is made at all, while the next row
    // gets a proper HTTP answer that carries an error status.
    QTest::newRow("nobody listens") << QStringLiteral("http://127.0.0.1:%1/live.m3u8").arg(dead_port())
                                    << QStringLiteral("Connection refused");
    QTest::newRow("not found") << url("/missing.ts") << QStringLiteral("HTTP 404 Not Found");
}

void TestPreviewPane::pane_reports_a_failing_address() {
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QWidget host;
    host.resize(900, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    PreviewPane pane(&host);
    QSignalSpy states(&pane, &PreviewPane::stream_state);
    pane.play(QStringLiteral("Dead"), QUrl(address));
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), kPlayWaitMs);
    QCOMPARE(states.at(0).at(0).toBool(), false);
    // The backend's own words, in the pane; no window of its own.
    QVERIFY(pane.player()->error() != QMediaPlayer::NoError);
    QVERIFY(!pane.player()->errorString().isEmpty());
    // Retried instead of compared once, so the address line may be added after the failure was
    // reported. For the 404 row the text ends in "The address: HTTP 404 Not Found".
    QTRY_COMPARE(pane.status_text(), pane.player()->errorString() + QStringLiteral("\nThe address: ") + reason);
    QVERIFY(pane.isVisible());
    // Qt lists hidden top-level widgets here too, so only visible ones count as extra windows.
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible() || w == &host);
}

// Follows the marks from the play that sets them through undo, saving, painting and tooltips. Each
// stage uses the state left by the one before, so the order matters.
void TestPreviewPane::editor_plays_marks_and_keeps_the_mark() {
    const QByteArray m3u =
        "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Dead\nhttp://127.0.0.1:" + QByteArray::number(dead_port()) +
        "/x.ts\n#EXTINF:-1 group-title=\"News\",Live\n" + url("/stream.ts").toUtf8() + "\n";
    const QString path = write_file(dir_, "marks.m3u", m3u);
    auto w = open_editor(path);
    QVERIFY(w);
    EditorCustomQListItems& list = *w->list_controller();
    list.open_group(list.items[0].data());  // the News group
    FrameScheduler::instance().run_until_idle(2.0);
    QCOMPARE(list.current_path, std::vector<std::string>{"News"});
    auto* actions = w->findChild<PlayActions*>();
    QVERIFY(actions);

    // Each channel by the key on its row; the outcome lands on its record.
    const struct {
        // Row 0 of the opened group is neither channel: Dead is at row 1 and Live at row 2, and
        // the later checks use the same indexes.
        int row;
        bool ok;
    } plays[] = {{1, false}, {2, true}};
    for (const auto& p : plays) {
        w->list_view()->setFocus();
        w->list_view()->set_current_row(p.row);
        // Taken before the key press, because the mark's edit rebuilds the list while the outcome
        // is still to be looked up on this record.
        const MapRef record = list.items[std::size_t(p.row)].tree_record;
        QTest::keyClick(w->list_view(), Qt::Key_Return, Qt::ControlModifier);
        PreviewPane* pane = actions->pane();
        QVERIFY(pane && pane->isVisible());
        // The field is absent until the play has an outcome, so its mere presence ends the wait,
        // and its value is compared afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(record->find("stream_ok"), kPlayWaitMs);
        QVERIFY2(record->find("stream_ok")->as_bool() == p.ok, qPrintable(pane->status_text()));
        if (!p.ok) QVERIFY(pane->status_text().startsWith(pane->player()->errorString()));
        FrameScheduler::instance().run_until_idle(2.0);
    }
    QVERIFY(w->document()->is_modified());
    // Undoes only the latest mark, the one on Live. The redo below brings it back, since the saves
    // and the painted rows need both marks.
    QVERIFY(w->document()->undo());  // a mark is an edit like any other
    QVERIFY(!list.items[2].tree_record->find("stream_ok"));
    QVERIFY(w->document()->redo());
    actions->pane()->close_pane();

    // The JSON project keeps the marks; an M3U save does not write them.
    QVERIFY(w->on_file_selected(dir_.filePath("marks.json"), "*.json"));
    const QByteArray saved_json = read_all(dir_.filePath("marks.json"));
    // The search includes the single space after the colon, so it depends on the JSON writer's
    // spacing as well as on the values.
    QVERIFY2(saved_json.contains("\"stream_ok\": false") && saved_json.contains("\"stream_ok\": true"),
             saved_json.constData());
    QVERIFY(w->on_file_selected(dir_.filePath("marks_out.m3u"), "*.m3u"));
    const QByteArray saved_m3u = read_all(dir_.filePath("marks_out.m3u"));
    QVERIFY(saved_m3u.contains("Live"));
    QVERIFY2(!saved_m3u.contains("stream_ok"), saved_m3u.constData());

    // The row paints a mark where its tooltip says what was found.
    const RowGeometry g = w->list_view()->row_geometry(2);
    QVERIFY(!g.stream_mark.isEmpty() && g.icon.contains(g.stream_mark));
    QVERIFY(on_stream_mark(g, g.stream_mark.center()));
    QVERIFY(!on_stream_mark(g, g.label.center()));
    QCOMPARE(hit_test(g, g.stream_mark.center()), RowRegion::Body);  // a press there is a press on the row
    QCOMPARE(stream_state(*list.items[2].data()), StreamState::Ok);
    QCOMPARE(stream_state(*list.items[1].data()), StreamState::Failed);
    QImage shot(w->list_view()->viewport()->size(), QImage::Format_ARGB32);
    w->list_view()->viewport()->render(&shot);
    const QColor dot = shot.pixelColor(g.stream_mark.center());
    // Loose limits on the red and green parts accept any clear green, so a slightly different
    // shade does not break the test.
    QVERIFY2(dot.green() > 150 && dot.red() < 100, qPrintable(dot.name()));
    const QColor red = shot.pixelColor(w->list_view()->row_geometry(1).stream_mark.center());
    QVERIFY2(red.red() > 150 && red.green() < 100, qPrintable(red.name()));
    // Its tooltip, from the same rectangle; the rest of the row keeps the name's.
    QWidget* viewport = w->list_view()->viewport();
    const struct {
        QPoint at;
        QString text;
    } tips[] = {
        {g.stream_mark.center(), QStringLiteral("The stream played at its last play or check.")},
        {w->list_view()->row_geometry(1).stream_mark.center(),
         QStringLiteral("The stream failed at its last play or check.")},
        {g.label.center(), QStringLiteral("Live")},
    };
    for (const auto& t : tips) {
        // Sent straight to the viewport, so there is no hover delay. The event needs the point in
        // both viewport and screen coordinates.
        QHelpEvent help(QEvent::ToolTip, t.at, viewport->mapToGlobal(t.at));
        QApplication::sendEvent(viewport, &help);
        // Retried because the previous tip can stay up for a moment after hideText().
        QTRY_COMPARE(QToolTip::text(), t.text);
        QToolTip::hideText();
    }
}

void TestPreviewPane::pane_closes_with_the_level() {
    const QByteArray m3u = "#EXTM3U\n#EXTINF:-1 group-title=\"G\",Live\n" + url("/live.m3u8").toUtf8() + "\n";
    auto w = open_editor(write_file(dir_, "level.m3u", m3u));
    QVERIFY(w);
    EditorCustomQListItems& list = *w->list_controller();
    list.open_group(list.items[0].data());
    FrameScheduler::instance().run_until_idle(2.0);
    auto* actions = w->findChild<PlayActions*>();
    w->list_view()->set_current_row(1);
    // Compares pointers: the target must be the very record in the tree, since the mark is later
    // looked for on it.
    QCOMPARE(actions->target_channel().get(), list.items[1].tree_record.get());
    actions->play(actions->target_channel());
    QVERIFY(actions->pane()->isVisible());
    // Over the list's corner: the toolbar and the path bar stay free.
    const QWidget* viewport = w->list_view()->viewport();
    // The viewport's corner is mapped into the window's coordinates before the pane's geometry is
    // compared with it.
    QVERIFY(QRect(viewport->mapTo(w.get(), QPoint(0, 0)), viewport->size()).contains(actions->pane()->geometry()));
    // A rebuild of the same level (the mark's edit) keeps it.
    QTRY_VERIFY_WITH_TIMEOUT(list.items[1].tree_record->find("stream_ok"), kPlayWaitMs);
    QVERIFY(actions->pane()->isVisible());
    // Leaving the group must hide the pane and stop the player before go_back() returns, so
    // neither check waits.
    list.go_back();
    QVERIFY(!actions->pane()->isVisible());
    QCOMPARE(actions->pane()->player()->playbackState(), QMediaPlayer::StoppedState);
}

void TestPreviewPane::context_menu_plays_in_the_player() {
    // A fake player that writes down its arguments, set as the command.
    const QString log = dir_.filePath("player.log");
    // The script writes to a .part file and renames it at the end, so the log exists under its
    // final name only once it is complete. The wait for the file below relies on that.
    const QString player = write_file(dir_, "fake player",
                                      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.toUtf8() +
                                          ".part'\nmv '" + log.toUtf8() + ".part' '" + log.toUtf8() + "'\n");
    QFile(player).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ConfigManager config(dir_.filePath("config.cfg").toStdString());
    // The script's name has a space in it, so the path is quoted. The command must split into that
    // path and --fs.
    config.set(ConfigKey::player_command, ("\"" + player + "\" --fs").toStdString());
    // The space in the address shows whether it reaches the player as one argument: the log has
    // one line per argument, so a split address would give three lines.
    const QByteArray m3u =
        "#EXTM3U\n#EXTINF:-1,Live one\n#EXTVLCOPT:http-user-agent=Tester 1\n"
        "http://127.0.0.1:9/a b/live.m3u8\n";
    EditorMainWindow w(write_file(dir_, "menu.m3u", m3u).toStdString(), false, &config, nullptr);
    w.resize(1200, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    FrameScheduler::instance().run_until_idle(2.0);

    // The row's context menu: pick "Play in player" once it is up.
    QStringList offered;
    // Armed before the signal is emitted, because the emit returns only when the menu has closed.
    // The timer fires while the menu is up, and close() lets the test go on.
    QTimer::singleShot(200, &w, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu up, offered stays empty and the comparison below fails.
        if (!menu) return;
        for (QAction* a : menu->actions()) offered << a->text();
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String("Play in player")) a->trigger();
        menu->close();
    });
    // The channel has no group, so it is itself row 0 at the top level.
    const QPoint on_row = w.list_view()->row_geometry(0).label.center();
    emit w.list_view()->customContextMenuRequested(on_row);
    QCOMPARE(offered, (QStringList{"Play", "Play in player"}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
    QCOMPARE(QString::fromUtf8(read_all(log)), QStringLiteral("--fs\nhttp://127.0.0.1:9/a b/live.m3u8\n"));
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestPreviewPane)
#include "test_preview_pane.moc"
