#pragma once

// The reactions other people placed on this account's messages, as the inbox shows them: the one
// shown with a conversation's row until the conversation is seen or the reaction expires, and the
// arrivals waiting for the bubble that draws them (the oldest dropped past 128), with at most one
// reaction sound per page of the inbox.

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Inbox/InboxPage.h"
#include "ZelvoChat/Inbox/InboxContext.h"

namespace zelvo {

class ConversationDirectory;
class InboxDecisions;

class InboxReactions : public QObject {
    Q_OBJECT

public:
    using Seconds = InboxContext::Seconds;

    // A reaction the bubble of its message has not drawn yet.
    struct Arrival {
        QUuid message;
        QUuid sender;
        QString emoji;
        int count = 0;
        std::optional<Seconds> latestTime;

        bool operator==(const Arrival&) const = default;
    };

    // The reaction a conversation's row shows.
    struct Shown {
        QString emoji;
        QUuid message;
        QUuid sender;
        std::int64_t sequence = 0;
        std::optional<Seconds> expiresAt;

        bool operator==(const Shown&) const = default;
    };

    static constexpr std::size_t pendingLimit = 128;

    // The decisions say whether quiet hours hold when a reaction would sound.
    InboxReactions(InboxContext& context, InboxDecisions& decisions, QObject* parent = nullptr);

    const std::map<QUuid, Shown>& shown() const { return shown_; }
    const std::vector<Arrival>& pending() const { return pending_; }

    // The reactions of an inbox page: opened with this device's key and the sender's, each one
    // shown with its row unless its conversation is on screen, announced to its bubble, and the
    // first that may sound played.
    void receive(const std::vector<parlume::InboxPage::Reaction>& reactions, const ConversationDirectory& directory,
                 const QUuid& device);

    // The most recent pending arrival of `message` that the bubble's reactions (sender -> emoji ->
    // times, the last the latest) already show; every pending arrival of that message goes with it.
    using Known = std::map<QUuid, std::map<QString, std::vector<std::optional<Seconds>>>>;
    std::optional<Arrival> takeArrival(const QUuid& message, const Known& known);

    // The conversation was seen: its row shows no reaction any more.
    void forget(const QUuid& chat);
    // The conversation was removed through `through`: a reaction on what went goes with it.
    void forgetThrough(const QUuid& chat, std::int64_t through);
    // A message removed or given a new expiry.
    void applyMessageChange(const QUuid& message, bool removed, std::optional<Seconds> expiresAt);
    void pruneExpired(Seconds now);
    std::optional<Seconds> earliestExpiry() const;
    // Another account, or none: nothing shown, nothing pending.
    void clear();

Q_SIGNALS:
    void shownChanged();
    // A reaction arrived on this message.
    void arrived(const QUuid& message);

private:
    InboxContext& context_;
    InboxDecisions& decisions_;
    std::map<QUuid, Shown> shown_;
    std::vector<Arrival> pending_;
};

} // namespace zelvo
