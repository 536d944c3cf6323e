#pragma once

// The media-room access a relay issues for a call: where the room is and the token that admits
// this device. The room address comes from the relay, so it is checked before anything connects
// to it. A relay beside a media server also names the call's room there, its pin, a token that
// admits to that room alone and this device's role in the call; a relay without one names none.

#include "ParlumeCore/Codec/Json.h"

#include <QString>

#include <optional>

namespace parlume {

struct VideoRoomAccess {
    // On the wire beside the address: "room", "roomToken", "pin" and "role".
    struct Room {
        QString name;
        QString token;
        QString pin;
        QString role; // "administrator", "member" or "guest", from the relay's record of the call
        bool operator==(const Room&) const = default;
    };

    QString url;
    QString token;
    std::optional<Room> room;
    std::optional<bool> additional;
    std::optional<QString> administrator;
    std::optional<bool> notesExportAllowed;

    bool operator==(const VideoRoomAccess&) const = default;

    // This access unchanged when its URL parses with a non-empty host, no user, password, query
    // or fragment, a path that is empty or "/", and the scheme "wss" (or, when `allowLoopback`,
    // "ws" on the host exactly "127.0.0.1"), its token is not empty, and its room, when named,
    // has a name of printable ASCII, a token, a pin and a known role, each within its bound;
    // otherwise MessagingError::invalidResponse.
    VideoRoomAccess validated(bool allowLoopback) const;
};

void to_json(Json& j, const VideoRoomAccess& access);
void from_json(const Json& j, VideoRoomAccess& access);

} // namespace parlume
