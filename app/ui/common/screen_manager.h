// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Named full-window screens, one shown at a time.

#include <QStackedWidget>
#include <QString>
#include <QWidget>

namespace vestrel {

class ScreenManager;

// A page of the ScreenManager, known by its name.
class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(const QString& name = {}, QWidget* parent = nullptr);
    QString name() const { return name_; }
    void set_name(const QString& name);
    // The manager this screen was added to, or null.
    ScreenManager* manager() const;

private:
    QString name_;
};

class ScreenManager : public QStackedWidget {
    Q_OBJECT
public:
    explicit ScreenManager(QWidget* parent = nullptr);

    // Takes ownership. The first screen added becomes the current one. A
    // screen whose name is already used replaces the old screen of that name
    // (the old one is deleted later; if it was current, the new one is).
    void add_widget(Screen* screen);

    // Shows the screen of that name; false (and no change) when there is none.
    bool set_current(const QString& name);
    QString current() const;
    Screen* current_screen() const;
    Screen* get_screen(const QString& name) const;
    bool has_screen(const QString& name) const { return get_screen(name) != nullptr; }
    QStringList screen_names() const;

signals:
    void current_changed(const QString& name);
};

}  // namespace vestrel
