// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/image_widget.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vestrel {

// Loads pictures from files, compiled-in resources or the network, then tints and paints them.
// TintedImage keeps the untouched picture beside a tinted copy, which set_image and set_color mark
// stale and rendered rebuilds when next needed. RemoteImage feeds the same path: set_url loads a
// local file at once or starts a request, and finish passes the decoded answer to set_image.
// reply_ names the current request, so an answer from another one is dropped.
QString resolve_asset_path(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char(':'))) return path;
    if (!QFileInfo(path).isAbsolute()) {
        const QString resource = QStringLiteral(":/") + path;
        if (QFileInfo::exists(resource)) return resource;
    }
    return path;
}

QImage tint_image(const QImage& image, const Rgba& rgba) {
    if (image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Factors run from 0 to 256 rather than 255, so that full strength survives the shift by 8
    // unchanged. A factor of 0.5 becomes 128 and turns a channel of 200 into 100.
    auto scale = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 256.0)); };
    const unsigned r = scale(rgba.r), g = scale(rgba.g), b = scale(rgba.b), a = scale(rgba.a);
    if (r == 256 && g == 256 && b == 256 && a == 256) return out;
    // Premultiplied: multiplying colour channels by rgb*a and alpha by a keeps
    // the result valid (each channel stays <= alpha).
    const unsigned ra = (r * a) >> 8, ga = (g * a) >> 8, ba = (b * a) >> 8;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(int((qRed(p) * ra) >> 8), int((qGreen(p) * ga) >> 8), int((qBlue(p) * ba) >> 8),
                            int((qAlpha(p) * a) >> 8));
        }
    }
    return out;
}

TintedImage::TintedImage(const QString& source, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // presses go to the widget beneath
    if (!source.isEmpty()) set_source(source);
}

void TintedImage::set_source(const QString& source) {
    source_ = source;
    QImage img;
    // A failed load leaves img null, and set_image then removes the previous picture instead of
    // keeping it.
    if (!source.isEmpty()) img.load(resolve_asset_path(source));
    set_image(img);
}

void TintedImage::set_image(const QImage& image) {
    image_ = image;
    tinted_valid_ = false;
    // The size hint follows the picture's own size, so the parent layout has to ask again.
    updateGeometry();
    update();
}

void TintedImage::set_color(const Rgba& rgba) {
    if (rgba == color_) return;
    color_ = rgba;
    tinted_valid_ = false;
    update();
}

QSize TintedImage::sizeHint() const { return image_.isNull() ? QSize(50, 50) : image_.size(); }

QImage TintedImage::rendered(qreal device_pixel_ratio) const {
    // Drawn at the screen's pixel density, so a large picture stays sharp on
    // high-density screens instead of being scaled down and up again.
    const qreal dpr = device_pixel_ratio > 0 ? device_pixel_ratio : devicePixelRatioF();
    QImage canvas((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // The canvas counts device pixels, but with the ratio set the painter works in widget units: a
    // 100 x 50 widget at ratio 2 gets a 200 x 100 canvas.
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    if (image_.isNull() || width() <= 0 || height() <= 0) return canvas;
    // The tint is applied at the picture's full size and kept, so a resize only scales again.
    if (!tinted_valid_) {
        tinted_ = tint_image(image_, color_);
        tinted_valid_ = true;
    }
    // A 200 x 100 picture in a 50 x 50 widget becomes 50 x 25 and starts at y = 12.
    const QSize target = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect box(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, tinted_);
    return canvas;
}

void TintedImage::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, rendered());
}

RemoteImage::RemoteImage(QWidget* parent) : TintedImage({}, parent) {}

RemoteImage::~RemoteImage() {
    if (reply_) {
        // abort() emits finished, so the connection is cut first; otherwise finish would run on an
        // object that is being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
}

QNetworkAccessManager* RemoteImage::network() {
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setTransferTimeout(kTimeoutMs);
        // This policy refuses a redirect from https down to http.
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return manager;
}

void RemoteImage::set_url(const QString& url) {
    if (reply_) {
        // Once disconnected, the old reply no longer reaches finish, so its deletion has to be
        // scheduled here.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    url_ = url;
    // The old picture goes at once, so it is not shown under the new address while loading. An
    // empty address stops after this without emitting loaded.
    set_image({});
    const QUrl parsed(url.trimmed());
    if (url.trimmed().isEmpty()) return;
    if (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) {
        set_source(parsed.isLocalFile() ? parsed.toLocalFile() : url);
        // Local files load synchronously, so loaded is emitted before set_url returns; connect to
        // it beforehand.
        emit loaded(has_image());
        return;
    }
    QNetworkRequest request(parsed);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = network()->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the received count is checked too.
        // Aborting ends in finish with an error, which gives an empty picture and loaded(false).
        if (received > kMaxBytes || total > kMaxBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void RemoteImage::finish(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_) return;  // an answer for an address no longer shown
    // Cleared before loaded is emitted, so a slot sees is_loading() as false and can start another
    // load.
    reply_ = nullptr;
    QImage img;
    // The progress check may come too late on a fast link; the body's size decides.
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxBytes)
        img.loadFromData(reply->readAll());
    set_image(img);
    emit loaded(!img.isNull());
}

}  // namespace vestrel
