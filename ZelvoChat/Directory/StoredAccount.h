#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class AccountHistory;
class ContactProfiles;
class DirectoryContext;

// The account as this device's secret store keeps it: read when the directory is made, and its
// settings saved and published in one place. The operations that touch the secret store run one at
// a time on the context's queue, in the order they were called; each write happens before the
// published state changes, and a failed write leaves the state as it was.
class StoredAccount : public QObject {
    Q_OBJECT

public:
    // Shown when "configuration" is stored without the key that goes with it: making a new key
    // would leave the account unreachable, so nothing is made.
    static inline const QString missingIdentityText =
        QStringLiteral("La clé de cet appareil est introuvable dans le trousseau ; le compte ne peut pas être ouvert.");
    // Shown after a sign-out whose removals the secret store refused in part.
    static inline const QString leftoverKeysText =
        QStringLiteral("Certaines clés de l’ancien compte n’ont pas pu être effacées du trousseau. ZelvoChat "
                       "réessaiera au prochain démarrage.");
    // Shown when a stored record of the account cannot be read.
    static inline const QString unreadableAccountText =
        QStringLiteral("Les données du compte enregistrées dans le trousseau sont illisibles.");

    StoredAccount(DirectoryContext& context, AccountHistory& history, ContactProfiles& profiles,
                  QObject* parent = nullptr);

    bool loading() const { return loads_ > 0; }
    // Reads the account from the secret store: the linked account ("linked-account-v2", else the
    // older "linked-account"), else "identity" and "configuration". A fresh identity is made and
    // stored only when neither "identity" nor "configuration" exists. Removals left over from a
    // sign-out are retried first. Failures end up in `connectionError`; the UI retries by calling
    // this again.
    QCoro::Task<void> loadStoredAccount();
    void retryLoad();

    // The one place where settings are stored in the secret store and published: inside the
    // linked account when there is one, else as "configuration". Another relay configuration
    // detaches the history (another address of the same relay keeps it); another contact list
    // signals "directory". MessagingError invalidConfiguration without identity or while a device
    // link is pending; the secret store's failure, with nothing changed.
    QCoro::Task<void> saveSettings(parlume::ConversationSettings settings);
    // The same inside a turn of the secret-store operations that the caller holds already.
    QCoro::Task<void> saveSettingsNow(parlume::ConversationSettings settings);
    // Applies `change` to the current settings and saves them, in one turn of the secret-store
    // operations, when they still carry `account`; returns whether anything was saved.
    QCoro::Task<bool> saveSettingsFor(parlume::RelayConfiguration account,
                                      std::function<void(parlume::ConversationSettings&)> change);
    // First-time setup from a configuration typed by the user (this device and one peer).
    QCoro::Task<void> configureManually(parlume::RelayConfiguration configuration);
    // Points the account at another relay or device id; the relay's answers of the old one go.
    QCoro::Task<void> changeRelay(parlume::RelayConfiguration configuration);
    // Adds the configuration's peer as a contact, or puts it in place of `replacing`.
    QCoro::Task<void> addContact(parlume::RelayConfiguration configuration,
                                 std::optional<QUuid> replacing = std::nullopt);

Q_SIGNALS:
    void loadingChanged();

private:
    QCoro::Task<void> loadAccountNow();

    DirectoryContext& context_;
    AccountHistory& history_;
    ContactProfiles& profiles_;
    int loads_ = 0;
};

} // namespace zelvo
