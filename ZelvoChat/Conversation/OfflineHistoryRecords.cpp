/*
 * Turns group messages into stored rows, applies changes and expiry to a stored thread, and
 * converts threads, identities and the directory to and from JSON. Changes enter through apply(),
 * which lets the version recorded for a message only rise, while prune() later drops what has
 * expired or fallen to the cut-off. Both remove a row's decorations with it but keep its version,
 * so a late, older change cannot bring the message back. Threads are written as hand-built text by
 * encodeThread() and read through the document tree, so the two sides must agree on every key.
 */
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <algorithm>
#include <exception>

namespace zelvo {

using namespace parlume;

// ----- Rows from group messages ---------------------------------------------------------------

std::optional<OfflineHistoryRow> OfflineHistoryRow::fromGroupMessage(const GroupMessage& message,
                                                                     const GroupChat& group, const QUuid& recipient,
                                                                     const DeviceIdentity& identity,
                                                                     const QDateTime& now)
{
    std::optional<QDateTime> expiresAt;
    if (message.expiresAt) {
        // A date the calendar cannot hold could never be written back; such a message is left out
        // like an expired one.
        expiresAt = dateFromUnixSeconds(*message.expiresAt);
        // The bound is inclusive: a message that expires exactly at `now` is already gone. Expiry
        // and author are tested before the message is opened, which spares that work for messages
        // that would be dropped anyway.
        if (!expiresAt->isValid() || *expiresAt <= now) return std::nullopt;
    }
    const std::optional<QUuid> author = message.author();
    if (!author) return std::nullopt;
    GroupPost post;
    // A message that does not open costs only itself: the caller gets none and can go on with the
    // others.
    try {
        post = message.open(group, recipient, identity);
    } catch (const std::exception&) {
        return std::nullopt;
    }

    OfflineHistoryRow row;
    row.message.id = message.id;
    row.message.sequence = message.sequence;
    row.message.replyTo = post.replyTo;
    row.message.author = *author;
    row.message.content = MessageContent::make(post.text, {.file = post.file,
                                                           .replyExcerpt = MessageContent::excerpt(post.replyExcerpt),
                                                           .voiceExcerpt = post.voiceExcerpt,
                                                           .forwardedAuthor = post.forwardedAuthor});
    row.message.outgoing = *author == recipient;
    row.message.sentAt = message.sentAt;
    row.message.expiresAt = expiresAt;
    // A current member's name wins. The name carried in the post is used only for a message from
    // history whose author is not in the group, and the fixed label covers the rest. The result is
    // stored in the row, so a later change of the group does not alter it.
    if (const GroupChat::Member* member = group.findMember(*author))
        row.sender = member->name;
    else if (message.isFromHistory() && post.sharedAuthor)
        row.sender = post.sharedAuthor;
    else
        row.sender = formerMemberName();
    row.mentionsYou = std::find(post.mentions.begin(), post.mentions.end(), recipient) != post.mentions.end();
    return row;
}

// ----- Threads --------------------------------------------------------------------------------

namespace {

// A message without an expiry never expires; one that has it is expired from that very instant.
bool hasExpired(const ConversationMessage& message, const QDateTime& now)
{
    return message.expiresAt && *message.expiresAt <= now;
}

} // namespace

bool OfflineHistoryThread::apply(const OfflineHistoryChange& change, const QDateTime& now)
{
    const auto recorded = versions.find(change.id);
    // An unknown message counts as version 0, so a first change needs at least 1. With 5 recorded,
    // 5 is refused and 6 passes, so applying the same change twice has no further effect. Once
    // deletionMark is recorded nothing passes.
    if (change.version <= (recorded == versions.end() ? 0 : recorded->second)) return false;

    if (change.removed) {
        // Recorded even when no row is stored: after a removal at version 7, a row arriving late
        // with version 4 is refused.
        versions[change.id] = change.version;
        rows.erase(change.id);
        decorations.erase(change.id);
        return true;
    }

    OfflineHistoryRow chosen;
    if (change.row) {
        chosen = *change.row;
    } else {
        const auto stored = rows.find(change.id);
        // Leaves before the version is recorded. If a re-dating at version 3 comes ahead of its
        // row, the row can still be applied at version 2 or 3.
        if (stored == rows.end()) return false;
        chosen = stored->second;
        chosen.message.expiresAt = change.expiresAt;
    }
    // Recorded before the row is judged, so a row dropped below still counts as applied and older
    // changes to it stay refused.
    versions[change.id] = change.version;
    if (chosen.message.sequence <= cutoff || hasExpired(chosen.message, now)) {
        rows.erase(change.id);
        decorations.erase(change.id);
    } else {
        // Decorations are left alone here: new content or a new expiry does not clear them.
        rows.insert_or_assign(change.id, std::move(chosen));
    }
    return true;
}

bool OfflineHistoryThread::prune(const QDateTime& now)
{
    bool removed = false;
    for (auto it = rows.begin(); it != rows.end();) {
        // The cut-off is inclusive: at 10, sequence 10 goes and 11 stays.
        if (it->second.message.sequence <= cutoff || hasExpired(it->second.message, now)) {
            // Must come before the row is erased, because the key is read through the iterator
            // that erase() invalidates.
            decorations.erase(it->first);
            it = rows.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

std::optional<QDateTime> OfflineHistoryThread::nextExpiry() const
{
    // The cut-off plays no part, and a date already past is returned as it is if prune() has not
    // yet dropped its row.
    std::optional<QDateTime> earliest = accessUntil;
    for (const auto& [id, row] : rows) {
        const auto& expiresAt = row.message.expiresAt;
        if (expiresAt && (!earliest || *expiresAt < *earliest)) earliest = expiresAt;
    }
    return earliest;
}

std::vector<ConversationMessage> OfflineHistoryThread::orderedMessages() const
{
    std::vector<ConversationMessage> messages;
    messages.reserve(rows.size());
    for (const auto& [id, row] : rows)
        messages.push_back(row.message);
    // The input is in message ID order, so messages of equal sequence always come out in that same
    // order.
    std::stable_sort(messages.begin(), messages.end(), [](const ConversationMessage& a, const ConversationMessage& b) {
        return a.sequence < b.sequence;
    });
    return messages;
}

// ----- JSON -----------------------------------------------------------------------------------

void to_json(Json& j, const OfflineHistoryRow& row)
{
    put(j, "message", row.message);
    putOptional(j, "sender", row.sender);
    put(j, "mentionsYou", row.mentionsYou);
}

void from_json(const Json& j, OfflineHistoryRow& row)
{
    row.message = required<ConversationMessage>(j, "message");
    row.sender = optional<QString>(j, "sender");
    row.mentionsYou = required<bool>(j, "mentionsYou");
}

QByteArray encodeThread(const OfflineHistoryThread& thread, const RowEncoder& encodeRow, std::int64_t journal)
{
    // Keys in the order the codec writes an object's keys (sorted), no white space.
    const auto key = [](QByteArray& out, const char* name) {
        out += '"';
        out += name;
        out += "\":";
    };
    QByteArray out;
    out.reserve(static_cast<qsizetype>(thread.rows.size()) * 320 + 256);
    out += '{';
    // Each optional key writes its own comma, and "versions", which is always present, closes the
    // object without one. No combination of absent keys leaves a stray comma.
    if (thread.accessUntil) {
        key(out, "accessUntil");
        out += dumpJson(Codec<ReferenceDate>::encode(ReferenceDate{*thread.accessUntil}));
        out += ',';
    }
    key(out, "changed");
    out += QByteArray::number(thread.changed) + ',';
    key(out, "cutoff");
    out += QByteArray::number(thread.cutoff) + ',';
    key(out, "decorations");
    out += encodeJson(thread.decorations) + ',';
    key(out, "extraCursor");
    out += QByteArray::number(thread.extraCursor) + ',';
    // Left out at 0, which a reader of the whole record takes an absent key to mean.
    if (journal != 0) {
        key(out, "journal");
        out += QByteArray::number(journal) + ',';
    }
    key(out, "rows");
    out += '[';
    // One flat array alternating ID and row: two rows give ["A",row,"B",row], and no rows give [].
    for (auto it = thread.rows.begin(); it != thread.rows.end(); ++it) {
        if (it != thread.rows.begin()) out += ',';
        out += '"' + uuidText(it->first).toLatin1() + "\",";
        // The supplied text goes in unchecked, so it must be the current row's complete JSON. A
        // stale text would be stored in place of the row.
        out += encodeRow ? encodeRow(it->first, it->second) : encodeJson(it->second);
    }
    out += "],";
    key(out, "sequence");
    out += QByteArray::number(thread.sequence) + ',';
    key(out, "versions");
    out += encodeJson(thread.versions);
    out += '}';
    return out;
}

void from_json(const Json& j, OfflineHistoryThread& thread)
{
    // A new field has to be added both here and in encodeThread(), there at its sorted place.
    // "journal" is not read here because it belongs to the stored record and not to the thread.
    thread.rows = required<std::map<QUuid, OfflineHistoryRow>>(j, "rows");
    thread.sequence = required<std::int64_t>(j, "sequence");
    thread.changed = required<std::int64_t>(j, "changed");
    thread.extraCursor = required<std::int64_t>(j, "extraCursor");
    thread.decorations = required<std::map<QUuid, MessageDecorations>>(j, "decorations");
    thread.cutoff = required<std::int64_t>(j, "cutoff");
    thread.accessUntil = readOptionalReferenceDate(j, "accessUntil");
    thread.versions = required<std::map<QUuid, std::int64_t>>(j, "versions");
}

void to_json(Json& j, const ProfileIdentity& identity)
{
    putOptional(j, "name", identity.name);
    putOptional(j, "pseudo", identity.pseudo);
    putOptional(j, "avatar", identity.avatar);
    putOptional(j, "avatarDigest", identity.avatarDigest);
}

void from_json(const Json& j, ProfileIdentity& identity)
{
    // Each field is optional by itself, so a person may be known by a name alone.
    identity.name = optional<QString>(j, "name");
    identity.pseudo = optional<QString>(j, "pseudo");
    identity.avatar = optional<QByteArray>(j, "avatar");
    identity.avatarDigest = optional<QByteArray>(j, "avatarDigest");
}

void to_json(Json& j, const OfflineHistoryDirectory& directory)
{
    put(j, "pseudo", directory.pseudo);
    put(j, "stopped", directory.stopped);
    put(j, "groups", directory.groups);
}

void from_json(const Json& j, OfflineHistoryDirectory& directory)
{
    // All three keys are required, unlike those of an identity, so empty lists have to be written
    // too.
    directory.pseudo = required<QString>(j, "pseudo");
    directory.stopped = required<std::vector<FriendStatus::Stopped>>(j, "stopped");
    directory.groups = required<std::vector<VerifiedGroup>>(j, "groups");
}

} // namespace zelvo
