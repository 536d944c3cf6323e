#pragma once

// The media-room access a relay issues for a call: where the room is and the token that admits
// this device. The room address comes from the relay, so it is checked before anything connects
// to it.

#include "ParlumeCore/Codec/Json.h"

#include <QString>

#include <optional>

namespace parlume {

struct VideoRoomAccess {
    QString url;
    QString token;
    std::optional<bool> additional;
    std::optional<QString> administrator;
    std::optional<bool> notesExportAllowed;

    bool operator==(const VideoRoomAccess&) const = default;

    // This access unchanged when its URL parses with a non-empty host, no user, password, query
    // or fragment, a path that is empty or "/", and the scheme "wss" (or, when `allowLoopback`,
    // "ws" on the host exactly "127.0.0.1"), and its token is not empty; otherwise
    // MessagingError::invalidResponse.
    VideoRoomAccess validated(bool allowLoopback) const;
};

void to_json(Json& j, const VideoRoomAccess& access);
void from_json(const Json& j, VideoRoomAccess& access);

} // namespace parlume
