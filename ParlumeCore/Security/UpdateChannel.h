#pragma once

// The channels on which new versions of the application are published, and the latest version
// each one publishes. A desktop device ("Linux") follows the desktop channel, whose feed is a
// build setting: empty unless the build names one, so no request leaves a build without it.

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace parlume {

enum class UpdateChannel {
    desktop
};

// None for a web client (a report naming a browser) or a device that no channel serves.
std::optional<UpdateChannel> updateChannel(const ProfileClient& client);

// The feed address of a channel as this build names it; an empty URL when it names none.
QUrl updateFeedURL(UpdateChannel channel);

// The latest version text the channel's feed publishes: the short version of the feed's first
// item. Throws when the feed is missing or cannot be read (https only, or http on 127.0.0.1; a
// 200 answer within 10 s and 1 MiB); none when the feed names no version. Runs its transfer off
// the calling thread.
QCoro::Task<std::optional<QString>> publishedVersion(UpdateChannel channel, QUrl feedURL);

// The short version of the first item of an update feed's XML; none without one.
std::optional<QString> firstItemShortVersion(const QByteArray& feed);

} // namespace parlume
