#pragma once

// Turns the items of a transcript page into rows: each message with the photos of its album, its
// quote and its receipts; each missed call, visit, call-back request and wizz as an event row.
// Reads the model's current values; builds no state.

#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ZelvoChat/Conversation/CallbackCards.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"
#include "ZelvoChat/Transcript/MessageRow.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <set>
#include <vector>

namespace zelvo {

struct MessageRowInputs {
    const TranscriptMessageIndex* index = nullptr;
    const std::map<QUuid, MessageDecorations>* decorations = nullptr;
    const std::set<std::int64_t>* delivered = nullptr;
    const std::set<std::int64_t>* read = nullptr;
    const std::vector<OutgoingTextPreview>* previews = nullptr;
    // How quotes name their author: this account, and the contact (the conversation's title).
    QString ownName;
    QString title;
    // The conversation's timer in seconds; none until the relay reported it.
    std::optional<std::int64_t> timerSeconds;
    const IncomingMessageBatch* incomingBatch = nullptr;
    // What the pane allows: nothing is written to a stopped contact; a failed send waiting, a send
    // running or a voice recording open leave no room for a reply or an edit.
    bool stopped = false;
    bool pending = false;
    bool sending = false;
    bool recording = false;
    // What the timeline's call-back cards stand for; none in a group.
    const CallbackCards* callbacks = nullptr;
};

class MessageRowBuilder {
public:
    static inline const QString missedCallText = QStringLiteral("Appel manqué");
    static inline const QString callbackText = QStringLiteral("Demande de rappel");
    // A call-back request's card: who asked whom and how urgently, then, once answered, the
    // callee's answer (empty before).
    static QString callbackHeader(const parlume::CallbackRequest& request, const QString& name, bool outgoing);
    static QString callbackAnswer(const parlume::CallbackRequest& request, const QString& name, bool outgoing,
                                  const QDateTime& now);
    static inline const QString wizzSentText = QStringLiteral("Weed envoyé");
    static inline const QString wizzReceivedText = QStringLiteral("Weed reçu");
    static inline const QString visitText = QStringLiteral("hippie un peu gland");
    static inline const QString visitLeftText = QStringLiteral("A quitté le chat");
    // The page's first rows report their place while it has earlier items.
    static constexpr std::size_t historyRows = 24;

    static std::vector<MessageRow> build(const std::vector<TranscriptItem>& page, bool hasEarlier,
                                         const MessageRowInputs& inputs);
    static MessageRow row(const TranscriptItem& item, std::size_t offset, bool hasEarlier,
                          const MessageRowInputs& inputs);

    // The text of a message as shown: its author's latest edit, else the text it was sent with.
    static std::optional<QString> latestEdit(const ConversationMessage& message,
                                             const std::map<QUuid, MessageDecorations>* decorations);
    static QString currentText(const ConversationMessage& message,
                               const std::map<QUuid, MessageDecorations>* decorations);
    // The image a quote of `reply` shows; none for any other kind of message.
    static std::optional<QuotedPhoto> quotedPhoto(const ConversationMessage& reply);
    static MessageRowActions actions(const ConversationMessage& message, const MessageRowInputs& inputs);
};

} // namespace zelvo
