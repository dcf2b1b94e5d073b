// SPDX-License-Identifier: GPL-3.0-or-later
// The channel dialog offscreen: what it hands over on accept, what it
// refuses, its keys and its two shapes; and its logo preview against a small
// HTTP server on 127.0.0.1 run by the test.
#include "app/ui/common/popup.h"
#include "app/ui/editor/add_channel_dialog.h"
#include "tests/sources/test_server.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace vestrel;

namespace {

// Encodes a square of one colour as PNG, in memory, so the tests need no picture files. PNG loses
// nothing, so a pixel read back after decoding compares equal to the colour passed in.
QByteArray png(const QColor& colour, int side = 8) {
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// Answers GET requests by path. Each route: status line, extra headers, body,
// a delay before answering, and whether to send Content-Length.
class LogoServer : public QObject {
public:
    // Fields left out of a braced route keep these defaults: an immediate "200 OK" that announces
    // its length. With length false the client gets no Content-Length and learns the end of the
    // body only from the connection closing.
    struct Route {
        QByteArray status = "200 OK";
        QByteArray headers;
        QByteArray body;
        int delay_ms = 0;
        bool length = true;
    };

    // One newConnection signal can stand for several waiting sockets, hence the loop. No port is
    // given to listen(), so the system picks a free one, and url() reads it back from the running
    // server.
    LogoServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { on_data(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    QHash<QByteArray, Route> routes;
    // Goes up once an answer has been handed to the socket, while requested grows as soon as a
    // request has been read. For a route with a delay the two therefore differ for that long, and
    // a client that leaves early is never counted here.
    int answered = 0;
    QList<QByteArray> requested;

private:
    // A request may arrive in pieces, so the bytes are gathered per socket until the blank line
    // that ends the headers. The path is the second word of the request line: "GET /red.png
    // HTTP/1.1" gives "/red.png". It is copied out before the remove() below, which destroys the
    // entry that buf refers to.
    void on_data(QTcpSocket* s) {
        QByteArray& buf = pending_[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n")) return;
        const QByteArray path = buf.split(' ').value(1);
        pending_.remove(s);
        requested.append(path);
        const Route r = routes.value(path, Route{"404 Not Found", {}, "no", 0, true});
        // The client may drop the connection during the delay, and the socket then deletes itself.
        // The QPointer turns null in that case, where a plain pointer captured by the timer would
        // dangle.
        QPointer<QTcpSocket> sock(s);
        QTimer::singleShot(r.delay_ms, this, [this, sock, r] {
            if (!sock) return;
            // Extra headers are pasted in as they are, so each one in a route must end with "\r\n"
            // itself. The blank line that closes the head is added on writing.
            QByteArray head = "HTTP/1.1 " + r.status + "\r\nConnection: close\r\n" + r.headers;
            if (r.length) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
            sock->write(head + "\r\n");
            sock->write(r.body);
            // Closes only after the bytes still waiting have been sent, so a large body is not cut
            // short. This close also marks the end of a body without Content-Length.
            sock->disconnectFromHost();
            ++answered;
        });
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

// One pixel is enough because every test picture is a single colour. With no picture the result is
// an invalid QColor, which equals none of the expected colours.
QColor shown(const AddChannelDialog& d) {
    return d.logo_preview->has_image() ? d.logo_preview->image().pixelColor(0, 0) : QColor();
}

MapRef record(std::initializer_list<std::pair<const char*, Value>> fields) {
    MapRef m = Map::make();
    for (const auto& [k, v] : fields) m->set(k, v);
    return m;
}

// Records what the dialog's accept callback received: how often it ran, the new record, and the
// record being edited, or null for a new channel. The callback holds a bare pointer to it, so a
// Saved must outlive every accept.
struct Saved {
    int calls = 0;
    MapRef made, edited;
};

}  // namespace

// One window and one logo server serve all the tests, while each test opens its own dialog on that
// window. A test that changes the window must put it back, since the next one starts from the same
// state.
class TestChannelDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window_;
    // Its counters and request list run on through all the tests, so a test notes their values
    // first and looks only at what was added.
    std::unique_ptr<LogoServer> server_;

    // A null record opens the form for a new channel; a null saved ignores what is accepted, which
    // suits the preview tests. Events are processed once so that layout and focus are settled on
    // return. A closed dialog is deleted, so a test that closes one keeps the result in a
    // QPointer.
    AddChannelDialog* open(const MapRef& rec, Saved* saved) {
        auto* d = new AddChannelDialog(rec, false, [saved](const MapRef& made, const MapRef& edited) {
            if (!saved) return;
            ++saved->calls;
            saved->made = made;
            saved->edited = edited;
        });
        d->open(window_.get());
        QApplication::processEvents();
        return d;
    }
    // Looks a field up by its record key, such as "tvg-id", not by the label the user sees.
    static QLineEdit* field(AddChannelDialog* d, const char* name) {
        return d->field_edits.value(QString::fromLatin1(name));
    }

private slots:
    void initTestCase() {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        window_ = std::make_unique<QWidget>();
        window_->resize(1600, 800);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        set_main_window(window_.get());
        server_ = std::make_unique<LogoServer>();
        server_->routes["/red.png"] = {"200 OK", "Content-Type: image/png\r\n", png(Qt::red)};
        server_->routes["/blue.png"] = {"200 OK", {}, png(Qt::blue)};
        server_->routes["/logos/red.png"] = {"200 OK", {}, png(Qt::red)};
        server_->routes["/slow-green.png"] = {"200 OK", {}, png(Qt::green), 600};
        // The body is a valid picture on purpose: only the status can be the reason for showing
        // nothing.
        server_->routes["/missing.png"] = {"404 Not Found", {}, png(Qt::yellow)};
        // The target is a bare path, so the client has to resolve it against the address it asked
        // for.
        server_->routes["/moved"] = {"302 Found", "Location: /blue.png\r\n", {}};
        // Padding a real picture with kMaxBodyBytes zeros puts it over the cap by the picture's
        // own size. As it would still decode, only the cap can keep it from being shown.
        QByteArray huge = png(Qt::magenta);
        huge.append(QByteArray(int(AddChannelDialog::kMaxBodyBytes), '\0'));  // still decodes as PNG
        server_->routes["/huge.png"] = {"200 OK", {}, huge};
        // The same body without Content-Length: the size cannot be refused from the headers, only
        // noticed while the bytes come in.
        server_->routes["/huge-unsized.png"] = {"200 OK", {}, huge, 0, false};
        server_->routes["/garbage.png"] = {"200 OK", {}, QByteArray(3000, 'x')};
    }
    void cleanupTestCase() { set_main_window(nullptr); }
    // Runs after every test function and every data row, failed ones included, so a dialog left
    // open by an early return does not reach the next test.
    void cleanup() {
        for (Popup* p : Popup::open_popups(window_.get())) p->dismiss();
        QApplication::processEvents();
    }

    void layout_as_specified() {
        Saved saved;
        AddChannelDialog* d = open(nullptr, &saved);
        QCOMPARE(d->title(), QStringLiteral("Add/Edit Channel"));
        // Nine tenths of the 1600 x 800 window each way.
        QCOMPARE(d->panel()->size(), QSize(1440, 720));
        QVERIFY(!d->auto_dismiss());
        QCOMPARE(d->field_edits.size(), 10);
        QCOMPARE(field(d, "tvg-country")->placeholderText(), QStringLiteral("Country code (ISO 3166-1 alpha-2)"));
        auto* label = d->findChild<QLabel*>(QStringLiteral("tvg-id_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("tvg-id:"));
        QCOMPARE(label->width(), 120);
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("tvg-name_glyph"))->text(), QStringLiteral("\u270F\uFE0F"));
        QCOMPARE(field(d, "name")->height(), 40);
        QCOMPARE(d->form_scroll->widget()->height(), 445);
        // An outside press does not close it.
        QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(d->is_open());
        // Wide: form on the left at 0.65, the preview and buttons on the right.
        QVERIFY(d->is_wide());
        QVERIFY(d->right_panel->x() > d->form_scroll->x());
        // An odd number of pixels cannot be halved, so a difference of one is allowed.
        QVERIFY(std::abs(d->ok_button->width() - d->cancel_button->width()) <= 1);  // equal shares
        QCOMPARE(d->ok_button->height(), 80);
        // Narrow: stacked, the form on top with 0.65 of the height.
        window_->resize(600, 800);
        QTRY_VERIFY(!d->is_wide());
        QVERIFY(d->right_panel->y() > d->form_scroll->y());
        QCOMPARE(d->form_scroll->width(), d->right_panel->width());
        // Back to the shared window's usual size, which also shows that the dialog returns to the
        // wide shape.
        window_->resize(1600, 800);
        QTRY_VERIFY(d->is_wide());
    }

    void accept_refuses_blank_name_or_url_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        // Blanks alone count as empty, so these rows fail if the check looks at the untrimmed
        // text.
        QTest::newRow("name, blank url") << "News"
                                         << "   ";
        QTest::newRow("url, blank name") << " "
                                         << "http://s";
        QTest::newRow("both blank") << ""
                                    << "";
    }
    void accept_refuses_blank_name_or_url() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        Saved saved;
        AddChannelDialog* d = open(nullptr, &saved);
        field(d, "name")->setText(name);
        field(d, "url")->setText(url);
        // An optional field, filled to show that a refusal leaves the user's other input in place.
        field(d, "tvg-id")->setText(QStringLiteral("kept"));
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        QVERIFY(d->is_open());
        QCOMPARE(saved.calls, 0);
        QCOMPARE(field(d, "tvg-id")->text(), QStringLiteral("kept"));
    }

    // The new record: ten keys in order, trimmed, empty fields present; the
    // keys typed in with the keyboard, Tab walking the fields, Enter accepting.
    void accept_hands_over_trimmed_fields() {
        Saved saved;
        QPointer<AddChannelDialog> d = open(nullptr, &saved);
        QCOMPARE(QApplication::focusWidget(), field(d, "name"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("  Arte  "));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field(d, "tvg-id"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" arte.fr "));
        // Set directly to skip the fields in between; the leading tab shows that trimming covers
        // more than spaces.
        field(d, "url")->setText(QStringLiteral("\thttp://arte/live "));
        // Focus is still in tvg-id here, so Enter accepts from a field in the middle of the form,
        // not just the last one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(saved.calls, 1);
        QVERIFY(!saved.edited);
        // Deletion happens later, from the event loop, so it is waited for; the callback above had
        // already run when the key press returned.
        QTRY_VERIFY(!d);
        std::vector<std::string> keys;
        for (const Entry& e : *saved.made) keys.push_back(e.key().str());
        QCOMPARE(keys, (std::vector<std::string>{"name", "tvg-id", "tvg-name", "tvg-logo", "tvg-country",
                                                 "tvg-language", "tvg-url", "tvg-rec", "tvg-chno", "url"}));
        QCOMPARE(saved.made->get("name").str(), std::string_view("Arte"));
        QCOMPARE(saved.made->get("tvg-id").str(), std::string_view("arte.fr"));
        QCOMPARE(saved.made->get("url").str(), std::string_view("http://arte/live"));
        // Checking the type as well tells an empty string that is present from a key that is
        // missing.
        QVERIFY(saved.made->get("tvg-rec").is_string() && saved.made->get("tvg-rec").str().empty());
    }

    void edit_shows_the_record_and_hands_it_back() {
        Saved saved;
        // group-title and x-extra have no field in the form, and tvg-chno is a number, not text.
        MapRef rec = record({{"name", "One"},
                             {"url", "u"},
                             {"tvg-chno", Value::number("7")},
                             {"group-title", "G"},
                             {"x-extra", "hidden"}});
        AddChannelDialog* d = open(rec, &saved);
        QCOMPARE(field(d, "name")->text(), QStringLiteral("One"));
        QCOMPARE(field(d, "tvg-chno")->text(), QStringLiteral("7"));  // a number shows as its JSON text
        QCOMPARE(field(d, "tvg-logo")->text(), QString());
        QCOMPARE(d->downloads_started(), 0);  // no logo, no download
        field(d, "tvg-country")->setText(QStringLiteral("fr"));
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        QCOMPARE(saved.calls, 1);
        // Compares pointers: the callback must get the very record that was opened, not a copy.
        // The new record holds just the ten form keys, so anything else has to be taken from this
        // one.
        QCOMPARE(saved.edited.get(), rec.get());
        QCOMPARE(saved.made->size(), std::size_t(10));
        QVERIFY(!saved.made->contains("x-extra"));
        QCOMPARE(saved.made->get("tvg-chno").str(), std::string_view("7"));
        QCOMPARE(rec->get("tvg-country"), Value());  // the dialog never writes into the record
    }

    // A record that exists but has no fields is treated like a null one: edited comes back null.
    void empty_record_counts_as_new() {
        Saved saved;
        AddChannelDialog* d = open(Map::make(), &saved);
        field(d, "name")->setText(QStringLiteral("n"));
        field(d, "url")->setText(QStringLiteral("u"));
        d->_on_accept();
        QCOMPARE(saved.calls, 1);
        QVERIFY(!saved.edited);
    }

    void cancel_and_escape_close_without_saving() {
        Saved saved;
        QPointer<AddChannelDialog> d = open(nullptr, &saved);
        // Both required fields are filled, so an accept would succeed, and zero calls at the end
        // really means that nothing was accepted.
        field(d, "name")->setText(QStringLiteral("n"));
        field(d, "url")->setText(QStringLiteral("u"));
        QTest::mouseClick(d->cancel_button, Qt::LeftButton);
        QTRY_VERIFY(!d);
        d = open(nullptr, &saved);
        field(d, "name")->setText(QStringLiteral("n"));
        field(d, "url")->setText(QStringLiteral("u"));
        QTest::keyClick(field(d, "url"), Qt::Key_Escape);
        QTRY_VERIFY(!d);
        QCOMPARE(saved.calls, 0);
    }

    // --- the preview ---

    void preview_answers_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QColor>("expected");  // invalid: nothing shown
        QTest::newRow("200 PNG") << "/red.png" << QColor(Qt::red);
        QTest::newRow("redirect followed") << "/moved" << QColor(Qt::blue);
        QTest::newRow("404 with a picture") << "/missing.png" << QColor();
        QTest::newRow("body over the cap, announced") << "/huge.png" << QColor();
        QTest::newRow("body over the cap, unannounced") << "/huge-unsized.png" << QColor();
        QTest::newRow("body that is no picture") << "/garbage.png" << QColor();
    }
    void preview_answers() {
        QFETCH(QString, path);
        QFETCH(QColor, expected);
        // Read before the dialog opens, because opening it with a logo already starts the
        // download.
        const int answered = server_->answered;
        AddChannelDialog* d =
            open(record({{"name", "n"}, {"tvg-logo", Value(server_->url(path).toStdString())}}), nullptr);
        QCOMPARE(d->downloads_started(), 1);  // a record with a logo: one download at once
        if (expected.isValid()) {
            QTRY_COMPARE(shown(*d), expected);
            // For "/moved" this is the address in the field, not the "/blue.png" it was redirected
            // to.
            QCOMPARE(d->preview_address(), server_->url(path));
        } else {
            // A picture that never appears cannot be waited for. The test waits for the server's
            // answer instead, then allows time for a wrong picture to show up.
            QTRY_VERIFY(server_->answered > answered);
            QTest::qWait(300);  // time to decode what came, if anything did
            QVERIFY(!d->logo_preview->has_image());
        }
    }

    // Only the address in the field now: a slow answer for an address typed
    // over, or for one cleared, is dropped; a failing address shows nothing.
    void preview_shows_only_the_current_address() {
        AddChannelDialog* d = open(nullptr, nullptr);
        QLineEdit* logo = field(d, "tvg-logo");
        logo->setText(server_->url("/red.png"));
        QTRY_COMPARE(shown(*d), QColor(Qt::red));
        logo->setText(server_->url("/slow-green.png"));
        logo->setText(server_->url("/blue.png"));
        QTRY_COMPARE(shown(*d), QColor(Qt::blue));
        QTest::qWait(900);  // the green answer has come and gone by now
        QCOMPARE(shown(*d), QColor(Qt::blue));

        logo->setText(server_->url("/slow-green.png"));
        logo->clear();
        QVERIFY(!d->logo_preview->has_image());  // cleared at once
        QTest::qWait(900);
        QVERIFY(!d->logo_preview->has_image());

        // A failing answer clears the picture of the address before it, and
        // so does what is no web address: neither passes for the new one.
        for (const QString& failing :
             {server_->url("/missing.png"), server_->url("/garbage.png"), QStringLiteral("ftp://127.0.0.1/red.png")}) {
            // Every round starts from a visible picture; without it the check for an empty preview
            // would pass before the failing address had done anything.
            logo->setText(server_->url("/red.png"));
            QTRY_COMPARE(shown(*d), QColor(Qt::red));
            logo->setText(failing);
            QTRY_VERIFY2(!d->logo_preview->has_image(), qPrintable(failing));
            QVERIFY(d->preview_address().isEmpty());
        }
    }

    // Typing an address key by key is one download, started once the typing
    // pauses, not one per key (each would be fetched and decoded).
    void preview_waits_for_typing_to_pause() {
        AddChannelDialog* d = open(nullptr, nullptr);
        QLineEdit* logo = field(d, "tvg-logo");
        logo->setText(server_->url(""));
        // Puts the cursor at the end with nothing selected, so the typed keys extend the server's
        // address.
        logo->end(false);
        const int requested = server_->requested.size();
        const int before = d->downloads_started();
        const QString typed = QStringLiteral("/logos/red.png");
        QCOMPARE(typed.size(), 14);
        // Events run during the 60 ms gaps, so a pause timer could fire between keys. The check
        // below therefore needs kTypingPauseMs to stay above 60; the 14 keys take about 840 ms
        // together.
        QTest::keyClicks(logo, typed, Qt::NoModifier, 60);  // a quick typist: 60 ms a key
        QCOMPARE(d->downloads_started(), before);
        QTRY_COMPARE(shown(*d), QColor(Qt::red));
        // Time for a second, unwanted download to start before the count is taken.
        QTest::qWait(AddChannelDialog::kTypingPauseMs * 2);
        QCOMPARE(d->downloads_started(), before + 1);
        // Only the requests made since typing began. A fetch for a half-typed address would show
        // up here as an extra entry such as "/logos/r".
        QCOMPARE(server_->requested.mid(requested), QList<QByteArray>{"/logos/red.png"});
        QCOMPARE(d->preview_address(), server_->url(typed));
    }

    // A server that sends a byte every 2 s never lets the silence time-out
    // run out; the overall deadline ends the download all the same.
    void preview_download_has_a_deadline() {
        // At one byte every 2 s the 1000 bytes would take over half an hour, so within this test
        // the download cannot end by completing.
        test::TestServer drip([](const test::Request&) {
            test::Response r = test::Response::ok(QByteArray(1000, 'x'), "image/png");
            r.chunk_bytes = 1;
            r.pause_ms = 2000;
            return r;
        });
        QVERIFY(drip.listening());
        AddChannelDialog* d = open(nullptr, nullptr);
        // Shortened so the test takes seconds; set before the address, so that it applies to the
        // slow download.
        d->set_download_deadline_ms(4000);
        QLineEdit* logo = field(d, "tvg-logo");
        logo->setText(server_->url("/red.png"));
        QTRY_COMPARE(shown(*d), QColor(Qt::red));
        // Created once red is on show, so the one change counted is the slow download being given
        // up.
        QSignalSpy changed(d, &AddChannelDialog::preview_changed);
        QElapsedTimer clock;
        clock.start();
        logo->setText(drip.url("/logo.png"));
        // Waits longer than the 7 s allowed below, so a late ending is reported with the time it
        // took.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 9000);
        // The deadline is a coarse timer: it may end up to 5 % early.
        QVERIFY2(clock.elapsed() >= 3800 && clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!d->logo_preview->has_image());
        // A single request: the download is not tried again after the deadline.
        QCOMPARE(drip.requests(), 1);
    }

    void preview_ignores_what_is_no_web_address() {
        AddChannelDialog* d = open(nullptr, nullptr);
        // A local file, text without a scheme, a scheme other than HTTP, and blanks. The count
        // belongs to the dialog and adds up, so zero after each one clears those before it too.
        for (const char* address : {"file:///etc/hostname", "not a url", "ftp://127.0.0.1/x.png", "   "}) {
            field(d, "tvg-logo")->setText(QString::fromLatin1(address));
            QCOMPARE(d->downloads_started(), 0);
        }
    }
};

// Supplies main(), which creates the application object and runs the private slots in the order
// they are declared.
QTEST_MAIN(TestChannelDialog)
#include "test_channel_dialog.moc"
