// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/notice.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

#include <algorithm>
#include <climits>

namespace vestrel {

namespace {
// Shows short messages in a label that each host widget keeps and reuses, and words the counts
// that such messages mention. show_in finds the label through of or creates it, sets the text,
// places it and restarts the hide timer. The label also watches its host for resizes and places
// itself again. count_phrase and items_phrase hold no state and only build translated text.
constexpr int kMargin = 16;
}

Notice::Notice(QWidget* host) : QLabel(host) {
    // of finds the label by this name and the style sheet selects it by the same name, so all
    // three must agree.
    setObjectName(QStringLiteral("notice"));
    // Never in the way: presses go through to what is under it, and it is
    // never given the keys.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setMargin(10);
    setStyleSheet(
        QStringLiteral("QLabel#notice { background: rgba(30, 30, 30, 225); color: white;"
                       " border: 1px solid rgba(255, 255, 255, 70); border-radius: 8px; }"));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    setFont(f);
    hide_timer_.setSingleShot(true);
    connect(&hide_timer_, &QTimer::timeout, this, &QWidget::hide);
    // A child gets no event of its own when its parent changes size, hence the filter.
    host->installEventFilter(this);
    hide();
}

Notice* Notice::of(QWidget* host) {
    // Only direct children are searched, so a notice that belongs to a nested host is not taken
    // for this one.
    return host ? host->findChild<Notice*>(QStringLiteral("notice"), Qt::FindDirectChildrenOnly) : nullptr;
}

Notice* Notice::show_in(QWidget* host, const QString& text, int bottom_margin, int ms) {
    if (!host) return nullptr;
    Notice* n = of(host);
    if (!n) n = new Notice(host);
    n->bottom_margin_ = bottom_margin;
    n->setText(text);
    n->setAccessibleName(text);
    // Placing comes after the text is set, because the width and height are measured from it.
    n->place();
    n->show();
    n->raise();
    // Starting a running timer restarts it, so a replacing message gets its full time.
    n->hide_timer_.start(ms);
    return n;
}

void Notice::place() {
    const QWidget* host = parentWidget();
    if (!host) return;
    const int room = std::max(0, host->width() - 2 * kMargin);
    // One line when it fits; wrapped only in a narrow window.
    const int line = fontMetrics().horizontalAdvance(text()) + 2 * margin() + 24;
    // In a host 800 wide there is room for 768: a text of 300 px gives 344, and one of 100 px is
    // raised to 260. In a host 200 wide the limit of 168 wins and the text wraps.
    const int w = std::min(room, std::max(260, line));
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    setGeometry((host->width() - w) / 2, std::max(0, host->height() - bottom_margin_ - kMargin - h), w, h);
}

bool Notice::eventFilter(QObject* watched, QEvent* event) {
    // A hidden notice can be skipped, as show_in places it again before showing it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QLabel::eventFilter(watched, event);
}

// The counted words the program uses, for the translators: a count is
// looked up as "%Ln " and its word, each with its plural forms.
[[maybe_unused]] constexpr const char* kCountedWords[] = {
    QT_TRANSLATE_N_NOOP("vestrel", "%Ln channel"),
    QT_TRANSLATE_N_NOOP("vestrel", "%Ln channels"),
    QT_TRANSLATE_N_NOOP("vestrel", "%Ln group"),
    QT_TRANSLATE_N_NOOP("vestrel", "%Ln groups"),
};

QString count_phrase(std::size_t n, const char* one, const char* many) {
    // The key is put together at run time, so it must match an entry of kCountedWords exactly to
    // be translated.
    const QByteArray source = QByteArrayLiteral("%Ln ") + (n == 1 ? one : many);
    return QCoreApplication::translate("vestrel", source.constData(), nullptr, int(std::min<std::size_t>(n, INT_MAX)));
}

QString items_phrase(std::size_t groups, std::size_t channels) {
    const QString g = count_phrase(groups, "group", "groups");
    const QString c = count_phrase(channels, "channel", "channels");
    // The two-argument arg() fills both places in one pass, so text inserted for %1 is not
    // searched for %2.
    if (groups && channels) return QCoreApplication::translate("vestrel", "%1 and %2").arg(g, c);
    if (groups) return g;
    if (channels) return c;
    return {};
}

}  // namespace vestrel
