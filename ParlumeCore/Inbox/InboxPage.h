#pragma once

// The account inbox: the relay's view of one account across all its conversations, read through
// the single path "v1/inbox". A page holds the new direct messages past a cursor, the changes to
// messages, unread markers, missed calls, the delivery state and edits for the conversation
// previews, reactions and a summary of the account's groups.
//
// The records are read from the relay's JSON only, strictly: a required key that is missing or
// null, a value of the wrong type, a receipt status that is not one of the three or a malformed
// UUID fails the whole page, so a caller never moves its cursors past half a page. The operations
// keep no state (the caller keeps the cursors and revisions between calls) and may run at the same
// time from any task; none retries by itself.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/PreviewReceipt.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ParlumeCore/Relay/RelayURLs.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace parlume {

// What a page fetch of the account inbox asks for, in the order of the fetch's parameters.
struct InboxFetchParameters {
    // With it: "after" and "changed", and only then the wait item, the longer timeout of a
    // held request and the reaction cursor.
    std::optional<std::int64_t> after;
    std::int64_t changed = 0;
    // Asks the relay to hold the answer until something new arrives.
    bool wait = false;
    // Sent when wait or noWait is set; an empty text is sent as an empty value.
    std::optional<QString> unreadRevision;
    // Asks the relay to answer at once; wins over wait for the wait item.
    bool noWait = false;
    // Asks for reactions (with after only): the reaction cursor, "start" without one.
    bool reactions = false;
    std::optional<std::int64_t> reactionCursor;
    std::optional<QString> groupRevision;
    bool previewEdits = false;

    bool operator==(const InboxFetchParameters&) const = default;
};

struct InboxPage {
    // A change to a message already delivered.
    struct Change {
        QUuid id;
        // The message was deleted.
        bool removed = false;
        // Unix seconds.
        std::optional<std::int64_t> expiresAt;

        bool operator==(const Change&) const = default;
    };

    // One unread message.
    struct Unread {
        QUuid chat;
        QUuid id;
        // The message's relay sequence.
        std::int64_t sequence = 0;
        // Unix seconds; the key is "expires", not "expiresAt".
        std::optional<std::int64_t> expires;

        bool operator==(const Unread&) const = default;
    };

    // One reaction. The relay sends it as one object: these keys beside the keys of the extra.
    struct Reaction {
        QUuid chat;
        bool group = false;
        // The relay sequence of the message reacted to.
        std::int64_t messageSequence = 0;
        // Unix seconds.
        std::optional<std::int64_t> expiresAt;
        MessageExtra extra;

        bool operator==(const Reaction&) const = default;
    };

    // The account's groups as the relay summarises them; the inbox synchronisation reads the map.
    struct GroupSync {
        QString revision;
        std::map<QString, QString> groups;

        bool operator==(const GroupSync&) const = default;
    };

    // The answer of the notification-message lookup.
    struct NotificationMessage {
        std::optional<QUuid> chat;
        std::optional<StoredMessage> direct;
        std::optional<GroupMessage> group;

        bool operator==(const NotificationMessage&) const = default;
    };

    // What a page fetch asks for.
    using FetchParameters = InboxFetchParameters;

    std::optional<GroupSync> groupSync;
    // The message cursor reached: the next fetch sends it as "after".
    std::int64_t cursor = 0;
    // The change cursor reached: the next fetch sends it as "changed".
    std::int64_t changeCursor = 0;
    std::vector<StoredMessage> messages;
    std::vector<Change> changes;
    std::optional<std::vector<Unread>> unread;
    std::optional<QString> unreadRevision;
    std::optional<std::vector<MissedCall>> missedCalls;
    // Delivery state per conversation, keyed by the conversation's UUID text in either case: read
    // it with previewReceipt().
    std::optional<std::map<QString, PreviewReceipt>> previewReceipts;
    std::optional<std::vector<MessageExtra>> previewEdits;
    std::optional<std::int64_t> reactionCursor;
    std::optional<std::vector<Reaction>> reactions;

    bool operator==(const InboxPage&) const = default;

    // The receipt of a conversation: looked up by the lower-case text of its UUID first, then by
    // the upper-case text.
    std::optional<PreviewReceipt> previewReceipt(const QUuid& chat) const;

    static constexpr std::chrono::seconds timeout{10};
    static constexpr std::chrono::seconds heldTimeout{33};

    // ----- Requests ------------------------------------------------------------------------

    // The request of every operation: GET of "v1/inbox" under the relay base URL with `queryItems`
    // in their order (percent-encoded; no query string without items), 10 seconds, the bearer
    // token. Throws what RelayConnection throws (invalidServer, invalidConfiguration).
    static RelayRequest request(const RelayConfiguration& configuration, const QueryItems& queryItems);
    // The page fetch's request, with its query items, timeout and headers. Throws as request().
    static RelayRequest fetchRequest(const RelayConfiguration& configuration, const FetchParameters& parameters);

    // ----- Operations ----------------------------------------------------------------------
    //
    // They fail with what request() throws before anything is sent, with the relay's and the
    // network's errors of sendRelayRequest unchanged (but for the fallbacks named below), and with
    // DecodingError for an answer that does not decode, which never leads to a fallback.

    // One page.
    static QCoro::Task<InboxPage> fetch(RelayConfiguration configuration, FetchParameters parameters = {},
                                        CancellationToken cancellation = {});
    // The unread markers alone: "unread" = "1", answered with a bare JSON array.
    static QCoro::Task<std::vector<Unread>> fetchUnread(RelayConfiguration configuration,
                                                        CancellationToken cancellation = {});
    // The conversation of a message, or none. A relay that refuses the lookup with status 400 or
    // 404 is asked for the unread markers instead, and the conversation of the marker of that
    // message (if any) is the answer.
    static QCoro::Task<std::optional<QUuid>> destination(QUuid ofMessage, RelayConfiguration configuration,
                                                         CancellationToken cancellation = {});
    // One message with its conversation ("message" then "prefetch" = "1"). A refusal with status
    // 400 or 404 falls back to destination(), and the answer then holds the conversation alone.
    static QCoro::Task<NotificationMessage> notificationMessage(QUuid id, RelayConfiguration configuration,
                                                                CancellationToken cancellation = {});
};

void from_json(const Json& j, InboxPage::Change& change);
void from_json(const Json& j, InboxPage::Unread& unread);
void from_json(const Json& j, InboxPage::Reaction& reaction);
void from_json(const Json& j, InboxPage::GroupSync& groupSync);
void from_json(const Json& j, InboxPage::NotificationMessage& message);
void from_json(const Json& j, InboxPage& page);

} // namespace parlume
