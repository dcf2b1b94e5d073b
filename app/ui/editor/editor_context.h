// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor screen's helpers reach of the screen: its playlist, its
// level list (and through it the rows selected), the widget their pop-ups
// cover and its theme. The editor window provides it; the item operations,
// copy and move and the list's own notices see only this, never the window,
// so none of them depends on the window's header.
#pragma once

class QString;
class QWidget;

namespace vestrel {

class EditorCustomQListItems;
class PlaylistDocument;
class Popup;

class EditorContext {
public:
    // The playlist shown, owned by the screen.
    virtual PlaylistDocument* document() const = 0;
    // The level list: the level shown and its selection.
    virtual EditorCustomQListItems* list_controller() const = 0;
    // The widget pop-ups and dialogs open over (the screen's window).
    virtual QWidget* popup_host() const = 0;
    // The theme the screen is in; dialogs take their colours from it.
    virtual bool dark_mode() const = 0;
    // A message pop-up ("Notice", "Error", ...) over popup_host().
    virtual Popup* show_popup(const QString& title, const QString& message) = 0;
    // A short notice that goes by itself ("4 channels moved to Sports"):
    // for what went as asked, where a pop-up would only be in the way.
    virtual void show_notice(const QString& text) = 0;

protected:
    ~EditorContext() = default;  // not owned through this face
};

}  // namespace vestrel
