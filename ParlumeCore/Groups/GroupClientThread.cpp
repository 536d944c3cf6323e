// Reading a group conversation: the snapshot, the thread poll, and the history staging that
// re-seals the stored conversation for a member who joins later.

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Groups/GroupClient.h"

#include <map>
#include <utility>

namespace parlume {

namespace {

QString decimal(std::int64_t value)
{
    return QString::number(static_cast<qlonglong>(value));
}

// A paging cursor taken from the relay's answer must move forward; a relay that hands the same page
// back would otherwise be asked for it for ever.
std::int64_t advancedCursor(std::int64_t current, std::int64_t next)
{
    if (next <= current) throw MessagingError(MessagingError::Case::invalidResponse);
    return next;
}

} // namespace

QCoro::Task<GroupClient::Snapshot> GroupClient::snapshot(QUuid group, CancellationToken cancellation) const
{
    // Built outside the co_await expression: g++ 12 cannot hold QStringLiteral temporaries there.
    QueryItems query{{QStringLiteral("snapshot"), QStringLiteral("1")}};
    const QByteArray body =
        co_await request(group, std::move(query), std::nullopt, std::nullopt, false, std::move(cancellation));
    co_return decodeJson<Snapshot>(body);
}

QCoro::Task<GroupThread> GroupClient::thread(QUuid group, std::int64_t after, std::int64_t changed,
                                             std::optional<std::int64_t> hippieAfter,
                                             std::optional<std::int64_t> extras, std::optional<std::int64_t> receipts,
                                             bool previewReceipt, CancellationToken cancellation) const
{
    QueryItems query{{QStringLiteral("after"), decimal(after)}, {QStringLiteral("changed"), decimal(changed)}};
    if (previewReceipt) query.emplace_back(QStringLiteral("previewReceipt"), QStringLiteral("1"));
    if (extras) query.emplace_back(QStringLiteral("extras"), decimal(*extras));
    if (receipts) query.emplace_back(QStringLiteral("receipts"), decimal(*receipts));
    const QByteArray body =
        co_await request(group, std::move(query), std::nullopt, hippieAfter, false, std::move(cancellation));
    co_return decodeJson<GroupThread>(body);
}

QCoro::Task<std::int64_t> GroupClient::stageHistory(GroupDirectoryEntry::Details details, GroupChat::Member member,
                                                    DeviceIdentity identity, QUuid id,
                                                    CancellationToken cancellation) const
{
    const GroupClient client = *this;
    const GroupChat& group = details.group;

    const Snapshot snapshot = co_await client.snapshot(group.id, cancellation);
    const std::int64_t bound = snapshot.sequence;

    // The latest edit of each message by each sender, as the message decorations keep them: only
    // the author's own edit changes the text (checked below), whoever edited after the author.
    std::map<QUuid, std::map<QUuid, QString>> edits;
    const MessageExtrasClient extrasClient(client.configuration, group.id);
    std::int64_t extrasAfter = 0;
    for (;;) {
        const auto page = co_await extrasClient.extras(extrasAfter, cancellation);
        for (const auto& extra : page) {
            if (extra.kind != MessageExtra::Kind::edit) continue;
            try {
                edits[extra.message][extra.sender()] = openGroupExtra(extra, group, client.device, identity);
            } catch (const MessagingError&) {
                // A stranger's edit, or one that does not open: the message keeps its text.
            } catch (const CryptoError&) {
            }
        }
        if (page.size() < extrasPageSize) break;
        extrasAfter = advancedCursor(extrasAfter, page.back().sequence);
    }

    if (bound <= 0) co_return bound;

    std::vector<GroupPacket> batch;
    qsizetype batchBytes = 0;
    const auto batchCommand = [&] {
        DetailsCommand command;
        command.action = QStringLiteral("stage-history");
        command.group = group.id;
        command.target = member.id;
        command.packets = std::exchange(batch, {});
        command.history = id;
        batchBytes = 0;
        return command;
    };

    std::int64_t after = 0;
    for (;;) {
        QueryItems query{{QStringLiteral("after"), decimal(after)}, {QStringLiteral("changed"), QStringLiteral("0")}};
        const QByteArray body =
            co_await client.request(group.id, std::move(query), std::nullopt, std::nullopt, false, cancellation);
        const auto page = decodeJson<GroupThread>(body);

        for (const auto& message : page.messages) {
            // A message without a box for this device has nothing to share, like one without a packet.
            if (message.sequence > bound || !message.packet || message.packet->recipient != client.device) continue;
            const QUuid author = *message.author();
            const GroupPost post = message.open(group, client.device, identity);

            QString text = post.text;
            if (const auto edited = edits.find(message.id); edited != edits.end()) {
                if (const auto own = edited->second.find(author); own != edited->second.end()) text = own->second;
            }
            std::optional<QString> sharedAuthor;
            if (const GroupChat::Member* written = group.findMember(author))
                sharedAuthor = written->name;
            else if (message.isFromHistory())
                sharedAuthor = post.sharedAuthor;
            const GroupPost copy = GroupPost::make(text, post.replyTo, post.mentions, post.file, sharedAuthor,
                                                   post.replyExcerpt, std::nullopt, post.forwardedAuthor);
            const QByteArray plaintext = encodeJson(copy);

            if (!batch.empty() &&
                (batch.size() >= historyBatchPackets || batchBytes + plaintext.size() > historyBatchBytes)) {
                co_await client.details(batchCommand(), cancellation);
            }
            // The author rides in forwardedFrom and is bound into the box: the new member reads
            // who wrote the message, not who shared it.
            batch.push_back(GroupPacket::seal(plaintext, group.id, message.id, client.device, member.id, member.key,
                                              GroupPacket::Purpose::history, identity, author));
            batchBytes += plaintext.size();
        }
        if (!batch.empty()) co_await client.details(batchCommand(), cancellation);

        if (page.messages.empty()) break;
        const std::int64_t last = page.messages.back().sequence;
        if (last >= bound) break;
        after = advancedCursor(after, last);
    }
    co_return bound;
}

} // namespace parlume
