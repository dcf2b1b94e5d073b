// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Passwords of Xtream accounts, kept in the desktop's keyring (Secret
// Service, KWallet) through QtKeychain, never in config.cfg or any file of
// ours. Without a running keyring nothing is kept and the password is asked
// for again next time. QtKeychain's insecure fallback (a plain settings file)
// is never used.
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vestrel {

class Keyring {
public:
    virtual ~Keyring() = default;

    // done runs on the UI thread with the kept secret, or nothing when none
    // is kept or no keyring answers; it is not run once context is gone.
    virtual void read(const QString& key, QObject* context, std::function<void(std::optional<QString>)> done) = 0;
    // Keeps secret under key; a keyring that refuses or is missing is
    // reported in one line on standard output (the secret is not named).
    virtual void write(const QString& key, const QString& secret) = 0;

    // The keyring of the run: the desktop's, unless replaced.
    static Keyring& instance();
    // Replaces the keyring of the run (null: the desktop's again). Tests use
    // it so that no real keyring is written.
    static void set_instance(std::unique_ptr<Keyring> keyring);
};

// The desktop's keyring, under the service name "Vestrel".
class SystemKeyring : public Keyring {
public:
    void read(const QString& key, QObject* context, std::function<void(std::optional<QString>)> done) override;
    void write(const QString& key, const QString& secret) override;
};

// The key an Xtream account's password is kept under: user@host:port of its server.
QString xtream_keyring_key(const QUrl& server, const QString& user);

}  // namespace vestrel
