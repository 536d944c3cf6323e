#pragma once

// What this build and this computer say about themselves in the client report that the profile
// task publishes: all in one place, read once per process.

#include <QString>
#include <QStringView>

#include <optional>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace zelvo {

struct PlatformDescription {
    // The device family every report of this application names.
    static inline const QString device = QStringLiteral("Linux");

    // The application's version, from the build.
    QString version;
    // The running system's name and version as os-release gives them, the version always as three
    // numbers ("12" gives "12.0.0"); none when unreadable.
    std::optional<QString> system;
    std::optional<QString> systemVersion;
    // The firmware's vendor and product names, when readable.
    std::optional<QString> hardwareModel;
};

// This process's description; read on first use. Main thread only.
const PlatformDescription& platformDescription();

// The system's name and version from "etc/os-release" under `root`, else "usr/lib/os-release";
// where it gives only the major version, Debian's point release from "etc/debian_version".
struct OsRelease {
    std::optional<QString> name;
    std::optional<QString> version;
};
OsRelease readOsRelease(const QString& root);

// The leading numbers of a version text as three numbers joined by "." ("15.1" gives "15.1.0",
// "12" gives "12.0.0"); none when the text does not start with a number.
std::optional<QString> threePartVersion(QStringView text);

// The report of this device: the platform description with the default browser's latest reading.
// Always one on this platform: the version comes from the build.
std::optional<parlume::ProfileClient> currentProfileClient();

} // namespace zelvo
