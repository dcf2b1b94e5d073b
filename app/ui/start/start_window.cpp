// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/start/start_window.h"

#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/settings/config_window.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/screen_manager.h"

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>

#include <cstdio>
#include <initializer_list>
#include <exception>

namespace vestrel {

StartWindow::StartWindow(const QString& name, QWidget* parent) : ThemedScreen(name, parent) {
    // The themed screen has scheduled its background for the next frame.

    // Per-user folders. A folder that cannot be made is reported and start-up
    // goes on: the store then keeps its defaults in memory, and without a
    // plug-ins folder no plug-ins are found.
    for (auto lookup : {+[] { return get_user_data_dir(); }, +[] { return get_plugins_dir(); }}) {
        try {
            ensure_dir(lookup());
        } catch (const std::exception& e) {
            std::printf("Cannot create the per-user folders: %s\n", e.what());
            std::fflush(stdout);
        }
    }

    // The one configuration store of the run; writes config.cfg on a first run.
    config = std::make_unique<ConfigManager>();

    // ---- Plug-in manager of the run: created over the store, first scan. ----
    init_plugin_manager();

    last_file = QString::fromStdString(config->get(ConfigKey::last_file));
    dark_mode = config->get_bool(ConfigKey::dark_mode);

    apply_style();
    build_layout();

    loading_popup = nullptr;
    loader_worker = nullptr;
}

StartWindow::~StartWindow() = default;

void StartWindow::apply_style() {
    style_manager = &vestrel::style_manager();
    style_manager->set_style(read_flag(config.get(), ConfigKey::dark_mode));
    style = &style_manager->get_style();
    // Before the first frame this changes nothing: the background drawn then
    // takes the colour of the style selected above.
    set_background_color(style->window_background_color);
}

QPushButton* StartWindow::make_button(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setFont(StyleManager::font(std::nullopt, kButtonFontSize));
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    root_layout->add_widget(button, SizeHint{1.0, 0.2});
    return button;
}

void StartWindow::build_layout() {
    root_layout = new BoxLayout(BoxLayout::Orientation::Vertical, this);
    root_layout->setSpacing(10);
    root_layout->set_padding(10);

    top_layout = new BoxLayout(BoxLayout::Orientation::Horizontal);
    top_layout->setSpacing(10);
    top_layout->set_padding(10);
    banner = new QLabel(QStringLiteral("VESTREL"), this);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setAlignment(Qt::AlignCenter);
    banner->setFont(StyleManager::font(std::nullopt, kBannerFontSize));
    banner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The banner keeps the toolkit's light text on both backgrounds; a dark
    // shadow keeps it readable on the light one.
    auto* shadow = new QGraphicsDropShadowEffect(banner);
    shadow->setBlurRadius(10);
    shadow->setOffset(2, 2);
    shadow->setColor(QColor(0, 0, 0, 200));
    banner->setGraphicsEffect(shadow);
    top_layout->add_widget(banner, SizeHint{1.0, 1.0});
    root_layout->add_layout(top_layout, SizeHint{1.0, 0.2});

    new_button = make_button(tr("New M3U File"));
    new_button->setObjectName(QStringLiteral("new_button"));
    load_button = make_button(tr("Load M3U File"));
    load_button->setObjectName(QStringLiteral("load_button"));
    address_button = make_button(tr("Open from address\u2026"));
    address_button->setObjectName(QStringLiteral("address_button"));
    if (!last_file.isEmpty() && QFileInfo::exists(last_file)) {
        last_button = make_button(tr("Load last file:\n%1").arg(QFileInfo(last_file).fileName()));
        last_button->setObjectName(QStringLiteral("last_button"));
    }
    config_button = make_button(tr("Settings"));
    config_button->setObjectName(QStringLiteral("config_button"));

    // Actions run when a press is released on its button (clicked): Qt's
    // released() also fires when the press is dragged off, which is how a
    // user takes a press back.
    connect(new_button, &QPushButton::clicked, this, &StartWindow::create_new_file);
    connect(load_button, &QPushButton::clicked, this, &StartWindow::load_file);
    connect(address_button, &QPushButton::clicked, this, [this] { open_address_form(); });
    if (last_button) connect(last_button, &QPushButton::clicked, this, &StartWindow::load_last_file);
    connect(config_button, &QPushButton::clicked, this, &StartWindow::open_config_window);
}

void StartWindow::clear_layout() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{banner, new_button, load_button, address_button, last_button, config_button})
        delete w;
    banner = nullptr;
    new_button = load_button = address_button = last_button = config_button = nullptr;
    delete root_layout;  // with top_layout inside it
    root_layout = nullptr;
    top_layout = nullptr;
}

void StartWindow::return_from_editor(QWidget* editor) {
    ScreenManager* screens = manager();
    // The objects were made for the closed editor (and may hold it): the
    // next opening makes new ones from scripts scanned again.
    if (plugin_manager) plugin_manager->plugins.clear();

    last_file = QString::fromStdString(config->get(ConfigKey::last_file));
    dark_mode = config->get_bool(ConfigKey::dark_mode);
    apply_style();
    clear_layout();
    build_layout();

    if (screens) {
        screens->set_current(QStringLiteral("start_window"));
        if (editor && screens->indexOf(editor) >= 0) screens->removeWidget(editor);
    }
    if (QWidget* w = window(); w && w != this) w->setWindowTitle(QStringLiteral("Vestrel"));
    // Deleting the screen hands its tree to the disposal thread.
    if (editor) editor->deleteLater();
    if (new_button) new_button->setFocus();
}

Popup* StartWindow::show_last_file_not_found() {
    return show_message_popup(tr("Error"), tr("Last file not found."), SizeHint{0.5, 0.3}, window());
}

// ---- Settings screen ----

void StartWindow::open_config_window() {
    ScreenManager* screens = manager();
    if (!screens) return;
    // A new screen per press, over the store as it is now; it replaces the
    // screen of an earlier press.
    QWidget* host = window() ? window() : this;
    screens->add_widget(new ConfigWindow(config.get(), plugin_manager.get(), host->width()));
    screens->set_current(QStringLiteral("config"));
}

}  // namespace vestrel
