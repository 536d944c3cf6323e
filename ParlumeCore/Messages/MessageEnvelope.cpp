/*
 * Seals a direct message into an envelope and opens it again on either side. Each part (content,
 * quote, forwarded author) is sealed twice, once for the recipient and once for the sender's own
 * key, so both can read it later. The two public content builders go through fromText, and open()
 * picks the right copy with copyFor. Each box is bound to the envelope's ids, its direction and a
 * prefix naming the part; the openers must rebuild exactly the bytes the builders used, or the box
 * does not open.
 */
#include "ParlumeCore/Messages/MessageEnvelope.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/UnicodeText.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"

#include <QStringDecoder>

namespace parlume {

namespace {

[[noreturn]] void throwInvalidMessage()
{
    throw MessagingError(MessagingError::Case::invalidMessage);
}

// The plaintext of a box as text, refusing anything that is not well-formed UTF-8 (a peer that
// sends bytes we would have to guess at sends no message). A leading BOM is kept: the text is
// shown exactly as it was typed.
QString utf8Text(const QByteArray& plaintext)
{
    // Stateless makes a sequence cut off at the end an error, instead of keeping it for a next
    // call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy object and the conversion to QString does the work, so hasError()
    // means something only after this line.
    QString text = decoder.decode(plaintext);
    if (decoder.hasError()) throwInvalidMessage();
    return text;
}

QString label(const char* value)
{
    return QString::fromLatin1(value);
}

// The preview is a courtesy: whatever fails while making it leaves the message without one.
std::optional<QString> previewOrNone(QStringView source, const QDateTime& sendDate,
                                     const std::optional<MessageLifetime>& lifetime, const DeviceIdentity& identity,
                                     const QString& recipientKey, const MessageEnvelope& envelope)
{
    // The key and the preview depend on the envelope's id, sender and recipient, so the envelope
    // must be filled in before this is called.
    try {
        const secretbox::SecretBytes key =
            voiceNotificationKey(identity, recipientKey, envelope.sender, envelope.recipient);
        return VoiceNotificationPreview::sealed(source, sendDate, lifetime, key.bytes(), envelope.id, envelope.sender,
                                                envelope.recipient);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// These words are part of the authenticated bytes, so changing one would make existing boxes
// unopenable.
QString rawValue(MessageEnvelope::Direction direction)
{
    return direction == MessageEnvelope::Direction::incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
}

// For an incoming copy the result reads prefix, ID|SENDER|RECIPIENT|incoming. The direction keeps
// the two copies of a part apart, so one cannot be passed off as the other. The silent flag and
// the notification preview are not covered.
QByteArray MessageEnvelope::associatedData(Direction direction, const QString& prefix) const
{
    return (prefix + uuidText(id) + u'|' + uuidText(sender) + u'|' + uuidText(recipient) + u'|' + rawValue(direction))
        .toUtf8();
}

// Binds a reply to the message it answers: if replyTo changes after sealing, the content no longer
// opens. Without a reply nothing is added, not even a separator.
QString MessageEnvelope::replyPrefix(const std::optional<QUuid>& replyTo)
{
    if (!replyTo) return QString();
    return label(build::replyLabel) + uuidText(*replyTo) + u'|';
}

// The boxes can be copied as they are, because the silent flag is not part of their associated
// data. The preview is dropped from the copy; the original envelope keeps its own.
MessageEnvelope MessageEnvelope::silenced() const
{
    MessageEnvelope copy = *this;
    copy.silent = true;
    copy.voiceNotification.reset();
    return copy;
}

// ----- Builders -------------------------------------------------------------------------------

MessageEnvelope MessageEnvelope::fromText(const QString& text, const QUuid& id, const QUuid& sender,
                                          const QUuid& recipient, const QString& recipientKey,
                                          const DeviceIdentity& identity, const QString& prefix,
                                          const std::optional<QUuid>& replyTo, const std::optional<bool>& attachment,
                                          const std::optional<QString>& quote,
                                          const std::optional<QString>& forwardedAuthor)
{
    // The limit applies to the bytes that get sealed. For an attachment that is the whole JSON
    // description, including any video poster, and not just the caption.
    const QByteArray plaintext = text.toUtf8();
    // The length first: it is cheap, and a huge text need not be cut into characters to fail.
    if (plaintext.size() > maximumTextBytes || unicode::trimmed(text).isEmpty() || sender == recipient)
        throwInvalidMessage();
    // A quote is kept only with a reply, since its box is bound to replyTo and openQuote() returns
    // none without one.
    const std::optional<QString> quoteExcerpt = replyTo ? MessageContent::excerpt(quote) : std::nullopt;
    const std::optional<QString> author = MessageContent::authorExcerpt(forwardedAuthor);

    MessageEnvelope envelope;
    // The ids must be in place before the first sealBoth call, because associatedData() reads them
    // from the envelope.
    envelope.id = id;
    envelope.sender = sender;
    envelope.recipient = recipient;
    envelope.replyTo = replyTo;
    envelope.attachment = attachment;

    // Seals the same bytes for both readers. The second box goes to this device's own public key,
    // because the sender could not open the one made for the recipient.
    const auto sealBoth = [&](const QByteArray& bytes, const QString& boxPrefix, SealedMessage& toRecipient,
                              SealedMessage& toSelf) {
        toRecipient = identity.seal(bytes, recipientKey, envelope.associatedData(Direction::incoming, boxPrefix));
        toSelf =
            identity.seal(bytes, identity.publicKeyText(), envelope.associatedData(Direction::outgoing, boxPrefix));
    };
    // The caller chooses this prefix, and it must match the one open() rebuilds: the reply prefix
    // alone for a text, the attachment label followed by it for a file.
    sealBoth(plaintext, prefix, envelope.incoming, envelope.outgoing);
    // The optional boxes are created in pairs, which the openers rely on. If sealing throws, the
    // exception leaves the function and no half-filled envelope is returned.
    if (quoteExcerpt) {
        sealBoth(quoteExcerpt->toUtf8(), label(build::quoteLabel) + replyPrefix(replyTo),
                 envelope.quoteIncoming.emplace(), envelope.quoteOutgoing.emplace());
    }
    if (author) {
        // Unlike the quote, the author's box is not tied to replyTo; openForwardedAuthor() uses
        // the same bare label.
        sealBoth(author->toUtf8(), label(build::forwardAuthorLabel), envelope.forwardIncoming.emplace(),
                 envelope.forwardOutgoing.emplace());
    }
    return envelope;
}

MessageEnvelope MessageEnvelope::fromTextContent(const QString& text, const QUuid& sender,
                                                 const DeviceIdentity& identity, const QUuid& recipient,
                                                 const QString& recipientKey, const TextOptions& options)
{
    MessageEnvelope envelope =
        fromText(text, QUuid::createUuid(), sender, recipient, recipientKey, identity, replyPrefix(options.replyTo),
                 options.replyTo, std::nullopt, options.quote, options.forwardedAuthor);
    // A preview needs a send date, and a nudge never gets one.
    if (options.sendDate && text != MessageContent::wizzText()) {
        // Going through make() turns a catalogue-sticker reference into its short preview line, so
        // the notification does not carry the raw tag characters.
        const QString source = MessageContent::make(text).notificationText();
        envelope.voiceNotification =
            previewOrNone(source, *options.sendDate, options.lifetime, identity, recipientKey, envelope);
    }
    return envelope;
}

MessageEnvelope MessageEnvelope::fromAttachmentContent(const MessageContent& content, const QUuid& sender,
                                                       const DeviceIdentity& identity, const QUuid& recipient,
                                                       const QString& recipientKey, const QUuid& id,
                                                       const AttachmentOptions& options)
{
    // The receiver applies the same test in open(), so an invalid file is refused here before it
    // is sealed into a message nobody could read.
    if (!content.file || !content.file->isValid()) throwInvalidMessage();
    // The quote and the forwarded author travel in their own boxes, not inside the content.
    const MessageContent sealed =
        MessageContent::make(content.text, {.file = content.file, .voiceExcerpt = content.voiceExcerpt});
    // fromText takes text, so the JSON bytes become a QString here and the same UTF-8 again before
    // sealing.
    const QString json = QString::fromUtf8(encodeJson(sealed));
    MessageEnvelope envelope = fromText(json, id, sender, recipient, recipientKey, identity,
                                        label(build::attachmentLabel) + replyPrefix(options.replyTo), options.replyTo,
                                        true, content.replyExcerpt, content.forwardedAuthor);

    // The transcript excerpt comes first, then the caption. A photo without a caption has neither
    // and gets no preview.
    std::optional<QString> source = content.voiceExcerpt;
    if (!source && !content.text.isEmpty()) source = content.text;
    if (options.sendDate && source)
        envelope.voiceNotification =
            previewOrNone(*source, *options.sendDate, options.lifetime, identity, recipientKey, envelope);
    return envelope;
}

// ----- Opener ---------------------------------------------------------------------------------

MessageEnvelope::Copy MessageEnvelope::copyFor(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                               const QString& peerKey, const SealedMessage& incomingBox,
                                               const SealedMessage& outgoingBox) const
{
    // Selects the copy this account can open. With account A and peer B, an envelope from A to B
    // gives the outgoing box and A's own key, since A sealed it to itself; one from B to A gives
    // the incoming box and B's key. An envelope between A and a third device throws before any
    // decryption. The returned Copy points at the box passed in, which must outlive it.
    if (sender == account && recipient == peer)
        return Copy{&outgoingBox, identity.publicKeyText(), Direction::outgoing};
    if (sender == peer && recipient == account) return Copy{&incomingBox, peerKey, Direction::incoming};
    throw MessagingError(MessagingError::Case::unexpectedParticipants);
}

QString MessageEnvelope::openContentText(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                         const QString& peerKey, const QString& prefix) const
{
    const Copy copy = copyFor(account, identity, peer, peerKey, incoming, outgoing);
    return utf8Text(identity.open(*copy.box, copy.senderKey, associatedData(copy.direction, prefix)));
}

// Uses the prefix of a plain text. An attachment's content is bound to the attachment label as
// well, so open() reads it through openContentText with that label.
QString MessageEnvelope::openText(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                  const QString& peerKey) const
{
    return openContentText(account, identity, peer, peerKey, replyPrefix(replyTo));
}

std::optional<QString> MessageEnvelope::openQuote(const QUuid& account, const DeviceIdentity& identity,
                                                  const QUuid& peer, const QString& peerKey) const
{
    // Both copies must be present although only one is opened; half a pair counts as no quote.
    if (!replyTo || !quoteIncoming || !quoteOutgoing) return std::nullopt;
    const Copy copy = copyFor(account, identity, peer, peerKey, *quoteIncoming, *quoteOutgoing);
    const QByteArray plaintext = identity.open(
        *copy.box, copy.senderKey, associatedData(copy.direction, label(build::quoteLabel) + replyPrefix(replyTo)));
    // The limit is applied again on reading, because a peer may have sealed a longer quote and
    // make() does not shorten replyExcerpt.
    return MessageContent::excerpt(utf8Text(plaintext));
}

std::optional<QString> MessageEnvelope::openForwardedAuthor(const QUuid& account, const DeviceIdentity& identity,
                                                            const QUuid& peer, const QString& peerKey) const
{
    if (!forwardIncoming || !forwardOutgoing) return std::nullopt;
    const Copy copy = copyFor(account, identity, peer, peerKey, *forwardIncoming, *forwardOutgoing);
    const QByteArray plaintext =
        identity.open(*copy.box, copy.senderKey, associatedData(copy.direction, label(build::forwardAuthorLabel)));
    // Returned at full length; open() shortens it when it passes the author to
    // MessageContent::make.
    return utf8Text(plaintext);
}

MessageContent MessageEnvelope::open(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                     const QString& peerKey) const
{
    // The content must open; the quote and the forwarded author are extras whose loss never
    // hides the message. The content goes first so a failing envelope costs one open, not three.
    std::optional<MessageContent> decoded;
    QString text;
    // The flag is not itself authenticated, but it selects the prefix: if it was changed after
    // sealing, the associated data differ and the content does not open.
    if (attachment.value_or(false)) {
        const QString json =
            openContentText(account, identity, peer, peerKey, label(build::attachmentLabel) + replyPrefix(replyTo));
        // An unreadable description is the peer's fault, not a reason to show a decoder's
        // English message: the user reads the same text as for any refused message.
        try {
            // Only decoding errors are converted. A box that fails to open throws outside this
            // block, and its own exception reaches the caller.
            decoded = decodeJson<MessageContent>(json.toUtf8());
        } catch (const DecodingError&) {
            throwInvalidMessage();
        }
        // Decoding checks types and required keys only, so sizes, key length and file name are
        // tested here before the description is used.
        if (!decoded->file || !decoded->file->isValid()) throwInvalidMessage();
    } else {
        text = openText(account, identity, peer, peerKey);
    }

    // The quote and the author have separate try blocks, so losing one does not lose the other.
    std::optional<QString> quote;
    try {
        quote = openQuote(account, identity, peer, peerKey);
    } catch (const std::exception&) {
    }
    std::optional<QString> author;
    try {
        author = openForwardedAuthor(account, identity, peer, peerKey);
    } catch (const std::exception&) {
    }

    // The quote and author come from their own boxes; values for them inside the JSON are ignored.
    // The decoded file is handed back in, so the text beside it is not parsed for a sticker
    // reference.
    if (decoded)
        return MessageContent::make(decoded->text, {.file = decoded->file,
                                                    .replyExcerpt = quote,
                                                    .voiceExcerpt = decoded->voiceExcerpt,
                                                    .forwardedAuthor = author});
    // A plain text that is a sticker reference becomes a sticker file at this point.
    return MessageContent::make(text, {.replyExcerpt = quote, .forwardedAuthor = author});
}

// ----- JSON -----------------------------------------------------------------------------------

void to_json(Json& j, const MessageEnvelope& envelope)
{
    put(j, "id", envelope.id);
    put(j, "sender", envelope.sender);
    put(j, "recipient", envelope.recipient);
    put(j, "incoming", envelope.incoming);
    put(j, "outgoing", envelope.outgoing);
    putOptional(j, "replyTo", envelope.replyTo);
    putOptional(j, "attachment", envelope.attachment);
    putOptional(j, "silent", envelope.silent);
    putOptional(j, "quoteIncoming", envelope.quoteIncoming);
    putOptional(j, "quoteOutgoing", envelope.quoteOutgoing);
    putOptional(j, "voiceNotification", envelope.voiceNotification);
    putOptional(j, "forwardIncoming", envelope.forwardIncoming);
    putOptional(j, "forwardOutgoing", envelope.forwardOutgoing);
}

// Reads each optional box independently and does not check that pairs are complete; the openers
// treat an incomplete pair as absent. Nothing is decrypted or authenticated here.
void from_json(const Json& j, MessageEnvelope& envelope)
{
    envelope.id = required<QUuid>(j, "id");
    envelope.sender = required<QUuid>(j, "sender");
    envelope.recipient = required<QUuid>(j, "recipient");
    envelope.incoming = required<SealedMessage>(j, "incoming");
    envelope.outgoing = required<SealedMessage>(j, "outgoing");
    envelope.replyTo = optional<QUuid>(j, "replyTo");
    envelope.attachment = optional<bool>(j, "attachment");
    envelope.silent = optional<bool>(j, "silent");
    envelope.quoteIncoming = optional<SealedMessage>(j, "quoteIncoming");
    envelope.quoteOutgoing = optional<SealedMessage>(j, "quoteOutgoing");
    envelope.voiceNotification = optional<QString>(j, "voiceNotification");
    envelope.forwardIncoming = optional<SealedMessage>(j, "forwardIncoming");
    envelope.forwardOutgoing = optional<SealedMessage>(j, "forwardOutgoing");
}

} // namespace parlume
