#pragma once

// One entry of the conversation pane's timeline: a message, or one of the events that are not
// messages (a missed call, a visit, a call-back request), with an identity the views key on.

#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace zelvo {

// A call-back request of the call signalling: what the timeline needs of it.
struct CallbackRequest {
    QUuid id;
    std::int64_t generation = 0;
    // Unix seconds.
    std::int64_t sentAt = 0;

    bool operator==(const CallbackRequest&) const = default;
};

struct TranscriptItem {
    enum class Kind {
        message,
        missed,
        hippie,
        callback
    };

    // Equal when of the same kind with equal payloads; a call-back request is keyed on its id, its
    // generation and a third component that is always 0.
    struct ID {
        Kind kind = Kind::message;
        QUuid uuid;
        std::int64_t sequence = 0;   // a visit's
        std::int64_t generation = 0; // a call-back request's
        std::int64_t extra = 0;      // a call-back request's third component

        bool operator==(const ID&) const = default;
    };

    std::variant<ConversationMessage, parlume::MissedCall, parlume::HippieVisit, CallbackRequest> value;

    bool operator==(const TranscriptItem&) const = default;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    ID id() const;
    // The time the timeline orders by, Unix seconds; none for a message without a send time.
    std::optional<std::int64_t> time() const;

    const ConversationMessage* message() const { return std::get_if<ConversationMessage>(&value); }
    const parlume::MissedCall* missed() const { return std::get_if<parlume::MissedCall>(&value); }
    const parlume::HippieVisit* hippie() const { return std::get_if<parlume::HippieVisit>(&value); }
    const CallbackRequest* callback() const { return std::get_if<CallbackRequest>(&value); }
};

std::size_t qHash(const TranscriptItem::ID& id, std::size_t seed = 0) noexcept;

// The messages (ascending sequence) with the visits (ascending sequence) merged in: a visit goes
// before the first message of a higher sequence, so one of equal sequence comes after it.
std::vector<TranscriptItem> transcriptItems(const std::vector<ConversationMessage>& messages,
                                            const std::vector<parlume::HippieVisit>& visits);
// The lifetime a message shows beside it when it differs from the conversation's timer
// (`timerSeconds`, none until the relay reported it): `off` for a permanent message among
// expiring ones; none when it follows the timer or its lifetime is no timer's.
std::optional<parlume::ConversationTimer> lifetimeBadge(const ConversationMessage& message,
                                                        std::optional<std::int64_t> timerSeconds);

} // namespace zelvo

template <>
struct std::hash<zelvo::TranscriptItem::ID> {
    std::size_t operator()(const zelvo::TranscriptItem::ID& id) const noexcept { return zelvo::qHash(id); }
};
