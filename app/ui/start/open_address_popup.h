// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Open from address": the form that asks where a playlist comes from, as
// one address (http, https, or xtream+http(s)://USER:PASSWORD@HOST) or as an
// Xtream Codes account (server, user name, password), with the User-Agent
// sent for it. Open hands the parsed Source to the continuation; a text that
// names no usable source keeps the form open with the reason under it.
//
// The form remembers the account's server and user name and the User-Agent
// in config.cfg; the password only through the keyring (keyring.h), which
// fills it in when it holds one.
#include "app/sources/source.h"
#include "app/ui/common/popup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <functional>

namespace vestrel {

class ConfigManager;

// A server as users type it: "panel.example:8080", "http://panel.example",
// with or without player_api.php. Without a scheme http is meant, as
// providers' mails give it.
QUrl xtream_server_url(const QString& typed);

class OpenAddressPopup : public Popup {
    Q_OBJECT
public:
    enum class Tab { Address = 0, Xtream = 1 };

    // config: where server, user and User-Agent are remembered (may be null).
    OpenAddressPopup(ConfigManager* config, std::function<void(const Source&)> on_open);

    // The source the form describes now. Throws SourceError (whose what() is
    // shown under the form).
    Source source() const;

    // The Open button: parses, remembers, dismisses and hands on; or shows why not.
    void accept();

    // The Xtream tab with an account filled in (the password field empty
    // when password is), focus on the first empty field.
    void show_xtream(const QString& server, const QString& user, const QString& password = {});

    QTabWidget* tabs = nullptr;
    QLineEdit* address_input = nullptr;
    QLineEdit* server_input = nullptr;
    QLineEdit* user_input = nullptr;
    QLineEdit* password_input = nullptr;
    QLineEdit* agent_input = nullptr;
    QLabel* error_label = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* cancel_button = nullptr;

private:
    void fill_password_from_keyring();

    ConfigManager* config_;
    std::function<void(const Source&)> on_open_;
};

}  // namespace vestrel
