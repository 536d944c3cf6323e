#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"

namespace zelvo {

class AccountAccess;
class DirectoryContext;
class StoredAccount;

// Enrolment: the account's pseudonym registered in the relay's directory, and on a new
// installation the account itself, with credentials that survive failed attempts.
class AccountEnrollment : public QObject {
    Q_OBJECT

public:
    AccountEnrollment(DirectoryContext& context, StoredAccount& account, AccountAccess& access,
                      QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~AccountEnrollment() override { lifetime_.cancel(); }

    // Registers the account's pseudonym in the relay's directory. On an installation without
    // settings it also makes the account: the device credentials for the wanted relay (the
    // invitation's, else `relay`, else the enrolment relay) are kept in the secret store item
    // "directory-enrollment" until a registration succeeds, so that every attempt sends the same
    // ones; then the settings are made and saved. With settings, an invitation or relay of another
    // relay is MessagingError invitationRelayMismatch before anything is touched; without identity
    // or during a device link, invalidConfiguration. Relay refusals are passed on (409:
    // pseudoUnavailable); CancelledError when cancelled or the device key changed meanwhile.
    QCoro::Task<void> enroll(QString pseudo, std::optional<parlume::FriendInvitationLink> invitation = std::nullopt,
                             std::optional<QString> relay = std::nullopt,
                             std::optional<QString> displayName = std::nullopt,
                             std::optional<QByteArray> avatar = std::nullopt, parlume::CancellationToken token = {});

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    DirectoryContext& context_;
    StoredAccount& storedAccount_;
    AccountAccess& access_;
};

} // namespace zelvo
