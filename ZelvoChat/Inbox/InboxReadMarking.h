#pragma once

// What the user read on this device leaves the unread lists (and, read ahead of the inbox, is never
// counted later); a whole conversation is marked read on the user's behalf in batches of 100 read
// receipts, each batch applied once the relay took it; and the delivery receipts of new messages
// wait here until a pass sends them, 100 per conversation at a time.

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Inbox/InboxContext.h"

namespace zelvo {

class ConversationDirectory;
class InboxDecisions;
class InboxReactions;
class InboxUnreadState;

class InboxReadMarking : public QObject {
    Q_OBJECT

public:
    using Seconds = InboxContext::Seconds;
    // Conversation -> sequences.
    using Sequences = std::map<QUuid, std::set<std::int64_t>>;

    static constexpr std::size_t receiptBatch = 100;

    // The decisions withdraw the notifications of what was read; the reactions drop the one shown
    // with a conversation marked read.
    InboxReadMarking(InboxContext& context, InboxUnreadState& unread, InboxDecisions& decisions,
                     InboxReactions& reactions, QObject* parent = nullptr);
    ~InboxReadMarking() override;

    // The conversations being marked read on the user's behalf.
    const std::set<QUuid>& markingRead() const { return markingRead_; }
    // What was read here before the inbox brought it.
    const Sequences& readAhead() const { return readAhead_; }
    // The delivery receipts waiting, of direct messages and of group messages.
    const Sequences& pendingReceipts() const { return pendingReceipts_; }
    Sequences& pendingGroupReceipts() { return pendingGroupReceipts_; }
    void queueReceipt(const QUuid& chat, std::int64_t sequence) { pendingReceipts_[chat].insert(sequence); }

    // Records a new message as unread; false when the user read it ahead (nothing to notify).
    bool recordUnread(const QUuid& chat, const QUuid& id, std::int64_t sequence, std::optional<Seconds> expires);
    std::set<std::int64_t> unreadSequences(const QUuid& chat) const;
    void markRead(const QUuid& chat, const std::vector<std::int64_t>& sequences, bool isGroup);
    // Sends read receipts for the whole conversation, 100 at a time, each batch applied once the
    // relay took it. Throws the client's or the relay's error, or the cancellation.
    QCoro::Task<void> markConversationRead(QUuid chat, ConversationDirectory& directory,
                                           parlume::CancellationToken token = {});
    // Sends at most 100 delivery receipts per conversation, lowest first; failures keep them.
    QCoro::Task<void> sendPendingReceipts(const ConversationDirectory& directory,
                                          parlume::CancellationToken token = {});
    // The read receipts a conversation's read marking sends; a failure ends them silently.
    static QCoro::Task<void> sendDirectReadReceipts(parlume::RelayConfiguration configuration,
                                                    std::vector<std::int64_t> sequences);
    static QCoro::Task<void> sendGroupReadReceipts(parlume::RelayConfiguration configuration, QUuid group,
                                                   std::vector<std::int64_t> sequences);
    // Forgets the read-ahead marks and the receipts a run of the inbox left pending.
    void clear();

Q_SIGNALS:
    void markingReadChanged();
    // Entries left the unread lists: the inbox commits its state.
    void unreadRemoved();

private:
    InboxContext& context_;
    InboxUnreadState& unread_;
    InboxDecisions& decisions_;
    InboxReactions& reactions_;
    parlume::CancellationSource lifetime_;
    std::set<QUuid> markingRead_;
    Sequences readAhead_;
    Sequences pendingReceipts_;
    Sequences pendingGroupReceipts_;
};

} // namespace zelvo
