#pragma once

// The media server started around a test program (tests/support/run-with-media-server.sh puts
// its address and access file in ZELVO_MEDIA_SERVER and ZELVO_MEDIA_SECRET_FILE): the relay's
// configuration for it, and what its admin API says of a room.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/MediaRooms.h"
#include "support/HttpProbe.h"

namespace parlume::testing {

// The server checks the tokens' expiry on the machine's clock: a relay that issues them runs on it.
inline std::int64_t wallClock()
{
    return std::int64_t(std::time(nullptr));
}

inline std::string mediaServerEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run under run-with-media-server.sh");
    return value;
}

inline relay::MediaServerAccess configuredMediaServer()
{
    return relay::MediaServerAccess::read(mediaServerEnvironment("ZELVO_MEDIA_SERVER"),
                                          mediaServerEnvironment("ZELVO_MEDIA_SECRET_FILE"));
}

// The room plugin's answer to `request`, asked through the server's admin API.
inline nlohmann::json askMediaServer(const relay::MediaServerAccess& access, const nlohmann::json& request)
{
    const nlohmann::json message{{"janus", "message_plugin"},
                                 {"transaction", "probe"},
                                 {"admin_secret", access.adminSecret},
                                 {"plugin", "janus.plugin.videoroom"},
                                 {"request", request}};
    const auto answer = HttpProbe::exchange(access.adminPort, "POST", access.adminPath,
                                            {{"Content-Type", "application/json"}}, message.dump());
    if (!answer) throw std::runtime_error("the media server does not answer");
    return nlohmann::json::parse(answer->body).at("response");
}

// Whether the media server has the room.
inline bool mediaServerHasRoom(const relay::MediaServerAccess& access, const std::string& room)
{
    return askMediaServer(access, {{"request", "exists"}, {"room", room}}).at("exists").get<bool>();
}

// The number of participants in each room the server has, private ones included (the room key
// lists them).
inline std::vector<int> mediaServerRoomParticipants(const relay::MediaServerAccess& access)
{
    std::vector<int> counts;
    const nlohmann::json rooms =
        askMediaServer(access, {{"request", "list"}, {"admin_key", access.roomKey}}).at("list");
    for (const nlohmann::json& room : rooms)
        counts.push_back(room.value("num_participants", 0));
    return counts;
}

} // namespace parlume::testing
