// SPDX-License-Identifier: GPL-3.0-or-later
// A short message shown inside a window for a few seconds: what an action
// just did ("6 channels removed — Ctrl+Z undoes"). It takes neither the focus
// nor a single press: everything under it keeps working, and a new notice
// replaces the one showing.
#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

#include <cstddef>

namespace vestrel {

class Notice : public QLabel {
    Q_OBJECT
public:
    static constexpr int kShowMs = 4000;

    // Shows text at the bottom of host (above its bottom_margin px), on the
    // host's one notice; returns it.
    static Notice* show_in(QWidget* host, const QString& text, int bottom_margin = 0, int ms = kShowMs);
    // The notice of host, null when it never had one.
    static Notice* of(QWidget* host);

    // True while the text is up.
    bool showing() const { return isVisible(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Notice(QWidget* host);
    void place();
    QTimer hide_timer_;
    int bottom_margin_ = 0;
};

// "1 channel", "6 channels" (with the plural given for words that need one).
QString count_phrase(std::size_t n, const char* one, const char* many);
// "2 groups and 6 channels", "6 channels", "1 group"; empty for none.
QString items_phrase(std::size_t groups, std::size_t channels);

}  // namespace vestrel
