#pragma once

// The calls' rooms on the media server beside the relay. The relay creates a call's room when the
// call starts and destroys it when it ends, through the server's admin API on loopback, and gives
// each device it admits to the call what opens that room and no other:
//
//   url        the devices' address of the server (as the relay is configured with it)
//   token      a signed token of the server's own form that opens a session on it
//   room       the call's room, a random name
//   roomToken  a signed token that names the room (the room admits no other) and the device's role
//   pin        the room's own secret for joining
//   role       "administrator", "member" or "guest", from the relay's record of the call
//   notesExportAllowed  true once the call's administrator let everyone save the shared notes
//
// Both tokens expire; the room, and so everything a token opens, goes with the call. The server's
// secrets stay in the relay: never in an answer, a log or a file readable by others.

#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace parlume::relay {

// What the relay knows of its media server: the address it gives the devices, and what the
// server's access file holds (its admin address on loopback, the secret that signs the tokens, the
// admin API's secret and the key that creates rooms).
struct MediaServerAccess {
    std::string url;
    std::string adminHost;
    int adminPort = 0;
    std::string adminPath;
    std::string tokenSecret;
    std::string adminSecret;
    std::string roomKey;

    // The devices' address and the access file, one "name=value" a line. std::runtime_error, its
    // text naming no secret, for an address that is not ws:// or wss:// with a host and no path, a
    // file others may read or write, a file without every value, or an admin address that is not
    // http:// on 127.0.0.1.
    static MediaServerAccess read(const std::string& url, const std::string& accessFile);
};

// The server's signed token: "EXPIRY,REALM,DESCRIPTOR...:SIGNATURE", the signature the standard
// base64 of HMAC-SHA1 over what precedes the colon, with the shared secret.
std::string signedMediaToken(const std::string& secret, std::int64_t expiry, const std::string& realm,
                             const std::vector<std::string>& descriptors);

class MediaRooms {
public:
    // How long an issued token opens the server at most; the call's room ends with the call before.
    static constexpr std::int64_t tokenLifetime = 12 * 3600;
    // Each admin request, its connection included, is given up after this.
    static constexpr std::chrono::milliseconds adminTimeout{3000};

    explicit MediaRooms(MediaServerAccess access);
    // The rooms still open are destroyed: a relay that stops leaves none behind on the server.
    ~MediaRooms();
    MediaRooms(const MediaRooms&) = delete;
    MediaRooms& operator=(const MediaRooms&) = delete;

    // Under the relay's lock. The call's room is made known; it is created on the server once the
    // lock is let go, before the request's answer leaves. Whether it was not known yet.
    bool open(const QUuid& call);
    // Under the relay's lock: the access of a device the relay admitted to the call in `role`, its
    // room opened (and created again if an earlier try failed) as above. `now` is the relay's clock.
    nlohmann::json admit(const QUuid& call, const std::string& role, std::int64_t now);
    // Under the relay's lock: from now on every access to the call's room lets its holder save the
    // call's shared notes ("notesExportAllowed"). False for a call without a room.
    bool allowNotesExport(const QUuid& call);
    // Under the relay's lock: the call ended; its room is destroyed once the lock is let go.
    void close(const QUuid& call);
    // Under the relay's lock: every room whose call is not among `running` is closed.
    void keepOnly(const std::set<QUuid>& running);

private:
    friend class RelayCallSeeding; // what tests read without a request (tests/support)
    struct Room {
        std::string name;
        std::string secret;
        std::string pin;
        bool created = false;
        bool notesExportAllowed = false;
    };

    void create(const QUuid& call);
    void destroy(const Room& room);
    // One request of the admin API to the room plugin: its answer, or none (logged) for a
    // server that does not answer in time or answers something else than success.
    std::optional<nlohmann::json> request(nlohmann::json body, const char* what);

    const MediaServerAccess access_;
    mutable std::mutex mutex_; // rooms_
    std::map<QUuid, Room> rooms_;
    std::mutex adminMutex_; // one admin request at a time: a room is never destroyed before it is created
};

} // namespace parlume::relay
