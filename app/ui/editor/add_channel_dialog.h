// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The channel dialog: the ten fields of one channel record, typed in for a
// new channel or changed for an existing one, with a preview of the logo.
//
//   auto* d = new AddChannelDialog(record, dark_mode, [](const MapRef& made, const MapRef& edited) { ... });
//   d->open(window);
//
// Accepting hands the new record (the ten fields, trimmed, in order) and the
// record the dialog was opened on (null for a new channel) to on_save; the
// dialog never changes the record it was given. Nothing but its own buttons
// (and Enter / Escape) closes it.
//
// The preview downloads the address in the tvg-logo field in the background,
// once typing in the field pauses (so typing an address is one download, not
// one per key). Only the picture of the address in the field now is ever
// shown: an answer for an address typed over, or arriving after the field was
// cleared, is dropped. An address that gives no picture (an error, a refusal,
// no web address, too slow) shows none, without a message.

#include "app/document/value.h"
#include "app/ui/common/box_layout.h"
#include "app/ui/common/image_widget.h"
#include "app/ui/common/popup.h"

#include <QAbstractButton>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QVBoxLayout>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QNetworkReply;
class QTimer;

namespace vestrel {

namespace channel_dialog {

// The dialog's own button (not the toolbar's): a rounded dark background and
// one tinted icon filling it inside a 4 px padding. Acts on release.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kPadding = 4;
    static constexpr int kSpacing = 5;
    static constexpr double kRadius = 10;

    explicit IconButton(const QString& icon_path, QWidget* parent = nullptr);

    QString icon_path;
    TintedImage* icon;

    QSize sizeHint() const override { return {80, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace channel_dialog

class AddChannelDialog : public Popup {
    Q_OBJECT
public:
    using SaveCallback = std::function<void(const MapRef& new_record, const MapRef& edited_record)>;

    struct FieldInfo {
        const char* field;
        const char* glyph;
        const char* hint;
    };
    // The ten fields in order, with the glyph before each and its hint text.
    static const std::array<FieldInfo, 10> FIELD_ICONS;

    static constexpr int kRowHeight = 40;
    static constexpr int kGlyphWidth = 30;
    static constexpr int kLabelWidth = 120;
    static constexpr int kStackBelowWidth = 600;  // narrower dialogs stack vertically
    // Preview downloads: time-outs for connecting and for each wait for data,
    // and the largest body taken (as the list's logos).
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kReadTimeoutMs = 5000;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;
    // Whole time a preview download may take, however steadily data trickles.
    static constexpr int kDeadlineMs = 10000;
    // Quiet time after the last edit of the logo field before it is fetched.
    static constexpr int kTypingPauseMs = 300;

    explicit AddChannelDialog(const MapRef& channel_data = nullptr, bool dark_mode = false,
                              SaveCallback on_save = nullptr);
    ~AddChannelDialog() override;

    // Fields
    MapRef channel_data;  // never changed; an empty mapping for a new channel
    std::array<const char*, 10> all_fields{};
    QHash<QString, QLineEdit*> field_edits;
    SaveCallback on_save;
    bool dark_mode = false;
    QWidget* main_widget = nullptr;
    BoxLayout* main_layout = nullptr;
    QScrollArea* form_scroll = nullptr;
    QWidget* right_panel = nullptr;
    QVBoxLayout* right_layout = nullptr;
    TintedImage* logo_preview = nullptr;
    channel_dialog::IconButton* ok_button = nullptr;
    channel_dialog::IconButton* cancel_button = nullptr;

    // Shows the preview for url_text (the text of the tvg-logo field when
    // none), starting its download now.
    void update_logo_preview(std::optional<QString> url_text = std::nullopt);
    void _on_accept();
    void cancel();

    // ---- The "set for all" form (several channels at once) ----

    using SetForAllCallback = std::function<void(const MapRef& changed_fields)>;
    // The dialog for several records: a field shows the value they all share
    // (empty when they differ); accepting hands over only the fields the user
    // changed, trimmed (an emptied field is a change too). Name and URL may
    // stay empty: they are then kept as they are.
    static AddChannelDialog* set_for_all(const std::vector<MapRef>& records, bool dark_mode, SetForAllCallback on_save);
    bool is_set_for_all() const { return static_cast<bool>(on_set_for_all_); }

    // True while the dialog lies side by side (form left, preview right).
    bool is_wide() const { return wide_; }
    // Downloads started so far, and the address whose picture is shown.
    int downloads_started() const { return downloads_started_; }
    QString preview_address() const { return preview_address_; }
    // Downloads started after this take at most ms (tests shorten it).
    void set_download_deadline_ms(int ms) { deadline_ms_ = ms; }

signals:
    // The preview picture was set or cleared.
    void preview_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void apply_shape(int width);
    void start_download(const QString& address);
    void download_finished(QNetworkReply* reply, std::uint64_t generation, const QString& address, bool too_big);
    void show_decoded(std::uint64_t generation, const QString& address, const QImage& image);
    void logo_edited();
    void drop_download();
    void clear_preview();

    bool wide_ = true;
    bool shaped_ = false;
    int downloads_started_ = 0;
    std::uint64_t generation_ = 0;  // one per change of the logo address
    QString preview_address_;
    QPointer<QNetworkReply> reply_;
    QTimer* typing_pause_ = nullptr;
    int deadline_ms_ = kDeadlineMs;

    // The "set for all" form.
    SetForAllCallback on_set_for_all_;
    QSet<QString> changed_fields_;
};

}  // namespace vestrel
