// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/start/keyring.h"

#include <qt6keychain/keychain.h>

#include <QPointer>
#include <QUrl>

#include <cstdio>

namespace vestrel {

namespace {

// Keeps and fetches account passwords through QtKeychain jobs and holds the one keyring object the
// run shares. Reading and writing start a job and return at once; the outcome arrives later in the
// job's finished signal, which a read passes on and a write uses only to report a failure. A
// password is found again only if xtream_keyring_key gets the same user, host and port as when it
// was kept.
constexpr const char* kService = "Vestrel";

std::unique_ptr<Keyring>& current() {
    static std::unique_ptr<Keyring> keyring;
    return keyring;
}

}  // namespace

Keyring& Keyring::instance() {
    std::unique_ptr<Keyring>& k = current();
    if (!k) k = std::make_unique<SystemKeyring>();
    return *k;
}

// The previous keyring is destroyed here, so a reference obtained from instance() must not be held
// across this call.
void Keyring::set_instance(std::unique_ptr<Keyring> keyring) { current() = std::move(keyring); }

void SystemKeyring::read(const QString& key, QObject* context, std::function<void(std::optional<QString>)> done) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    // The job frees itself after finishing, so nothing here keeps or deletes it.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, [guard, done = std::move(done)](QKeychain::Job* j) {
        if (!guard) return;
        auto* r = static_cast<QKeychain::ReadPasswordJob*>(j);
        // An empty stored text is reported as no password at all.
        if (r->error() == QKeychain::NoError && !r->textData().isEmpty()) done(r->textData());
        else done(std::nullopt);
    });
    job->start();
}

void SystemKeyring::write(const QString& key, const QString& secret) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    QObject::connect(job, &QKeychain::Job::finished, [key](QKeychain::Job* j) {
        if (j->error() == QKeychain::NoError) return;
        std::printf("[Keyring] The password of %s is not kept (it is asked for next time): %s\n",
                    key.toUtf8().constData(), j->errorString().toUtf8().constData());
        std::fflush(stdout);
    });
    job->start();
}

QString xtream_keyring_key(const QUrl& server, const QString& user) {
    QString where = server.host();
    // port() is -1 when the address names none, and the key then ends at the host. User ann on
    // host tv with port 8080 gives xtream:ann@tv:8080.
    if (server.port() > 0) where += QLatin1Char(':') + QString::number(server.port());
    return QStringLiteral("xtream:%1@%2").arg(user, where);
}

}  // namespace vestrel
