#pragma once

// Included ahead of Friends/DeviceProfile.cpp in the clang fuzz build only (see CMakeLists.txt):
// reads and writes ProfileClient::DefaultBrowser through its own from_json / to_json, the same
// functions nlohmann's get<> would call under gcc, so the wire form is unchanged.

#include "Friends/DeviceProfile.h"

namespace parlume {

template <>
struct Codec<ProfileClient::DefaultBrowser> {
    static ProfileClient::DefaultBrowser decode(const Json& j)
    {
        ProfileClient::DefaultBrowser browser;
        from_json(j, browser);
        return browser;
    }
    static Json encode(const ProfileClient::DefaultBrowser& browser)
    {
        Json j;
        to_json(j, browser);
        return j;
    }
};

} // namespace parlume
