/*
 * Validates, opens and encodes the account's own title for a group. openTitle works from the
 * outside in: the revision and the packet's fields, then the box, then the JSON inside it, and
 * last the title's own rules.
 */
#include "ParlumeCore/Messages/AccountGroupTitle.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/UnicodeText.h"

namespace parlume {

// The limit counts UTF-8 bytes, not characters: 40 characters of three bytes make 120 and pass, 41
// make 123 and fail. Trimming only shortens, so an equal size means there was nothing to trim.
bool AccountGroupTitle::isValidTitle(const std::optional<QString>& title)
{
    if (!title) return true;
    const qsizetype bytes = title->toUtf8().size();
    return bytes >= 1 && bytes <= maximumTitleBytes && unicode::trimmed(*title).size() == title->size();
}

std::optional<QString> AccountGroupTitle::openTitle(const QUuid& group, const QUuid& device,
                                                    const DeviceIdentity& identity) const
{
    const auto invalidResponse = [] { return MessagingError(MessagingError::Case::invalidResponse); };
    if (revision < 1) throw invalidResponse();
    // Only a device of the account seals the title, and always to itself: anything else is not a
    // title this account wrote.
    if (!packet || packet->sender != device || packet->forwardedFrom) throw invalidResponse();
    // Sender and recipient are the same device, so its own public key stands as the sender's key.
    const QByteArray plaintext =
        packet->open(group, GroupPacket::Purpose::accountTitle, device, identity.publicKeyText(), identity);
    const auto value = decodeJson<Value>(plaintext);
    // A plaintext of {} passes as an absent title, which tells the caller it was cleared; an empty
    // text has 0 bytes and throws.
    if (!isValidTitle(value.title)) throw invalidResponse();
    return value.title;
}

void to_json(Json& j, const AccountGroupTitle::Value& value)
{
    putOptional(j, "title", value.title);
}

void from_json(const Json& j, AccountGroupTitle::Value& value)
{
    value.title = optional<QString>(j, "title");
}

void to_json(Json& j, const AccountGroupTitle& title)
{
    put(j, "revision", title.revision);
    putOptional(j, "packet", title.packet);
}

void from_json(const Json& j, AccountGroupTitle& title)
{
    title.revision = required<std::int64_t>(j, "revision");
    title.packet = optional<GroupPacket>(j, "packet");
}

} // namespace parlume
