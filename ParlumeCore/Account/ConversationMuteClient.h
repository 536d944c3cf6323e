#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

namespace parlume {

// Reads and changes the account's conversation mutes, which the relay keeps so that every device
// of the account silences the same conversations. A chat key is the conversation's id as
// upper-case UUID text, or "broadcast" for the account's announcement channel.
struct ConversationMuteClient {
    // The body of one change.
    struct Change {
        QString chat;
        // Length of the mute in seconds, 0 for a mute without end; absent lifts the mute.
        std::optional<std::int64_t> seconds;

        bool operator==(const Change&) const = default;
    };

    // Chat key to the end of its mute in Unix seconds, 0 for a mute without end. An end in the
    // past means no longer muted; a chat without an entry is not muted.
    using MuteMap = std::map<QString, std::int64_t>;

    // Read afresh by every call, through a door built from it.
    RelayConfiguration configuration;

    // The account's whole mute map. Throws what RelayConnection throws for a bad configuration
    // (before any request), what sendRelayRequest throws, or DecodingError for an answer that is
    // not an object of integers.
    QCoro::Task<MuteMap> fetchMutes(CancellationToken cancellation = {}) const;

    // Mutes `chat` for `seconds` (0: without end) or, without seconds, lifts its mute; returns the
    // map as the relay holds it after the change. Throws as fetchMutes().
    QCoro::Task<MuteMap> setMute(std::optional<std::int64_t> seconds, const QString& chat,
                                 CancellationToken cancellation = {}) const;

    // The request of a fetch (no change) or of a change: GET or PUT on "v1/conversation-mutes",
    // 12-second timeout. Throws what RelayConnection throws.
    RelayRequest request(const std::optional<Change>& change) const;

    bool operator==(const ConversationMuteClient&) const = default;

private:
    // Sends a built request and decodes the answer as a mute map.
    static QCoro::Task<MuteMap> send(RelayDoor door, RelayRequest request, CancellationToken cancellation);
};

void to_json(Json& j, const ConversationMuteClient::Change& change);
void from_json(const Json& j, ConversationMuteClient::Change& change);

} // namespace parlume
