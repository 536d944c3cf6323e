#pragma once

// How the relay describes an account's friendships: its invitations and requests in both
// directions, its removed or blocked relationships, its pseudonym, its friends' calls and two
// per-friend sharing lists; and the accounts a pseudonym search finds.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

// One invitation link or friend request of this account, in either direction; identified by id.
struct FriendInvitation {
    // The id of the invitation link, or the one the requesting device chose for a request.
    QUuid id;
    // The other account's id as text; empty while nobody has claimed an invitation link.
    QString peer;
    // The other side's name; for a request to a pseudonym, that pseudonym (shown after "@").
    QString name;
    // The other side's device key (for a link seen by the claiming account: the inviter's key).
    QString publicKey;
    // This account has accepted (always true for the side that sent the request).
    bool accepted = false;
    // Both sides have accepted: the friendship exists.
    bool complete = false;
    // This account created the invitation or sent the request.
    bool outgoing = false;
    // Addressed to a pseudonym rather than made through a link.
    std::optional<bool> direct;
    std::optional<QString> displayName;

    bool operator==(const FriendInvitation&) const = default;

    // The short code both sides compare to see that each holds the other's key: eight groups of
    // four upper-case hexadecimal digits joined by spaces (39 characters). None when either key
    // is not padded base64 of 32 bytes, or when both keys are the same.
    std::optional<QString> confirmationCode(const QString& ownKey) const;
};

// The account's friend status, the answer to the friends request without a command.
struct FriendStatus {
    // A removed or blocked relationship. Also written: the offline directory keeps these.
    struct Stopped {
        QUuid peer;
        // This account did the blocking: the list of blocked accounts shows exactly these.
        bool ownedBlock = false;
        bool operator==(const Stopped&) const = default;
    };

    // A friend's call in progress.
    struct ActiveCall {
        struct Person {
            QUuid peer;
            QString name;
            bool operator==(const Person&) const = default;
        };

        QUuid peer;
        bool camera = false;
        std::optional<std::vector<Person>> with;
        std::optional<bool> canRequestJoin;
        std::optional<bool> joinRequested;

        bool operator==(const ActiveCall&) const = default;
    };

    std::vector<FriendInvitation> invites;
    std::vector<Stopped> stopped;
    // The account may open a new invitation link now.
    bool canInvite = false;
    std::optional<QString> pseudo;
    std::optional<std::vector<ActiveCall>> calls;
    // Friends who may see who takes part in this account's calls and ask to join them.
    std::optional<std::vector<QUuid>> callPresenceRecipients;
    // Friends from whom this account's camera or microphone use elsewhere is hidden.
    std::optional<std::vector<QUuid>> externalMediaExclusions;

    bool operator==(const FriendStatus&) const = default;
};

// One account found by a pseudonym search or suggested; identified by id.
struct FriendSearchResult {
    // The found account's device id: a friend request to this result is addressed to it.
    QUuid id;
    QString pseudo;
    QString publicKey;
    std::optional<QByteArray> avatar;

    bool operator==(const FriendSearchResult&) const = default;
};

void from_json(const Json& j, FriendInvitation& invitation);
void from_json(const Json& j, FriendStatus& status);
void to_json(Json& j, const FriendStatus::Stopped& stopped);
void from_json(const Json& j, FriendStatus::Stopped& stopped);
void from_json(const Json& j, FriendStatus::ActiveCall& call);
void from_json(const Json& j, FriendStatus::ActiveCall::Person& person);
void from_json(const Json& j, FriendSearchResult& result);

} // namespace parlume
