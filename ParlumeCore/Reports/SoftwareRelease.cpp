/*
 * Converts release notes to and from JSON, picks the releases between two builds, and loads the
 * catalogue text bundled as a Qt resource. The flat list of changes is derived when groups are
 * present: reading rebuilds it from them, so the groups win over whatever flat list the same
 * object holds. The loader returns raw bytes and leaves parsing to its caller.
 */
#include "ParlumeCore/Reports/SoftwareRelease.h"

#include <QFile>

#include <algorithm>
#include <set>

namespace parlume {

void to_json(Json& j, const SoftwareRelease::Sections& sections)
{
    put(j, "features", std::vector<QString>(sections.features.begin(), sections.features.end()));
    put(j, "fixes", std::vector<QString>(sections.fixes.begin(), sections.fixes.end()));
    put(j, "visuals", std::vector<QString>(sections.visuals.begin(), sections.visuals.end()));
}

void from_json(const Json& j, SoftwareRelease::Sections& sections)
{
    const auto list = [&](std::string_view key) {
        const auto items = required<std::vector<QString>>(j, key);
        return QList<QString>(items.begin(), items.end());
    };
    sections.features = list("features");
    sections.fixes = list("fixes");
    sections.visuals = list("visuals");
}

void to_json(Json& j, const SoftwareRelease& release)
{
    put(j, "version", release.version);
    put(j, "build", release.build);
    put(j, "changes", std::vector<QString>(release.changes.begin(), release.changes.end()));
    // The key is left out when there are no sections, which is what sends from_json to the flat
    // list; with sections, the list written above is ignored on reading.
    if (release.sections) j["sections"] = Json(*release.sections);
}

void from_json(const Json& j, SoftwareRelease& release)
{
    release.version = required<QString>(j, "version");
    release.build = required<std::int64_t>(j, "build");
    release.sections = optional<SoftwareRelease::Sections>(j, "sections");
    if (release.sections) {
        release.changes = release.sections->features + release.sections->fixes + release.sections->visuals;
    } else {
        const auto changes = required<std::vector<QString>>(j, "changes");
        release.changes = QList<QString>(changes.begin(), changes.end());
    }
}

// With after 10 and through 12, the builds 12, 10, 11, 12 give 12 then 11: the lower bound is
// excluded and the second 12 is dropped.
std::vector<SoftwareRelease> SoftwareRelease::history(const std::vector<SoftwareRelease>& releases, std::int64_t after,
                                                      std::int64_t through)
{
    std::vector<SoftwareRelease> out;
    std::set<std::int64_t> seen;
    for (const SoftwareRelease& release : releases) {
        if (release.build <= after || release.build > through) continue;
        if (!seen.insert(release.build).second) continue;
        out.push_back(release);
    }
    // Builds are unique by now, so the comparison alone decides the order.
    std::stable_sort(out.begin(), out.end(),
                     [](const SoftwareRelease& a, const SoftwareRelease& b) { return a.build > b.build; });
    return out;
}

QByteArray SoftwareRelease::shippedCatalogue()
{
    QFile file(QStringLiteral(":/parlume/notes.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace parlume
