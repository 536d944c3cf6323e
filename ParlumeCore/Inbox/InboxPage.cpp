/*
 * Decodes the inbox answers and finds a conversation's receipt in a decoded page. The decoders
 * fill their target field by field and let errors through, so a throw can leave it half filled:
 * use a record only after its from_json has returned.
 */
#include "ParlumeCore/Inbox/InboxPage.h"

namespace parlume {

std::optional<PreviewReceipt> InboxPage::previewReceipt(const QUuid& chat) const
{
    // A page without the map and a map without this conversation give the same answer, so the
    // caller cannot tell them apart here.
    if (!previewReceipts) return std::nullopt;
    const QString upper = uuidText(chat);
    // The map compares keys exactly. If both spellings are present the lower-case entry wins, and
    // a key of mixed case is not found.
    for (const QString& key : {upper.toLower(), upper}) {
        if (const auto found = previewReceipts->find(key); found != previewReceipts->end()) return found->second;
    }
    return std::nullopt;
}

void from_json(const Json& j, InboxPage::Change& change)
{
    change.id = required<QUuid>(j, "id");
    change.removed = required<bool>(j, "removed");
    change.expiresAt = optional<std::int64_t>(j, "expiresAt");
}

void from_json(const Json& j, InboxPage::Unread& unread)
{
    unread.chat = required<QUuid>(j, "chat");
    unread.id = required<QUuid>(j, "id");
    unread.sequence = required<std::int64_t>(j, "sequence");
    unread.expires = optional<std::int64_t>(j, "expires");
}

void from_json(const Json& j, InboxPage::Reaction& reaction)
{
    reaction.chat = required<QUuid>(j, "chat");
    reaction.group = required<bool>(j, "group");
    reaction.messageSequence = required<std::int64_t>(j, "messageSequence");
    reaction.expiresAt = optional<std::int64_t>(j, "expiresAt");
    // The extra's keys sit in the same object, not under a key of their own.
    reaction.extra = Codec<MessageExtra>::decode(j);
}

void from_json(const Json& j, InboxPage::GroupSync& groupSync)
{
    groupSync.revision = required<QString>(j, "revision");
    groupSync.groups = required<std::map<QString, QString>>(j, "groups");
}

// No key is required, so {} decodes without an error to a record with all three fields absent.
// Callers must check each field before using it.
void from_json(const Json& j, InboxPage::NotificationMessage& message)
{
    message.chat = optional<QUuid>(j, "chat");
    message.direct = optional<StoredMessage>(j, "direct");
    message.group = optional<GroupMessage>(j, "group");
}

void from_json(const Json& j, InboxPage& page)
{
    page.groupSync = optional<InboxPage::GroupSync>(j, "groupSync");
    // Both cursors are required because their default of 0 would pass for a real position: the
    // next fetch would send "after" as 0 and read from there again.
    page.cursor = required<std::int64_t>(j, "cursor");
    page.changeCursor = required<std::int64_t>(j, "changeCursor");
    page.messages = required<std::vector<StoredMessage>>(j, "messages");
    page.changes = required<std::vector<InboxPage::Change>>(j, "changes");
    page.unread = optional<std::vector<InboxPage::Unread>>(j, "unread");
    page.unreadRevision = optional<QString>(j, "unreadRevision");
    page.missedCalls = optional<std::vector<MissedCall>>(j, "missedCalls");
    page.previewReceipts = optional<std::map<QString, PreviewReceipt>>(j, "previewReceipts");
    page.previewEdits = optional<std::vector<MessageExtra>>(j, "previewEdits");
    page.reactionCursor = optional<std::int64_t>(j, "reactionCursor");
    page.reactions = optional<std::vector<InboxPage::Reaction>>(j, "reactions");
}

} // namespace parlume
