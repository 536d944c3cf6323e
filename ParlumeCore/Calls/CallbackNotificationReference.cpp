/*
 * Resolves the opaque reference of a notification to a request or a conversation. fromText splits
 * the reference into nonce and tag; destination then derives the key from the token and recomputes
 * the tag for each eligible candidate until one matches. Neither half reveals an id, so a snapshot
 * holding the candidate is required.
 */
#include "ParlumeCore/Calls/CallbackNotificationReference.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace parlume {

namespace {

// True for empty text as well; the caller's length check is what rules that out.
bool isLowerHex(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

} // namespace

std::optional<CallbackNotificationReference> CallbackNotificationReference::fromText(QStringView text)
{
    // Counted in UTF-8 bytes: a multi-byte character never passes for a hexadecimal digit.
    if (text.toUtf8().size() != 64 || !isLowerHex(text)) return std::nullopt;
    // Passing both checks means 64 ASCII digits, hence 64 UTF-16 units, so the two halves of 32
    // cannot overlap or run short.
    return CallbackNotificationReference{text.first(32).toString(), text.last(32).toString()};
}

QByteArray CallbackNotificationReference::key(const QString& token)
{
    // Keyed by the token itself: the relay keeps only the token's SHA-256, and whoever reads that
    // must not be able to make references.
    return QMessageAuthenticationCode::hash(QByteArray(keyLabel), token.toUtf8(), QCryptographicHash::Sha256);
}

QString CallbackNotificationReference::tagFor(const QUuid& candidate, const char* kind, const QString& nonce,
                                              const QByteArray& key)
{
    // The kind is part of the authenticated text, so a tag made for "pending" does not match the
    // same id tried as "answer". Changing the UUID's case or braces would change every tag.
    const QByteArray text = QByteArray(contextLabel) + kind + ':' +
                            candidate.toString(QUuid::WithoutBraces).toLower().toUtf8() + ':' + nonce.toUtf8();
    const QByteArray mac = QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256);
    // Keeps 16 of the 32 MAC bytes, giving 32 hexadecimal characters, the length fromText gives
    // the tag.
    return QString::fromLatin1(mac.left(16).toHex());
}

bool CallbackNotificationReference::matches(const QUuid& candidate, const char* kind, const QByteArray& key) const
{
    return tagFor(candidate, kind, nonce, key) == tag;
}

std::optional<CallbackNotificationReference::Destination>
CallbackNotificationReference::destination(const CallbackSnapshot& snapshot, const QString& token,
                                           std::int64_t now) const
{
    const QByteArray derived = key(token);
    for (const CallbackRequest& request : snapshot.incoming) {
        // Time and reply state are tested before the HMAC is computed. A request whose expiresAt
        // equals now no longer counts.
        if (now < request.expiresAt && !request.replyAt && matches(request.id, requestKind, derived))
            return Destination{Destination::Kind::request, request.id};
    }
    for (const CallbackRequest& request : snapshot.outgoing) {
        if (now < request.expiresAt && request.replyAt && matches(request.id, answerKind, derived))
            return Destination{Destination::Kind::conversation, request.callee};
    }
    if (snapshot.cancellations) {
        for (const CallbackCancellation& cancellation : *snapshot.cancellations) {
            // The bound is strict: with now at 1000000, a cancellation at 913600 is skipped and
            // one at 913601 is tried. One that names no request has no id to make a tag from.
            if (cancellation.cancelledAt > now - 86400 && cancellation.request &&
                matches(*cancellation.request, withdrawalKind, derived))
                return Destination{Destination::Kind::conversation, cancellation.caller};
        }
    }
    return std::nullopt;
}

} // namespace parlume
