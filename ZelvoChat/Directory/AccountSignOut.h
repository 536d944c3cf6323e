#pragma once

#include <QCoroTask>
#include <QObject>

namespace zelvo {

class AccountHistory;
class ContactProfiles;
class ConversationModels;
class ConversationMutes;
class DirectoryContext;
class DirectoryGroups;
class FriendRequests;
class SharedAppearances;

// Sign-out: this device starts afresh with an identity that belongs to no account, and everything
// of the old account goes, from every part that holds some of it and from the secret store.
class AccountSignOut : public QObject {
    Q_OBJECT

public:
    // The parts that hold something of the signed-in account.
    struct Holders {
        AccountHistory& history;
        ConversationModels& models;
        FriendRequests& friends;
        ContactProfiles& profiles;
        DirectoryGroups& groups;
        SharedAppearances& appearances;
        ConversationMutes& mutes;
    };

    AccountSignOut(DirectoryContext& context, const Holders& holders, QObject* parent = nullptr);

    // The fresh identity is stored first as the only content of "linked-account-v2"; then
    // everything of the old account goes (its history and archive key, its items, this device's
    // browser-vault keys). Throws MessagingError invalidConfiguration without an account, or the
    // secret store's failure to write the new record, and then has changed nothing. Removals the
    // store refuses are kept by name and tried again at the next start; `connectionError` says so.
    QCoro::Task<void> startLinkedAccount();

private:
    QCoro::Task<void> startLinkedAccountNow();

    DirectoryContext& context_;
    AccountHistory& history_;
    ConversationModels& models_;
    FriendRequests& friends_;
    ContactProfiles& profiles_;
    DirectoryGroups& groups_;
    SharedAppearances& appearances_;
    ConversationMutes& mutes_;
};

} // namespace zelvo
