#pragma once

// The notes of one release of the application, as the shipped catalogue of release notes holds
// them: a flat list of changes, or three titled groups that also fill the flat list.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

struct SoftwareRelease {
    struct Sections {
        QList<QString> features;
        QList<QString> fixes;
        QList<QString> visuals;

        bool operator==(const Sections&) const = default;
    };

    QString version;
    std::int64_t build = 0;
    // Every change; with sections, the features, then the fixes, then the visual changes.
    QList<QString> changes;
    std::optional<Sections> sections;

    bool operator==(const SoftwareRelease&) const = default;

    // The releases whose build lies in (after, through], one per build (the first in the list
    // wins), the newest first.
    static std::vector<SoftwareRelease> history(const std::vector<SoftwareRelease>& releases, std::int64_t after,
                                                std::int64_t through);
    // The text of the catalogue this library ships (resources/core/notes.json); empty when it
    // cannot be read.
    static QByteArray shippedCatalogue();
};

// With "sections", "changes" is not read at all; without, it is required.
void to_json(Json& j, const SoftwareRelease& release);
void from_json(const Json& j, SoftwareRelease& release);
void to_json(Json& j, const SoftwareRelease::Sections& sections);
void from_json(const Json& j, SoftwareRelease::Sections& sections);

} // namespace parlume
