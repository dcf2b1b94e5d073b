// SPDX-License-Identifier: GPL-3.0-or-later
// Layout of one row of the editor's level list and what its parts show.
//
// Painting and press handling both go through RowGeometry and hit_test, so
// a press always lands on the part drawn under it.
#pragma once

#include "app/document/value.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <string_view>
#include <vector>

namespace vestrel {

// Folder of the row pictures; they are compiled in as resources under ":/".
inline constexpr const char* ICON_PATH = "app/icons/";

struct FieldIcon {
    const char* field;
    const char* icon;
};

// Channel fields that show an indicator on their row, in strip order.
inline constexpr std::array<FieldIcon, 9> FIELD_ICONS{{
    {"radio", "radio.png"},
    {"tvg-id", "id.png"},
    {"tvg-logo", "logo.png"},
    {"tvg-country", "country.png"},
    {"tvg-language", "language.png"},
    {"tvg-url", "url.png"},
    {"tvg-rec", "rec.png"},
    {"tvg-chno", "chno.png"},
    {"url", "url.png"},
}};

// True when a channel field counts as filled for the indicators and the
// logo address: present and not false, null, 0 or empty text.
bool value_is_truthy(const Value& v);

// What a row shows, read from its entry record.
struct Indicator {
    const char* field;
    const char* icon;
    bool red;  // the logo indicator of a record whose logo_valid is false
};
// Channels directly in a group's content: its _channels, or the entries of a
// bare channel list; 0 for anything else.
int group_channel_count(const Value& children);
// The indicator strip of a channel row, in strip order.
std::vector<Indicator> channel_indicators(const Map& record);
// What the last play or stream check found (stream_ok): a mark on the row.
enum class StreamState { Unknown, Ok, Failed };
StreamState stream_state(const Map& record);

// The name label: the record's name ("Unnamed" without one).
QString row_name_text(const Map& record);
// tvg-logo, or logo when tvg-logo is missing or empty; empty when neither.
QString channel_logo_address(const Map& record);

// The square image button of group and channel rows: a 70 x 70 box with 5 px
// padding, a 60 x 60 background square and the image at 0.9 of the inner area.
// Only geometry lives here; the delegate paints it.
struct BorderedIconButton {
    static constexpr int kSize = 70;
    static constexpr int kPadding = 5;
    static constexpr double kImageShare = 0.9;

    QRect box;  // the whole 70 x 70 box

    QRect bg_rect() const { return box.adjusted(kPadding, kPadding, -kPadding, -kPadding); }
    QRect image_rect() const;
};

// Geometry of one row inside its rectangle.
struct RowGeometry {
    static constexpr int kHeight = 70;
    static constexpr int kIconWidth = 70;
    static constexpr int kCountWidth = 180;
    static constexpr int kIndicatorsWidth = 150;
    static constexpr int kIndicatorWidth = 24;
    static constexpr int kStreamMarkSize = 16;

    QRect row, icon, label, count, indicators;
    // Channel rows: the stream's mark, in the icon's bottom right corner.
    QRect stream_mark;
    BorderedIconButton edit, open;
    bool has_edit = false, has_open = false;

    static RowGeometry compute(const QRect& row_rect, std::string_view item_type);
    // A group's count that is wider than its 180 px (large groups) takes
    // the room it needs from the name label, so the number is never cut.
    void fit_count(int text_width);
    // Cells of the indicator strip for n filled indicators. Up to six keep
    // their 24 px; more share the 150 px equally so none is cut off.
    std::vector<QRect> indicator_cells(int n) const;
};

// A channel row while a guide is loaded: its label shares the height between
// the name, the programme on now under it and a thin bar of how much of that
// programme has run. All of it is the row's body for presses.
struct GuideLineGeometry {
    static constexpr int kBarHeight = 4;
    static constexpr int kBarMargin = 12;
    QRect name, programme, bar;
};
GuideLineGeometry guide_line_geometry(const RowGeometry& g);

// Which part of a row a point falls on.
enum class RowRegion { Outside, Body, EditImage, EditMargin, OpenImage, OpenMargin };
RowRegion hit_test(const RowGeometry& g, const QPoint& p);
// True when p is on a channel row's stream mark (its tooltip; a press there
// is a press on the row's body).
bool on_stream_mark(const RowGeometry& g, const QPoint& p);

}  // namespace vestrel
