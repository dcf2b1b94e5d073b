// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/screen_manager.h"

namespace vestrel {

// Keeps named pages in a QStackedWidget and finds them by scanning the stack and comparing names.
// With no separate index, a renamed screen is found under its new name at once, and the first
// match in stack order wins. The base class's currentChanged is passed on as current_changed with
// the name, which is empty when the current page is no Screen.
Screen::Screen(const QString& name, QWidget* parent) : QWidget(parent) { set_name(name); }

void Screen::set_name(const QString& name) {
    name_ = name;
    setObjectName(name);
}

ScreenManager* Screen::manager() const {
    for (QObject* o = parent(); o; o = o->parent())
        if (auto* m = qobject_cast<ScreenManager*>(o)) return m;
    return nullptr;
}

ScreenManager::ScreenManager(QWidget* parent) : QStackedWidget(parent) {
    connect(this, &QStackedWidget::currentChanged, this, [this](int) { emit current_changed(current()); });
}

void ScreenManager::add_widget(Screen* screen) {
    if (!screen) return;
    Screen* old = get_screen(screen->name());
    if (old == screen) return;
    const bool was_current = old && old == currentWidget();
    // The new screen goes in before the old one leaves: removing the current page first would make
    // the stack show a neighbour and announce it.
    addWidget(screen);
    if (old) {
        if (was_current) setCurrentWidget(screen);
        removeWidget(old);
        old->hide();
        // Deleted later, so that code of the old screen still on the call stack can finish.
        old->deleteLater();
    }
}

bool ScreenManager::set_current(const QString& name) {
    Screen* s = get_screen(name);
    if (!s) return false;
    setCurrentWidget(s);
    return true;
}

QString ScreenManager::current() const {
    Screen* s = current_screen();
    return s ? s->name() : QString();
}

Screen* ScreenManager::current_screen() const { return qobject_cast<Screen*>(currentWidget()); }

Screen* ScreenManager::get_screen(const QString& name) const {
    for (int i = 0; i < count(); ++i) {
        auto* s = qobject_cast<Screen*>(widget(i));
        if (s && s->name() == name) return s;
    }
    return nullptr;
}

QStringList ScreenManager::screen_names() const {
    QStringList names;
    for (int i = 0; i < count(); ++i)
        if (auto* s = qobject_cast<Screen*>(widget(i))) names << s->name();
    return names;
}

}  // namespace vestrel
