// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modal pop-ups as overlays inside the main window: a dimmed backdrop over
// the whole window and a centred panel (title, separator, content) sized as
// fractions of the window. Opening never blocks; a pop-up's result reaches
// its caller through a continuation or the dismissed() signal.
//
//   auto* p = new vestrel::Popup("Error", label, {0.5, 0.3});
//   p->open();                      // over main_window()
//   connect(p, &Popup::dismissed, ...);
//
// While open, the top-most pop-up takes every press and key of its window.
// With auto_dismiss a press on the backdrop (outside the panel) or Escape
// closes it. By default a pop-up deletes itself after it is dismissed.

#include "app/ui/common/box_layout.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>
#include <vector>

namespace vestrel {

// The window pop-ups open over when none is given. VestrelApp registers it;
// without one the active window, else the first visible top-level window.
void set_main_window(QWidget* window);
QWidget* main_window();

class Popup : public QWidget {
    Q_OBJECT
public:
    explicit Popup(const QString& title = {}, QWidget* content = nullptr, SizeHint size = {0.5, 0.3},
                   bool auto_dismiss = true);
    ~Popup() override;

    void set_title(const QString& title);
    QString title() const;
    // Takes ownership; replaces (and deletes) the previous content.
    void set_content(QWidget* content);
    QWidget* content() const { return content_; }
    // Fractions of the window; a null fraction keeps the panel's own size on that axis.
    void set_size_hint(SizeHint size);
    SizeHint size_hint() const { return size_; }
    void set_auto_dismiss(bool on) { auto_dismiss_ = on; }
    bool auto_dismiss() const { return auto_dismiss_; }
    void set_delete_on_dismiss(bool on) { delete_on_dismiss_ = on; }
    bool delete_on_dismiss() const { return delete_on_dismiss_; }

    // Shows the pop-up over window (main_window() when null), above any open one.
    void open(QWidget* window = nullptr);
    // Closes it: hides, emits dismissed(), then deletes itself if asked to.
    void dismiss();
    bool is_open() const { return open_; }

    QFrame* panel() const { return panel_; }
    QLabel* title_label() const { return title_label_; }
    QWidget* window_widget() const { return window_; }

    // Open pop-ups of window, bottom to top.
    static QList<Popup*> open_popups(QWidget* window = nullptr);
    static Popup* top_popup(QWidget* window = nullptr);

signals:
    void opened();
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    QFrame* panel_;
    QLabel* title_label_;
    QFrame* separator_;
    QWidget* content_ = nullptr;
    SizeHint size_;
    bool auto_dismiss_;
    bool delete_on_dismiss_ = true;
    bool open_ = false;
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_before_;
};

// A message pop-up: title ("Error", "Notice", "Warning", "Success", ...) and
// one centred, wrapped message; no button; a press outside closes it.
Popup* show_message_popup(const QString& title, const QString& message, SizeHint size = {0.4, 0.3},
                          QWidget* window = nullptr);

// A question pop-up, not yet opened: the message above a row of buttons, one
// per {text, object name}, in the message pop-ups' text size. The caller
// connects the buttons and opens it.
struct QuestionPopup {
    Popup* popup;
    std::vector<QPushButton*> buttons;
};
QuestionPopup make_question_popup(const QString& title, const QString& message,
                                  std::initializer_list<std::pair<QString, const char*>> buttons,
                                  SizeHint size = {0.5, 0.3});

}  // namespace vestrel
