#pragma once

// A notification about a call-back request may name no request at all: it carries a reference, a
// nonce and a tag made with a key that only this device and the relay know (derived from the
// device's bearer token). Once the device holds the snapshot of its requests it finds the request,
// or the conversation, the notification leads to by making the tag again for each candidate.

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

#include "ParlumeCore/Calls/CallbackRequest.h"

namespace parlume {

struct CallbackNotificationReference {
    // Shared with the relay, which makes the references: the context of the tags and one word per
    // kind of candidate.
    static constexpr const char* contextLabel = "zelvochat-callback-notification-v1:";
    // What the tags' key is derived with, from the device's token.
    static constexpr const char* keyLabel = "zelvochat-callback-notification-key-v1";
    static constexpr const char* requestKind = "pending";
    static constexpr const char* answerKind = "answer";
    static constexpr const char* withdrawalKind = "withdrawn";

    QString nonce; // 32 lower-case hexadecimal characters
    QString tag;   // the first 16 bytes of the tag's HMAC, in the same form

    bool operator==(const CallbackNotificationReference&) const = default;

    struct Destination {
        enum class Kind {
            request,
            conversation,
        };
        Kind kind = Kind::request;
        // The incoming request, or the account whose conversation opens.
        QUuid id;

        bool operator==(const Destination&) const = default;
    };

    // Exactly 64 characters of 0-9 and a-f; none otherwise (upper case included).
    static std::optional<CallbackNotificationReference> fromText(QStringView text);
    QString text() const { return nonce + tag; }

    // HMAC-SHA256 of keyLabel under the token's UTF-8 bytes: the tags' HMAC key.
    static QByteArray key(const QString& token);
    // The tag of one candidate: HMAC-SHA256 of label, kind, ":", the lower-case UUID, ":", nonce.
    static QString tagFor(const QUuid& candidate, const char* kind, const QString& nonce, const QByteArray& key);
    bool matches(const QUuid& candidate, const char* kind, const QByteArray& key) const;

    // The first of: an unanswered incoming request still standing, an answered outgoing request
    // still standing (its callee), a withdrawal of the last day naming a request (its caller).
    std::optional<Destination> destination(const CallbackSnapshot& snapshot, const QString& token,
                                           std::int64_t now) const;
};

} // namespace parlume
