// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/start/open_address_popup.h"

#include "app/settings/config_manager.h"
#include "app/ui/start/keyring.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QProcessEnvironment>
#include <QUrl>
#include <QVBoxLayout>

namespace vestrel {

namespace {

constexpr int kTextSize = 20;

QFont text_font(const QWidget* w) {
    QFont f = w->font();
    f.setPixelSize(kTextSize);
    return f;
}

QLineEdit* make_input(const char* name, const QString& placeholder) {
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->setPlaceholderText(placeholder);
    e->setFont(text_font(e));
    e->setMinimumHeight(40);
    e->setClearButtonEnabled(true);
    return e;
}

}  // namespace

QUrl xtream_server_url(const QString& typed) {
    QString text = typed.trimmed();
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("http://"));
    return QUrl(text, QUrl::StrictMode);
}

OpenAddressPopup::OpenAddressPopup(ConfigManager* config, std::function<void(const Source&)> on_open)
    : Popup(tr("Open from address"), nullptr, SizeHint{0.6, 0.75}, /*auto_dismiss=*/true),
      config_(config),
      on_open_(std::move(on_open)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);

    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("source_tabs"));
    tabs->setFont(text_font(tabs));

    auto* address_page = new QWidget;
    auto* address_form = new QFormLayout(address_page);
    address_input = make_input("address_input", tr("https://provider.example/get.php?… or "
                                                   "xtream+https://USER:PASSWORD@HOST:PORT"));
    address_form->addRow(tr("Address"), address_input);
    tabs->addTab(address_page, tr("Address"));

    auto* xtream_page = new QWidget;
    auto* xtream_form = new QFormLayout(xtream_page);
    server_input = make_input("server_input", QStringLiteral("http://panel.example:8080"));
    user_input = make_input("user_input", QString());
    password_input = make_input("password_input", QString());
    password_input->setEchoMode(QLineEdit::Password);
    xtream_form->addRow(tr("Server"), server_input);
    xtream_form->addRow(tr("User name"), user_input);
    xtream_form->addRow(tr("Password"), password_input);
    tabs->addTab(xtream_page, tr("Xtream account"));
    for (QFormLayout* f : {address_form, xtream_form})
        for (int i = 0; i < f->rowCount(); ++i)
            if (QLayoutItem* item = f->itemAt(i, QFormLayout::LabelRole); item && item->widget())
                item->widget()->setFont(text_font(item->widget()));
    column->addWidget(tabs, 1);

    auto* agent_form = new QFormLayout;
    agent_input = make_input("agent_input", QString::fromLatin1(kDefaultUserAgent));
    auto* agent_label = new QLabel(tr("User-Agent"));
    agent_label->setFont(text_font(agent_label));
    agent_form->addRow(agent_label, agent_input);
    column->addLayout(agent_form);

    error_label = new QLabel;
    error_label->setObjectName(QStringLiteral("address_error"));
    error_label->setWordWrap(true);
    error_label->setFont(text_font(error_label));
    error_label->setStyleSheet(QStringLiteral("color: #ff6060;"));
    error_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(error_label);

    auto* row = new QHBoxLayout;
    open_button = new QPushButton(tr("Open"));
    open_button->setObjectName(QStringLiteral("open_button"));
    cancel_button = new QPushButton(tr("Cancel"));
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    for (QPushButton* b : {open_button, cancel_button}) {
        b->setFont(text_font(b));
        b->setFixedHeight(48);
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    column->addLayout(row);
    set_content(content);

    // What was used last time; the User-Agent field always holds the one
    // that is sent.
    QString agent;
    if (config_) {
        agent = QString::fromStdString(config_->get(ConfigKey::user_agent));
        server_input->setText(QString::fromStdString(config_->get(ConfigKey::xtream_server)));
        user_input->setText(QString::fromStdString(config_->get(ConfigKey::xtream_user)));
    }
    agent_input->setText(agent.trimmed().isEmpty() ? QString::fromLatin1(kDefaultUserAgent) : agent);
    fill_password_from_keyring();

    connect(open_button, &QPushButton::clicked, this, &OpenAddressPopup::accept);
    connect(cancel_button, &QPushButton::clicked, this, &Popup::dismiss);
    for (QLineEdit* e : {address_input, server_input, user_input, password_input, agent_input})
        connect(e, &QLineEdit::returnPressed, this, &OpenAddressPopup::accept);
    connect(this, &Popup::opened, this, [this] {
        if (tabs->currentIndex() == int(Tab::Address)) address_input->setFocus();
    });
}

void OpenAddressPopup::fill_password_from_keyring() {
    const QString server = server_input->text().trimmed();
    const QString user = user_input->text().trimmed();
    if (server.isEmpty() || user.isEmpty()) return;
    QPointer<OpenAddressPopup> self(this);
    const QUrl url = xtream_server_url(server);
    if (!url.isValid() || url.host().isEmpty()) return;
    Keyring::instance().read(xtream_keyring_key(url, user), this, [self, server, user](std::optional<QString> pw) {
        // Only while the account is still the one asked for, and never over
        // what the user typed meanwhile.
        if (!self || !pw || !self->password_input->text().isEmpty()) return;
        if (self->server_input->text().trimmed() != server || self->user_input->text().trimmed() != user) return;
        self->password_input->setText(*pw);
    });
}

void OpenAddressPopup::show_xtream(const QString& server, const QString& user, const QString& password) {
    tabs->setCurrentIndex(int(Tab::Xtream));
    server_input->setText(server);
    user_input->setText(user);
    password_input->setText(password);
    if (password.isEmpty()) fill_password_from_keyring();
    QLineEdit* first = server.isEmpty() ? server_input : user.isEmpty() ? user_input : password_input;
    first->setFocus();
}

Source OpenAddressPopup::source() const {
    Source source;
    if (tabs->currentIndex() == int(Tab::Address)) {
        const QString text = address_input->text().trimmed();
        if (text.isEmpty()) throw SourceError(tr("Enter the address of a playlist.").toStdString());
        if (!Source::is_address(text))
            throw SourceError(tr("\"%1\" is no address: it must start with http://, https://, xtream+http:// or "
                                 "xtream+https:// (use \"Load M3U File\" for a file)")
                                  .arg(mask_passwords(text))
                                  .toStdString());
        source = Source::parse(text);
    } else {
        const QString server = server_input->text().trimmed();
        const QString user = user_input->text().trimmed();
        const QString password = password_input->text();
        if (server.isEmpty()) throw SourceError(tr("Enter the server of the account.").toStdString());
        if (user.isEmpty()) throw SourceError(tr("Enter the user name of the account.").toStdString());
        if (password.isEmpty()) throw SourceError(tr("Enter the password of the account.").toStdString());
        QUrl url = xtream_server_url(server);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
            throw SourceError(
                tr("\"%1\" is no server address: write it as panel.example:8080 or http(s)://panel.example")
                    .arg(server)
                    .toStdString());
        url.setScheme(QStringLiteral("xtream+") + scheme);
        url.setUserName(user);
        url.setPassword(password);
        // The password is the one typed here, never the environment's.
        source = Source::parse(url.toString(QUrl::FullyEncoded), QProcessEnvironment());
    }
    const QString agent = agent_input->text().trimmed();
    source.set_user_agent(agent.isEmpty() ? QString::fromLatin1(kDefaultUserAgent) : agent);
    return source;
}

void OpenAddressPopup::accept() {
    Source chosen;
    try {
        chosen = source();
    } catch (const SourceError& e) {
        error_label->setText(QString::fromUtf8(e.what()));
        return;
    }
    if (config_) {
        const QString agent = agent_input->text().trimmed();
        // The default is not written down: a later default reaches this user too.
        config_->set(ConfigKey::user_agent,
                     agent == QLatin1String(kDefaultUserAgent) ? std::string() : agent.toStdString());
        if (chosen.kind() == Source::Kind::Xtream) {
            const XtreamAccount& account = chosen.account();
            const QString typed = server_input->text().trimmed();
            // The server as the user typed it when that is the one opened.
            const bool same = tabs->currentIndex() == int(Tab::Xtream);
            config_->set(ConfigKey::xtream_server, (same ? typed : account.server.toString()).toStdString());
            config_->set(ConfigKey::xtream_user, account.user.toStdString());
        }
    }
    auto on_open = on_open_;
    dismiss();
    if (on_open) on_open(chosen);
}

}  // namespace vestrel
