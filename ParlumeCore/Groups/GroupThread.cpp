/*
 * Decodes the relay's thread poll into records and picks the key that opens a member's extra.
 * Decoding a page runs the decoders of the records nested in it, so a single receipt without its
 * serial fails the whole page.
 */
#include "ParlumeCore/Groups/GroupThread.h"

#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

void to_json(Json& j, const GroupReceipt& receipt)
{
    put(j, "serial", receipt.serial);
    put(j, "sequence", receipt.sequence);
    putOptional(j, "received", receipt.received);
    putOptional(j, "read", receipt.read);
}

void from_json(const Json& j, GroupReceipt& receipt)
{
    receipt.serial = required<std::int64_t>(j, "serial");
    receipt.sequence = required<std::int64_t>(j, "sequence");
    receipt.received = optional<bool>(j, "received");
    receipt.read = optional<bool>(j, "read");
}

void from_json(const Json& j, GroupThread& thread)
{
    thread.messages = required<std::vector<GroupMessage>>(j, "messages");
    thread.changes = required<std::vector<GroupMessage>>(j, "changes");
    thread.seconds = required<MessageLifetime>(j, "seconds");
    thread.members = required<std::vector<QUuid>>(j, "members");
    // From here on absent and empty stay apart: without a "receipts" key the field holds no list,
    // while [] gives a list of size 0.
    thread.call = optional<GroupCall>(j, "call");
    thread.hippieVisits = optional<std::vector<HippieVisit>>(j, "hippieVisits");
    thread.extras = optional<std::vector<MessageExtra>>(j, "extras");
    thread.receipts = optional<std::vector<GroupReceipt>>(j, "receipts");
    thread.previewReceipt = optional<PreviewReceipt>(j, "previewReceipt");
}

QString openGroupExtra(const MessageExtra& extra, const GroupChat& group, const QUuid& recipient,
                       const DeviceIdentity& identity)
{
    // Whoever is not in the group has no key here; a key found elsewhere would let a stranger's
    // box pass for a member's.
    const GroupChat::Member* sender = group.findMember(extra.sender());
    // GroupClient::stageHistory catches this type for each extra and goes on with the next; an
    // error outside MessagingError and CryptoError would end its whole run.
    if (!sender) throw MessagingError(MessagingError::Case::unexpectedParticipants);
    return extra.open(recipient, identity, sender->key);
}

} // namespace parlume
