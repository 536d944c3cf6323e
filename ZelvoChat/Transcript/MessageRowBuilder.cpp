/*
 * Computes each transcript row from one item and a set of borrowed inputs. The page is walked in
 * order, and each item is tested for a missed call, a visit and a call-back request, which return
 * early; what remains is a message or a wizz. For those the shown text is settled first and the
 * album group next, because the emoji test reads the text and the receipts read the group. A null
 * input pointer is not an error: the fields it feeds keep their defaults or fall back to what the
 * message itself holds.
 */
#include "ZelvoChat/Transcript/MessageRowBuilder.h"

#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ZelvoChat/Notifications/CallbackMarks.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

#include <algorithm>

namespace zelvo {

namespace {

// No set means no receipt. An empty group would count as fully received, so the caller fills the
// group before asking.
bool allIn(const std::vector<ConversationMessage>& group, const std::set<std::int64_t>* sequences)
{
    if (!sequences) return false;
    return std::all_of(group.begin(), group.end(),
                       [&](const ConversationMessage& m) { return sequences->contains(m.sequence); });
}

} // namespace

std::optional<QString> MessageRowBuilder::latestEdit(const ConversationMessage& message,
                                                     const std::map<QUuid, MessageDecorations>* decorations)
{
    if (!decorations) return std::nullopt;
    const auto found = decorations->find(message.id);
    if (found == decorations->end()) return std::nullopt;
    // Only the author's own edits count; another participant's entry is ignored.
    const auto& history = found->second.editHistory;
    const auto own = history.find(message.author);
    if (own == history.end() || own->second.empty()) return std::nullopt;
    // The history is read as oldest first: with edits "a" then "b", the row shows "b".
    return own->second.back();
}

QString MessageRowBuilder::currentText(const ConversationMessage& message,
                                       const std::map<QUuid, MessageDecorations>* decorations)
{
    // An edit to an empty string still replaces the sent text, since the fallback applies just
    // when there is no edit.
    return latestEdit(message, decorations).value_or(message.content.text);
}

std::optional<QuotedPhoto> MessageRowBuilder::quotedPhoto(const ConversationMessage& reply)
{
    const auto& file = reply.content.file;
    if (!file || file->kind != parlume::MessageFile::Kind::image) return std::nullopt;
    // The id and expiry are those of the answered message, not of the message that quotes it.
    return QuotedPhoto{.id = reply.id, .file = *file, .expiresAt = reply.expiresAt};
}

MessageRowActions MessageRowBuilder::actions(const ConversationMessage& message, const MessageRowInputs& inputs)
{
    const bool writes = !inputs.stopped;
    // A stopped contact turns off the first four, yet deletion and lifetime changes stay open for
    // outgoing messages. While a send runs, with nothing else set, reply stays allowed and edit
    // does not.
    return {
        .reply = writes && !inputs.pending,
        .decorate = writes,
        .edit = writes && !inputs.pending && !inputs.sending && !inputs.recording,
        .forward = writes,
        .remove = message.outgoing,
        .changeLifetime = message.outgoing,
    };
}

QString MessageRowBuilder::callbackHeader(const parlume::CallbackRequest& request, const QString& name, bool outgoing)
{
    if (outgoing) return QStringLiteral("Tu as demandé à être rappelé");
    return name + QStringLiteral(" aimerait être rappelé · ") + parlume::label(request.urgency);
}

QString MessageRowBuilder::callbackAnswer(const parlume::CallbackRequest& request, const QString& name, bool outgoing,
                                          const QDateTime& now)
{
    const std::optional<QString> time = request.callBackTimeText(now);
    // Without a time text there is no answer yet; the empty result makes the row show its header
    // alone.
    if (!time) return {};
    const bool unknown = request.estimate == parlume::CallbackEstimate::unknown;
    if (outgoing) {
        if (unknown) return name + QStringLiteral(" ne sait pas encore quand te rappeler");
        return name + QStringLiteral(" prévoit de te rappeler · ") + *time;
    }
    if (unknown) return QStringLiteral("Tu n’as pas encore indiqué d’heure de rappel");
    return QStringLiteral("Tu prévois de rappeler · ") + *time;
}

MessageRow MessageRowBuilder::row(const TranscriptItem& item, std::size_t offset, bool hasEarlier,
                                  const MessageRowInputs& inputs)
{
    MessageRow row;
    row.id = item.id();
    row.time = item.time();
    row.spaced = offset > 0;
    // With earlier items to load, offsets 0 to 23 report their place and offset 24 does not;
    // without any, no row does.
    row.reportsHistory = hasEarlier && offset < historyRows;
    if (item.missed()) {
        row.kind = MessageRow::Kind::missedCall;
        row.eventText = missedCallText;
        return row;
    }
    if (const auto* visit = item.hippie()) {
        row.kind = MessageRow::Kind::visit;
        // The visitor's phrase stands as written, between who came and that they left.
        row.eventText = visitText + u'\n' + visit->phrase + u'\n' + visitLeftText;
        return row;
    }
    if (const CallbackRequest* card = item.callback()) {
        row.kind = MessageRow::Kind::callback;
        row.eventText = callbackText;
        const parlume::CallbackRequest* request = inputs.callbacks ? inputs.callbacks->find(card->id) : nullptr;
        // The model does not hold this request, so the row keeps the generic line and no card.
        if (!request) return row;
        // The peer being the one to call back means this account asked, which selects the wording
        // of both texts below.
        const bool outgoing = request->callee == inputs.callbacks->peer;
        const QString answer = callbackAnswer(*request, inputs.title, outgoing, inputs.callbacks->now);
        const QString header = callbackHeader(*request, inputs.title, outgoing);
        // The event line repeats the card's words, on two lines once there is an answer.
        row.eventText = answer.isEmpty() ? header : header + u'\n' + answer;
        row.callback = {
            .present = true,
            .id = request->id.toString(QUuid::WithoutBraces),
            .outgoing = outgoing,
            .urgency = int(request->urgency),
            .urgencyWord = parlume::label(request->urgency),
            .colour = callbackUrgencyColour(request->urgency),
            .header = header,
            .answer = answer,
        };
        return row;
    }
    // Dereferenced without a check: an item that is none of the kinds above must hold a message. A
    // new kind of item needs its own branch before this line.
    const ConversationMessage& message = *item.message();
    const TranscriptMessageIndex* index = inputs.index;
    row.kind = message.content.isWizz() ? MessageRow::Kind::wizz : MessageRow::Kind::message;
    row.message = message;
    row.outgoing = message.outgoing;
    row.text = currentText(message, inputs.decorations);
    row.edited = latestEdit(message, inputs.decorations).has_value();
    // The wire's marker is not for reading: the row says which way the wizz went.
    if (row.kind == MessageRow::Kind::wizz) row.eventText = message.outgoing ? wizzSentText : wizzReceivedText;
    // Tests the text after edits, so editing a sentence down to one emoji gives the large drawing,
    // and the reverse removes it.
    if (row.kind == MessageRow::Kind::message && !message.content.file && InlineSticker::occurrences(row.text).empty())
        row.singleEmoji = parlume::SingleEmoji::emoji(row.text);
    row.forwardedAuthor = message.content.forwardedAuthor;
    if (index) {
        if (const auto album = index->albums.photos.constFind(message.id); album != index->albums.photos.cend())
            row.group = *album;
    }
    // Without an index or an album the group is the message alone, so it is never empty when the
    // receipts are computed: one unread photo among five keeps the whole row unread.
    if (row.group.empty()) row.group = {message};
    if (!message.outgoing) row.seenSequence = message.sequence;
    row.lifetimeBadge = lifetimeBadge(message, inputs.timerSeconds);
    if (inputs.incomingBatch && inputs.incomingBatch->ids.contains(message.id))
        row.incomingStarted = inputs.incomingBatch->started;
    row.actions = actions(message, inputs);
    row.delivered = allIn(row.group, inputs.delivered);
    row.read = allIn(row.group, inputs.read);
    if (inputs.previews) {
        for (const OutgoingTextPreview& preview : *inputs.previews) {
            if (preview.message.id != message.id) continue;
            // A preview that the relay accepted leaves the row as not sending and without a start
            // time, even though the preview is still listed.
            row.sending = !preview.accepted;
            if (row.sending) row.previewStarted = preview.started;
            break;
        }
    }
    // The quote needs the answered message itself: when the index does not find it, even an
    // excerpt carried by the reply is not shown.
    const ConversationMessage* reply = index && message.replyTo ? index->find(*message.replyTo) : nullptr;
    if (reply) {
        // The carried excerpt wins over the current text, so later edits of the answered message
        // do not alter such a quote. Without one, the author's latest edit is used, then the
        // preview of the sent content.
        if (message.content.replyExcerpt)
            row.quote = *message.content.replyExcerpt;
        else
            row.quote = latestEdit(*reply, inputs.decorations).value_or(reply->content.previewText());
        row.quoteAuthor = reply->outgoing ? inputs.ownName : inputs.title;
        if (!message.content.replyExcerpt) row.quotePhoto = quotedPhoto(*reply);
        row.quoteTarget = TranscriptItem::ID{.kind = TranscriptItem::Kind::message, .uuid = index->rowID(reply->id)};
    }
    return row;
}

std::vector<MessageRow> MessageRowBuilder::build(const std::vector<TranscriptItem>& page, bool hasEarlier,
                                                 const MessageRowInputs& inputs)
{
    std::vector<MessageRow> rows;
    rows.reserve(page.size());
    // The offset counts from the start of this page, so the first row of whichever page is shown
    // has no space above it.
    for (std::size_t offset = 0; offset < page.size(); ++offset)
        rows.push_back(row(page[offset], offset, hasEarlier, inputs));
    return rows;
}

} // namespace zelvo
