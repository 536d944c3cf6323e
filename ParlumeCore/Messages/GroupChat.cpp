/*
 * Fills the group records from JSON, checks a new group, and opens sealed posts and call keys. A
 * group read by from_json is only filled in; GroupChat::make is what checks one.
 * GroupMessage::open and GroupCall::openKey share one path: match the packet's ids, find the
 * sender's key in the group, let GroupPacket::open undo the box, then check what came out.
 * GroupPost is converted in both directions, since its JSON is the sealed plaintext, while
 * messages and calls are only read.
 */
#include "ParlumeCore/Messages/GroupChat.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/UnicodeText.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"

#include <algorithm>
#include <set>

namespace parlume {

namespace {

// Marked noreturn, so a caller can write `if (!found) invalidGroup();` and use the pointer on the
// next line.
[[noreturn]] void invalidGroup()
{
    throw MessagingError(MessagingError::Case::invalidGroup);
}

} // namespace

// ----- GroupChat ------------------------------------------------------------------------------

GroupChat GroupChat::make(const QUuid& id, const QUuid& owner, const QString& title, std::vector<Member> members)
{
    const QString trimmed = unicode::trimmed(title).toString();
    // Counted in UTF-8 bytes, not in QString's UTF-16 units: 60 letters "é" take 120 bytes and
    // pass, 61 take 122 and fail. A title of white space alone is trimmed to 0 bytes and refused.
    const qsizetype titleBytes = trimmed.toUtf8().size();
    if (titleBytes < 1 || titleBytes > maximumTitleBytes) invalidGroup();
    if (members.size() < minimumMembers || members.size() > maximumMembers) invalidGroup();
    std::set<QUuid> ids;
    for (const auto& member : members) {
        // The second part of the insert result is false when the id is already in the set, which
        // means two members share it.
        if (!ids.insert(member.id).second) invalidGroup();
    }
    if (!ids.contains(owner)) invalidGroup();
    for (const auto& member : members) {
        if (member.name.toUtf8().size() > maximumNameBytes) invalidGroup();
    }
    // A loop of its own after the name checks, so a name that is too long in the last member is
    // reported before a bad key in the first.
    for (const auto& member : members)
        DeviceIdentity::validatePublicKey(member.key);
    // The stored title is the trimmed one, so it can differ from the argument.
    return GroupChat{id, owner, trimmed, std::move(members)};
}

// The pointer leads into the `members` vector, so adding or removing members can leave it dangling
// even while the group lives.
const GroupChat::Member* GroupChat::findMember(const QUuid& memberID) const
{
    const auto found =
        std::find_if(members.begin(), members.end(), [&](const Member& member) { return member.id == memberID; });
    return found == members.end() ? nullptr : &*found;
}

std::optional<GroupChat::Member> GroupChat::member(const QUuid& memberID) const
{
    if (const Member* found = findMember(memberID)) return *found;
    return std::nullopt;
}

void to_json(Json& j, const GroupChat::Member& member)
{
    put(j, "id", member.id);
    put(j, "name", member.name);
    put(j, "key", member.key);
}

void from_json(const Json& j, GroupChat::Member& member)
{
    member.id = required<QUuid>(j, "id");
    member.name = required<QString>(j, "name");
    member.key = required<QString>(j, "key");
}

void to_json(Json& j, const GroupChat& group)
{
    put(j, "id", group.id);
    put(j, "owner", group.owner);
    put(j, "title", group.title);
    put(j, "members", group.members);
}

void from_json(const Json& j, GroupChat& group)
{
    group.id = required<QUuid>(j, "id");
    group.owner = required<QUuid>(j, "owner");
    group.title = required<QString>(j, "title");
    group.members = required<std::vector<GroupChat::Member>>(j, "members");
}

// ----- GroupPost ------------------------------------------------------------------------------

GroupPost GroupPost::make(const QString& text, Options options)
{
    GroupPost post;
    post.text = text;
    post.replyTo = options.replyTo;
    post.mentions = std::move(options.mentions);
    post.file = std::move(options.file);
    post.sharedAuthor = std::move(options.sharedAuthor);
    // An excerpt with nothing to answer would show a quote above a message that answers nothing.
    if (options.replyTo) post.replyExcerpt = MessageContent::excerpt(options.replyText);
    // Looks at post.file because options.file has already been moved from. A text of one space is
    // not empty, so such a post gets no voice excerpt.
    if (post.file && post.file->kind == MessageFile::Kind::voice && text.isEmpty() && options.voiceTranscript)
        post.voiceExcerpt = VoiceNotificationPreview::excerpt(*options.voiceTranscript);
    post.forwardedAuthor = MessageContent::authorExcerpt(options.forwardedAuthor);
    return post;
}

void to_json(Json& j, const GroupPost& post)
{
    put(j, "text", post.text);
    putOptional(j, "replyTo", post.replyTo);
    put(j, "mentions", post.mentions);
    putOptional(j, "file", post.file);
    putOptional(j, "sharedAuthor", post.sharedAuthor);
    putOptional(j, "replyExcerpt", post.replyExcerpt);
    putOptional(j, "voiceExcerpt", post.voiceExcerpt);
    putOptional(j, "forwardedAuthor", post.forwardedAuthor);
}

void from_json(const Json& j, GroupPost& post)
{
    post.text = required<QString>(j, "text");
    post.replyTo = optional<QUuid>(j, "replyTo");
    post.mentions = required<std::vector<QUuid>>(j, "mentions");
    post.file = optional<MessageFile>(j, "file");
    post.sharedAuthor = optional<QString>(j, "sharedAuthor");
    post.replyExcerpt = optional<QString>(j, "replyExcerpt");
    post.voiceExcerpt = optional<QString>(j, "voiceExcerpt");
    post.forwardedAuthor = optional<QString>(j, "forwardedAuthor");
}

// ----- GroupMessage ---------------------------------------------------------------------------

std::optional<QUuid> GroupMessage::author() const
{
    if (!packet) return std::nullopt;
    // If B re-seals a post of A, the packet has sender B and forwardedFrom A, and the author is A.
    return packet->forwardedFrom.value_or(packet->sender);
}

bool GroupMessage::isFromHistory() const
{
    return packet && packet->forwardedFrom.has_value();
}

GroupPost GroupMessage::open(const GroupChat& group, const QUuid& recipient, const DeviceIdentity& identity) const
{
    // The additional data is built from the packet's own id, so another message's packet would
    // still open. This comparison is what ties the packet to the message that lists it.
    if (!packet || packet->id != id) invalidGroup();
    // For a post re-sealed from the history this is the member who re-sealed it, not the author.
    const GroupChat::Member* sender = group.findMember(packet->sender);
    // The key to open with comes from the group's member record, never from the packet, so without
    // a record there is nothing to open with.
    if (!sender) invalidGroup();
    // The same condition as isFromHistory. The purpose is part of the additional data, so a
    // history packet opened as a message would fail.
    const auto purpose = packet->forwardedFrom ? GroupPacket::Purpose::history : GroupPacket::Purpose::message;
    const QByteArray plaintext = packet->open(group.id, purpose, recipient, sender->key, identity);
    GroupPost post = decodeJson<GroupPost>(plaintext);
    // A box that opens proves who sealed it, not that the file description in it is usable, so
    // that is checked separately.
    if (post.file && !post.file->isValid()) throw MessagingError(MessagingError::Case::invalidFile);
    return post;
}

void from_json(const Json& j, GroupMessage& message)
{
    message.id = required<QUuid>(j, "id");
    message.sequence = required<std::int64_t>(j, "sequence");
    message.change = optional<std::int64_t>(j, "change");
    message.sentAt = required<std::int64_t>(j, "sentAt");
    message.expiresAt = optional<std::int64_t>(j, "expiresAt");
    message.packet = optional<GroupPacket>(j, "packet");
}

// ----- GroupCall ------------------------------------------------------------------------------

QByteArray GroupCall::openKey(const GroupChat& group, const QUuid& recipient, const DeviceIdentity& identity) const
{
    // The key is looked up by `starter` while the additional data names packet.sender, so both
    // must be the same member.
    if (packet.id != id || packet.sender != starter) invalidGroup();
    const GroupChat::Member* sender = group.findMember(starter);
    if (!sender) invalidGroup();
    // The packet's own forwardedFrom, if any, is bound into the additional data like any field.
    const QByteArray key = packet.open(group.id, GroupPacket::Purpose::call, recipient, sender->key, identity);
    // The purpose `call` allows plaintexts of many lengths, so the exact key length has to be
    // checked after opening.
    if (key.size() != keySize) invalidGroup();
    return key;
}

// The packet is required here, while a GroupMessage may be read without one.
void from_json(const Json& j, GroupCall& call)
{
    call.startedAt = optional<std::int64_t>(j, "startedAt");
    call.id = required<QUuid>(j, "id");
    call.starter = required<QUuid>(j, "starter");
    call.packet = required<GroupPacket>(j, "packet");
}

} // namespace parlume
