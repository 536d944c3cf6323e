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

} // namespace

QCoro::Task<GroupClient::Snapshot> GroupClient::snapshot(QUuid group, CancellationToken cancellation) const
{
    // Built outside the co_await expression: g++ 12 cannot hold QStringLiteral temporaries there.
    FrameOptions frame{.query = {{QStringLiteral("snapshot"), QStringLiteral("1")}}};
    const QByteArray body = co_await request(group, std::move(frame), std::move(cancellation));
    co_return decodeJson<Snapshot>(body);
}

QCoro::Task<GroupThread> GroupClient::thread(QUuid group, std::int64_t after, std::int64_t changed,
                                             ThreadOptions options, CancellationToken cancellation) const
{
    FrameOptions frame{.hippieAfter = options.hippieAfter};
    frame.query = {{QStringLiteral("after"), decimal(after)}, {QStringLiteral("changed"), decimal(changed)}};
    if (options.previewReceipt) frame.query.emplace_back(QStringLiteral("previewReceipt"), QStringLiteral("1"));
    if (options.extras) frame.query.emplace_back(QStringLiteral("extras"), decimal(*options.extras));
    if (options.receipts) frame.query.emplace_back(QStringLiteral("receipts"), decimal(*options.receipts));
    const QByteArray body = co_await request(group, std::move(frame), std::move(cancellation));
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
    const MessageExtrasClient extrasClient(client.door, group.id);
    const auto readExtras = [&](std::int64_t after) { return extrasClient.extras(after, cancellation); };
    const auto takeEdits = [&](const std::vector<MessageExtra>& page) -> std::optional<std::int64_t> {
        for (const auto& extra : page) {
            if (extra.kind != MessageExtra::Kind::edit) continue;
            try {
                edits[extra.message][extra.sender()] = openGroupExtra(extra, group, client.door.device(), identity);
            } catch (const MessagingError&) {
                // A stranger's edit, or one that does not open: the message keeps its text.
            } catch (const CryptoError&) {
            }
        }
        // A short page is the last.
        if (page.size() < extrasPageSize) return std::nullopt;
        return page.back().sequence;
    };
    auto readingExtras = RelayDoor::readPages(0, readExtras, takeEdits);
    co_await std::move(readingExtras);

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

    const auto readThread = [&](std::int64_t after) {
        return client.thread(group.id, after, 0, ThreadOptions(), cancellation);
    };
    // Re-seals one page of the thread and hands it on in batches; the page ends the history when it
    // is empty or reaches the snapshot.
    const auto reseal = [&](const GroupThread& page) -> QCoro::Task<std::optional<std::int64_t>> {
        for (const auto& message : page.messages) {
            // A message without a box for this device has nothing to share, like one without a packet.
            if (message.sequence > bound || !message.packet || message.packet->recipient != client.door.device())
                continue;
            const QUuid author = *message.author();
            const GroupPost post = message.open(group, client.door.device(), identity);

            QString text = post.text;
            if (const auto edited = edits.find(message.id); edited != edits.end()) {
                if (const auto own = edited->second.find(author); own != edited->second.end()) text = own->second;
            }
            std::optional<QString> sharedAuthor;
            if (const GroupChat::Member* written = group.findMember(author))
                sharedAuthor = written->name;
            else if (message.isFromHistory())
                sharedAuthor = post.sharedAuthor;
            GroupPost::Options parts{.replyTo = post.replyTo,
                                     .mentions = post.mentions,
                                     .file = post.file,
                                     .sharedAuthor = std::move(sharedAuthor),
                                     .replyText = post.replyExcerpt,
                                     .forwardedAuthor = post.forwardedAuthor};
            const GroupPost copy = GroupPost::make(text, std::move(parts));
            const QByteArray plaintext = encodeJson(copy);

            if (!batch.empty() &&
                (batch.size() >= historyBatchPackets || batchBytes + plaintext.size() > historyBatchBytes)) {
                auto sending = client.details(batchCommand(), cancellation);
                co_await std::move(sending);
            }
            // The author rides in forwardedFrom and is bound into the box: the new member reads
            // who wrote the message, not who shared it.
            batch.push_back(GroupPacket::seal(plaintext, group.id, message.id, client.door.device(), member.id,
                                              member.key, GroupPacket::Purpose::history, identity, author));
            batchBytes += plaintext.size();
        }
        if (!batch.empty()) {
            auto sending = client.details(batchCommand(), cancellation);
            co_await std::move(sending);
        }

        if (page.messages.empty()) co_return std::nullopt;
        const std::int64_t last = page.messages.back().sequence;
        if (last >= bound) co_return std::nullopt;
        co_return last;
    };
    auto readingThread = RelayDoor::readPages(0, readThread, reseal);
    co_await std::move(readingThread);
    co_return bound;
}

} // namespace parlume
