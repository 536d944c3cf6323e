#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class AccountHistory;
class ContactProfiles;
class ConversationModels;
class DirectoryContext;
class DirectoryGroups;
class StoredAccount;

// The account's access to its relay: the probe that reads the friend status with the stored
// token, the reconfiguration of a device whose token the relay refuses, the sync of the account's
// contact book, and the loop that keeps the friend status, the contact book and the groups current.
//
// Each operation starts on the main thread and, after every wait, checks that the account is still
// the one it started with (the relay configuration, all six fields) and that it was not cancelled;
// otherwise it stops and leaves no trace.
class AccountAccess : public QObject {
    Q_OBJECT

public:
    // Shown while the relay refuses the token stored on this device.
    static inline const QString accessRefusedText =
        QStringLiteral("Le relais répond, mais l’accès enregistré sur cet appareil est refusé.");

    AccountAccess(DirectoryContext& context, StoredAccount& account, AccountHistory& history, ContactProfiles& profiles,
                  ConversationModels& models, DirectoryGroups& groups, QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~AccountAccess() override { lifetime_.cancel(); }

    // The access probe: asks the relay for the friend status with the stored token. Success folds
    // completed invitations into the settings, clears the setup errors and publishes the status; a
    // 401 to the token still configured marks it refused, erases the offline history and drops the
    // groups, and is thrown either way. Other failures are thrown with nothing changed.
    QCoro::Task<void> refreshAccount(parlume::CancellationToken token = {});
    // For a refused token: tries once more; when the relay still refuses, the account is kept as a
    // "retired-device-" item and this device goes back to enrolment with a fresh key.
    QCoro::Task<void> reconfigureDevice(parlume::CancellationToken token = {});
    // One pass of the account's contact book: contacts the relay lacks are uploaded, those this
    // device lacks are merged and saved one by one. An entry that cannot be read or merged is
    // logged by id and skipped. A relay without a contact book is no error.
    QCoro::Task<void> syncAccountContacts(parlume::CancellationToken token = {});
    // Keeps the friend status, the contact book and the groups current; ends when cancelled.
    QCoro::Task<void> watchDirectory(parlume::CancellationToken token = {});

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    // Refreshes may overlap (a start's and one after a change): each is numbered when it asks,
    // and an answer older than the one already applied is dropped, so a slow early answer never
    // takes back what a later one showed (a link just created, a request just accepted).
    std::uint64_t statusAsked_ = 0;
    std::uint64_t statusApplied_ = 0;
    QCoro::Task<void> retireAccountNow(parlume::ConversationSettings captured);
    // Drops what depended on the account's access: the conversation models and the groups.
    void dropAccountAccess();

    DirectoryContext& context_;
    StoredAccount& storedAccount_;
    AccountHistory& history_;
    ContactProfiles& profiles_;
    ConversationModels& models_;
    DirectoryGroups& groups_;
};

} // namespace zelvo
