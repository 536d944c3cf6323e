// What bench/startup.sh starts the application on: a profile of its own with a configured account
// of COUNT direct conversations, written through the stores the application reads at its start:
// the account (key and settings) in the Secret Service of the session, and one message in each
// conversation in the account's offline history, so that the list opens with its previews, ordered
// by their last message (which is not the order of the names).
//
//     bench_seed_profile PROFILE COUNT [RELAY]
//
// RELAY is the account's relay address; by default one where nothing answers, so that the start
// measured reads only what this device keeps. Run it in the session (bus, keyring, home folder)
// the application then runs in. Fails, saying why, when a store refuses.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"
#include "ZelvoChat/Platform/linux/SecretServiceStore.h"
#include "ZelvoChat/Workspace/SingleInstance.h"
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"

#include <QDateTime>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

using namespace parlume;
using namespace parlume::testing;

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "bench_seed_profile: %s\n", what);
    return 1;
}

// A name for the n-th conversation: first names and a number, so that the names sort apart.
QString nameOf(int n)
{
    static const char* const names[] = {"Camille", "Léa",    "Hugo", "Chloé", "Louis",   "Manon",  "Jules",
                                        "Inès",    "Arthur", "Zoé",  "Lucas", "Jeanne",  "Nathan", "Alice",
                                        "Gabriel", "Rose",   "Adam", "Lina",  "Raphaël", "Anna"};
    constexpr int count = int(std::size(names));
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(names[n % count])).arg(n / count + 1);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3 || arguments.size() > 4) return fail("usage: bench_seed_profile PROFILE COUNT [RELAY]");
    const QString profile = arguments[1];
    bool number = false;
    const int count = arguments[2].toInt(&number);
    if (!zelvo::SingleInstance::isValidProfile(profile) || profile.isEmpty()) return fail("no valid profile name");
    if (!number || count < 1) return fail("COUNT is a number of conversations, 1 or more");
    const QString relay = arguments.size() == 4 ? arguments[3] : QStringLiteral("http://127.0.0.1:9");

    // The folders and keyring items of the profile, named as the application names them.
    QCoreApplication::setOrganizationDomain(QStringLiteral("parlume.fr"));
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoChat-") + profile);
    zelvo::SecretServiceStore::setProfile(profile);
    SettingsStore& settings = SettingsStore::standard();
    // The permission introduction was shown on an earlier run: no sheet covers the list.
    settings.setValue(QStringLiteral("permissions.introduction.v1"), true);

    ConversationSettings account;
    account.address = relay;
    account.device = QUuid::createUuid();
    account.token = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex() + QByteArray("0123456789a"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int n = 0; n < count; ++n)
        account.contacts.push_back({QUuid::createUuid(), DeviceIdentity().publicKeyText(), nameOf(n), now - 86'400});
    zelvo::SecretServiceStore secrets;
    try {
        runTask(secrets.save(zelvo::AccountKeychain::service, zelvo::AccountKeychain::identityItem,
                             DeviceIdentity().rawRepresentation()));
        runTask(secrets.save(zelvo::AccountKeychain::service, zelvo::AccountKeychain::configurationItem,
                             encodeJson(account)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_seed_profile: the keyring refused the account: %s\n", error.what());
        return 1;
    }

    // The account's history, opened (its key made) as the application opens it.
    const auto directory = startDirectory(directoryEnvironment(secrets, settings));
    if (directory->loading() || !directory->configured()) return fail("the account stored does not load back");
    std::shared_ptr<zelvo::OfflineHistoryStore> store;
    try {
        store = runTask(directory->history().openOfflineHistory(true));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_seed_profile: the history does not open: %s\n", error.what());
        return 1;
    }
    const std::shared_ptr<zelvo::OfflineHistory> history = store ? store->threads() : nullptr;
    if (!history) return fail("the account has no history of its conversations");
    for (int n = 0; n < count; ++n) {
        const auto& contact = account.contacts[std::size_t(n)];
        zelvo::OfflineHistoryRow row;
        row.message.id = QUuid::createUuid();
        row.message.sequence = 1;
        row.message.author = contact.id;
        row.message.content = MessageContent::make(QStringLiteral("À tout à l’heure, %1 !").arg(n));
        // Spread over the last days in an order of their own, unlike the names'.
        row.message.sentAt = now - 60 - (n * 7919 % count) * 97;
        const bool stored = runTask(history->store(contact.id, {row}, {}, {}));
        if (!stored) return fail("the history refused a conversation");
    }
    if (!processEventsUntil([&] { return !history->isBusy(); })) return fail("the history's writes did not finish");
    std::printf("bench_seed_profile: profile %s holds %d conversations\n", qPrintable(profile), count);
    return 0;
}
