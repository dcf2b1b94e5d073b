// SPDX-License-Identifier: GPL-3.0-or-later
// Remote images against a small local HTTP server: the picture arrives,
// failures leave the widget empty, and only the address set last is shown.
#include "app/ui/common/image_widget.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace vestrel;

namespace {

// Encodes a 4 x 4 picture of one colour as PNG in memory. The plain fill means the tests can
// sample any pixel, such as (1, 1), and compare it with the colour.
QByteArray png_of(QColor colour) {
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// Answers GET /red, /blue (after 300 ms), /broken (not an image), /missing (404),
// /huge (a body larger than the cap).
class TinyServer : public QTcpServer {
public:
    TinyServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                // The socket is also the context object, so the handler goes away together with
                // the socket it captured.
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one. url() reads it back through
        // serverPort(), which is why listening has to start before an address is built.
        listen(QHostAddress::LocalHost);
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(path); }

private:
    void answer(QTcpSocket* s) {
        const QByteArray request = s->readAll();
        // "GET /red HTTP/1.1" splits into "GET", "/red" and the rest. A request with no second
        // word gives an empty path, which ends in the 404 branch.
        const QByteArray path = request.split(' ').value(1);
        auto send = [s](const QByteArray& status, const QByteArray& body) {
            s->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            // Closes only after the pending bytes are written, so the answer is not cut short.
            s->disconnectFromHost();
        };
        // The blue answer's timer is bound to the socket: if the client drops the request within
        // the 300 ms and the socket is deleted, the answer is not sent. The lambda keeps its own
        // copy of send, as the local one is gone by then.
        if (path == "/red") send("200 OK", png_of(Qt::red));
        else if (path == "/blue") QTimer::singleShot(300, s, [send] { send("200 OK", png_of(Qt::blue)); });
        else if (path == "/broken") send("200 OK", "not a picture");
        else if (path == "/huge") send("200 OK", png_of(Qt::red) + QByteArray(RemoteImage::kMaxBytes, 0));
        else send("404 Not Found", "");
    }
};

}  // namespace

class TestRemoteImage : public QObject {
    Q_OBJECT
private slots:
    void load_data();
    void load();
    void only_the_address_set_last_is_shown();
};

void TestRemoteImage::load_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::newRow("picture") << "red" << true;
    QTest::newRow("not found") << "missing" << false;
    QTest::newRow("body is not a picture") << "broken" << false;
    QTest::newRow("body over the size cap") << "huge" << false;
}

void TestRemoteImage::load() {
    QFETCH(QString, path);
    QFETCH(bool, ok);
    TinyServer server;
    QVERIFY(server.isListening());
    RemoteImage image;
    QSignalSpy loaded(&image, &RemoteImage::loaded);
    image.set_url(server.url(path.toLatin1().constData()));
    // Server and widget share this thread's event loop, so no answer can arrive before the wait
    // below runs it.
    QVERIFY(image.is_loading());
    QVERIFY(loaded.wait(5000));
    // The signal is expected for failures too, with false as its argument; has_image() must agree
    // with it.
    QCOMPARE(loaded.first().at(0).toBool(), ok);
    QCOMPARE(image.has_image(), ok);
    if (ok) QCOMPARE(image.image().pixelColor(1, 1), QColor(Qt::red));
}

void TestRemoteImage::only_the_address_set_last_is_shown() {
    TinyServer server;
    RemoteImage image;
    QSignalSpy loaded(&image, &RemoteImage::loaded);
    image.set_url(server.url("blue"));  // slow answer
    image.set_url(server.url("red"));   // replaces it at once
    QVERIFY(loaded.wait(5000));
    QCOMPARE(image.image().pixelColor(1, 1), QColor(Qt::red));
    QTest::qWait(500);  // the slow answer would have come by now
    // A count of one shows that the replaced request did not report at all, not even as a failure.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(image.image().pixelColor(1, 1), QColor(Qt::red));
    image.set_url(QString());
    QVERIFY(!image.has_image());
}

QTEST_MAIN(TestRemoteImage)
#include "test_remote_image.moc"
