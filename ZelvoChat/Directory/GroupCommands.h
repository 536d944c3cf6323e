#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Groups/GroupClient.h"

namespace zelvo {

class AccountHistory;
class ConversationModels;
class ConversationPresentations;
class DirectoryContext;
class DirectoryGroups;

// The group commands the views call: creating a group, running a group operation, temporary
// membership, the account's own group title, and removing conversations and groups.
//
// Each throws the group client's error unchanged; MessagingError invalidGroup without settings,
// identity, or (where a group is named) an accepted group of that id.
class GroupCommands : public QObject {
    Q_OBJECT

public:
    using Contact = parlume::ConversationSettings::Contact;

    GroupCommands(DirectoryContext& context, DirectoryGroups& groups, AccountHistory& history,
                  ConversationPresentations& presentations, ConversationModels& models, QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~GroupCommands() override { lifetime_.cancel(); }

    // Creates the group with this account first and the contacts after it (1 to 7 of them), marks
    // its creation and refreshes the groups. Invalid content fails before anything is sent.
    QCoro::Task<QUuid> createGroup(QUuid id, QString title, std::vector<Contact> members);
    // Runs `operation` with a client of the account and this device's identity, then refreshes
    // the groups.
    QCoro::Task<void>
    withGroupClient(std::function<QCoro::Task<void>(parlume::GroupClient, parlume::DeviceIdentity)> operation);
    // The user's answer to the invitation of a listed group not yet accepted, told to the relay,
    // then the groups refreshed: accepted, the group opens; declined, it leaves the list. An
    // acceptance of a group already accepted sends nothing; invalidGroup for a group not listed.
    QCoro::Task<void> respondToGroupInvitation(QUuid group, bool accept);
    // Adds the contact to the group, for the given time or for good. A contact already a temporary
    // member is left as it is, without a request.
    QCoro::Task<void> changeMembership(Contact contact, QUuid group,
                                       std::optional<parlume::GroupTemporaryMembership> membership);
    // The account's own title of the group (none removes it), kept sealed on the relay; the local
    // custom title follows only a newer revision. CancelledError when the account changed meanwhile.
    QCoro::Task<void> setGroupTitle(std::optional<QString> title, QUuid group);
    // Hides the conversation up to its latest sequence (the group's snapshot, else the inbox
    // cursor) and cuts its archived thread there. MessagingError invalidConfiguration without
    // settings or when the account changed meanwhile.
    QCoro::Task<void> removeConversation(QUuid conversation);
    // Forgets a group on this device: listed no more, its thread revoked and removed, its images
    // forgotten. Never fails.
    QCoro::Task<void> removeGroup(QUuid group);

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    DirectoryContext& context_;
    DirectoryGroups& groups_;
    AccountHistory& history_;
    ConversationPresentations& presentations_;
    ConversationModels& models_;
};

} // namespace zelvo
