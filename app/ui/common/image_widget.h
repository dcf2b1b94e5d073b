// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Image widgets with a tint: each pixel of the picture is multiplied by the
// tint colour (white leaves it unchanged). The picture is scaled to fit the
// widget keeping its aspect ratio and centred.
//
//   TintedImage      a local file or Qt resource ("app/icons/add.png" finds
//                    the compiled-in ":/app/icons/add.png")
//   RemoteImage      an http(s) address, loaded in the background with a time-out
//                    and a size cap; only the answer for the address currently
//                    set is shown

#include "app/ui/common/style_manager.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vestrel {

// ":/path" when the program carries that resource, otherwise the path itself.
QString resolve_asset_path(const QString& path);

// Multiplies every pixel (colour and alpha) by rgba; returns a premultiplied image.
QImage tint_image(const QImage& image, const Rgba& rgba);

class TintedImage : public QWidget {
    Q_OBJECT
public:
    explicit TintedImage(const QString& source = {}, QWidget* parent = nullptr);

    // Loads a file or resource; an unreadable one leaves the widget empty.
    void set_source(const QString& source);
    QString source() const { return source_; }
    void set_image(const QImage& image);
    const QImage& image() const { return image_; }
    bool has_image() const { return !image_.isNull(); }

    void set_color(const Rgba& rgba);
    Rgba color() const { return color_; }

    // The picture as drawn: tinted, scaled and centred, the size of the widget
    // at device_pixel_ratio (the widget's own when 0).
    QImage rendered(qreal device_pixel_ratio = 0) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString source_;
    QImage image_;
    Rgba color_{1, 1, 1, 1};
    mutable QImage tinted_;  // cache of image_ tinted by color_
    mutable bool tinted_valid_ = false;
};

class RemoteImage : public TintedImage {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    static constexpr int kTimeoutMs = 10000;

    explicit RemoteImage(QWidget* parent = nullptr);
    ~RemoteImage() override;

    // Starts loading url (aborting the previous load). An empty or non-http
    // address that names a local file loads it at once.
    void set_url(const QString& url);
    QString url() const { return url_; }
    bool is_loading() const { return reply_ != nullptr; }

    // One manager for all remote images of the program.
    static QNetworkAccessManager* network();

signals:
    void loaded(bool ok);

private:
    void finish(QNetworkReply* reply);

    QString url_;
    QPointer<QNetworkReply> reply_;
};

}  // namespace vestrel
