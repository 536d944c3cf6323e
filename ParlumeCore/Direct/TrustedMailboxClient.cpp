/*
 * Seals short texts for one configured peer, exchanges them through a single relay path and opens
 * the ones that arrive. Sealing and opening work locally and both depend on associatedData giving
 * identical bytes at the two ends. The three relay actions all go through post, which puts the
 * action's name in the body. A sender seals and then sends; a receiver receives, opens and then
 * confirms, and confirming is a separate call that neither receiving nor opening makes.
 */
#include "ParlumeCore/Direct/TrustedMailboxClient.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/UnicodeText.h"

#include <QStringDecoder>

namespace parlume {

namespace {

[[noreturn]] void fail(MessagingError::Case c)
{
    throw MessagingError(c);
}

// Each action's task owns its request from the start (the relay call is already under way when
// the caller gets the task), so the client it came from may be a temporary.
QCoro::Task<void> ignoringBody(QCoro::Task<QByteArray> exchange)
{
    // The answer is awaited so that a failed exchange still throws to the caller; only its bytes
    // are dropped.
    co_await std::move(exchange);
}

QCoro::Task<std::vector<TrustedMessage>> decodingMessages(QCoro::Task<QByteArray> exchange)
{
    const QByteArray body = co_await std::move(exchange);
    co_return decodeJson<std::vector<TrustedMessage>>(body);
}

// Gives confirm, which is not a coroutine itself, a finished task to return when there is no
// request to make.
QCoro::Task<void> nothingToSend()
{
    co_return;
}

} // namespace

void to_json(Json& j, const TrustedMessage& message)
{
    put(j, "id", message.id);
    put(j, "sender", message.sender);
    put(j, "recipient", message.recipient);
    put(j, "sealed", message.sealed);
}

void from_json(const Json& j, TrustedMessage& message)
{
    message.id = required<QUuid>(j, "id");
    message.sender = required<QUuid>(j, "sender");
    message.recipient = required<QUuid>(j, "recipient");
    message.sealed = required<SealedMessage>(j, "sealed");
}

void to_json(Json& j, const TrustedMailboxClient::Body& body)
{
    put(j, "action", body.action);
    put(j, "peer", body.peer);
    putOptional(j, "envelope", body.envelope);
    putOptional(j, "ids", body.ids);
}

// The door is declared before endpoint, so it is ready when endpoint's initialiser calls it. The
// peer id stays null until every check in the body has passed.
TrustedMailboxClient::TrustedMailboxClient(const RelayConfiguration& configuration)
    : door(configuration), peerKey(configuration.peerKey), endpoint(door.url(QStringLiteral("v1/private-messages")))
{
    const auto peerID = parseUuidStrict(configuration.peerID);
    if (!peerID) fail(MessagingError::Case::invalidConfiguration);
    // The ids are compared as parsed values, not as text. They must differ because open tells an
    // incoming message from an outgoing one by which id is the sender.
    if (*peerID == door.device()) fail(MessagingError::Case::invalidConfiguration);
    const auto keyBytes = decodeBase64Strict(QStringView(configuration.peerKey));
    // The empty case is tested first because the size is read through the optional. Valid base64
    // of 31 or 33 bytes is refused here too.
    if (!keyBytes || std::size_t(keyBytes->size()) != hpke::publicKeySize) fail(MessagingError::Case::invalidPublicKey);
    (void)hpke::PublicKey::fromRawRepresentation(*keyBytes);
    peer = *peerID;
}

QByteArray TrustedMailboxClient::associatedData(const QUuid& id, const QUuid& sender, const QUuid& recipient)
{
    // These bytes are rebuilt from the message's ids when it is opened, so any change to the
    // label, order or separator keeps boxes sealed under the old form from opening. No separator
    // is added here between label and id.
    return (QString::fromLatin1(build::privateMailboxLabel) + uuidText(id) + u'|' + uuidText(sender) + u'|' +
            uuidText(recipient))
        .toUtf8();
}

TrustedMessage TrustedMailboxClient::seal(const QString& text, const DeviceIdentity& identity) const
{
    const QByteArray plaintext = text.toUtf8();
    // Trimming serves only the blank test; the text is sealed with its outer spaces. The limit
    // counts bytes: 8192 ASCII letters pass, while 4097 two-byte letters make 8194 and are
    // refused.
    if (unicode::trimmed(text).isEmpty() || plaintext.size() > maximumTextBytes)
        fail(MessagingError::Case::invalidMessage);
    TrustedMessage message;
    message.id = QUuid::createUuid();
    message.sender = door.device();
    message.recipient = peer;
    // The three ids must be set before this step, since the box is bound to them; changing one
    // afterwards makes opening fail.
    message.sealed = identity.seal(plaintext, peerKey, associatedData(message.id, message.sender, message.recipient));
    return message;
}

QString TrustedMailboxClient::open(const TrustedMessage& message, const DeviceIdentity& identity) const
{
    if (message.recipient != door.device() || message.sender != peer)
        fail(MessagingError::Case::unexpectedParticipants);
    const QByteArray plaintext =
        identity.open(message.sealed, peerKey, associatedData(message.id, message.sender, message.recipient));
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call, so a plaintext ending in a lone 0xC3 byte is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy object, and converting it to QString does the decoding. Declaring
    // this as auto would let hasError be asked before any byte was read.
    QString text = decoder.decode(plaintext);
    if (decoder.hasError()) fail(MessagingError::Case::invalidMessage);
    return text;
}

RelayRequest TrustedMailboxClient::request(const Body& body) const
{
    RelayRequest request = door.jsonRequest(endpoint, encodeJson(body));
    request.timeout = timeout;
    request.reloadIgnoringCache = true;
    return request;
}

QCoro::Task<QByteArray> TrustedMailboxClient::post(const QString& action, std::optional<TrustedMessage> envelope,
                                                   std::optional<std::vector<QUuid>> ids,
                                                   CancellationToken cancellation) const
{
    // An ordinary function, not a coroutine: action is a reference, often to a temporary, and is
    // copied into the body before this returns.
    return door.send(request(Body{action, peer, std::move(envelope), std::move(ids)}), std::move(cancellation));
}

QCoro::Task<void> TrustedMailboxClient::send(const TrustedMessage& message, CancellationToken cancellation) const
{
    return ignoringBody(post(QStringLiteral("send"), message, std::nullopt, std::move(cancellation)));
}

QCoro::Task<std::vector<TrustedMessage>> TrustedMailboxClient::receive(CancellationToken cancellation) const
{
    return decodingMessages(post(QStringLiteral("receive"), std::nullopt, std::nullopt, std::move(cancellation)));
}

QCoro::Task<void> TrustedMailboxClient::confirm(std::vector<QUuid> ids, CancellationToken cancellation) const
{
    if (ids.empty()) return nothingToSend();
    return ignoringBody(post(QStringLiteral("confirm"), std::nullopt, std::move(ids), std::move(cancellation)));
}

} // namespace parlume
