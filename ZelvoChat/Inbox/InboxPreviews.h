#pragma once

// The last-message line of each conversation of the account inbox and the line before it: built
// from messages, moved forward only by newer ones, and kept in step with receipts, edits, removals
// and new expiries. A preview that expired or whose message went leaves its conversation among the
// invalidated ones until the synchronisation rebuilt it. Works with values alone: the times it
// compares come from its caller.

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/PreviewReceipt.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Inbox/InboxContext.h"

namespace zelvo {

class ConversationDirectory;

class InboxPreviews : public QObject {
    Q_OBJECT

public:
    using Seconds = InboxContext::Seconds;

    // The last message of a conversation as its row shows it.
    struct Preview {
        // The message before it, shown as a second line when the last one has no text.
        struct EarlierText {
            QUuid id;
            std::int64_t sequence = 0;
            QUuid author;
            QString text;
            std::optional<Seconds> expires;

            bool operator==(const EarlierText&) const = default;

            // None for a wizz or a blank text (the replacement text, when given, stands for it).
            static std::optional<EarlierText> make(const ConversationMessage& message,
                                                   const std::optional<QString>& text = std::nullopt);
        };

        QUuid id;
        std::int64_t sequence = 0;
        QUuid author;
        QString text;
        bool hasMessageText = false;
        std::optional<Seconds> sentAt;
        std::optional<Seconds> expires;
        bool isWeed = false;
        bool outgoing = false;
        std::optional<parlume::MessageFile> sticker;
        std::optional<EarlierText> earlierText;
        std::optional<parlume::PreviewReceipt::Status> receipt;

        bool operator==(const Preview&) const = default;

        static Preview make(const ConversationMessage& message, const std::optional<QString>& text = std::nullopt,
                            std::optional<EarlierText> earlierText = std::nullopt);
    };

    using QObject::QObject;

    const std::map<QUuid, Preview>& previews() const { return previews_; }
    // Publishes only a real change.
    void setPreviews(std::map<QUuid, Preview> previews);
    void setPreview(const QUuid& chat, Preview preview);
    // The conversations whose previews wait to be rebuilt.
    const std::set<QUuid>& invalidated() const { return invalidated_; }
    void revalidate(const QUuid& chat) { invalidated_.erase(chat); }
    // No preview and nothing waiting to be rebuilt.
    void clear();
    // Drops the previews of these conversations (groups left), announcing it once.
    void drop(const std::set<QUuid>& chats);

    void updatePreview(const ConversationMessage& message, const QUuid& chat);
    void applyPreviewReceipt(const std::optional<parlume::PreviewReceipt>& receipt, const QUuid& chat);
    // The page's receipts (keyed by a conversation's UUID text, lower case first) for `chats`.
    void applyPreviewReceipts(const std::optional<std::map<QString, parlume::PreviewReceipt>>& receipts,
                              const std::set<QUuid>& chats);
    void applyPreviewEdits(const std::vector<parlume::MessageExtra>& edits, const ConversationDirectory& directory,
                           const QUuid& device);
    // A message removed or given a new expiry, in the previews that show it.
    void applyMessageChange(const QUuid& message, bool removed, std::optional<Seconds> expiresAt);
    // Drops expired previews (their conversations wait among the invalidated) and earlier texts.
    void pruneExpired(Seconds now);
    // Drops what a conversation removed through `through` still shows.
    void forgetConversation(const QUuid& chat, std::int64_t through);
    // The earliest expiry a preview or its earlier text shows, or none.
    std::optional<Seconds> earliestExpiry() const;
    // Whether the previews this device kept were read back once since the start (or there were
    // none to read): the list shows its conversations in order from then on.
    bool restored() const { return restored_; }
    void markRestored();

Q_SIGNALS:
    void previewsChanged();
    void restoredChanged();

private:
    std::map<QUuid, Preview> previews_;
    std::set<QUuid> invalidated_;
    bool restored_ = false;
};

} // namespace zelvo
