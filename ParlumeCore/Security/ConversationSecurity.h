#pragma once

// How far a conversation can be trusted, from a handful of observed facts: whether messages and
// call media are end-to-end encrypted, the state of each participant's key, the software status
// of each participant device and the state of the call tunnel. Pure computation, plus the
// advisory catalogue that the system software of devices is rated against, a resource of this
// library read once per process.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Security/UpdateChannel.h"

namespace parlume::ConversationSecurity {

// From worst to best; compared by raw value.
enum class Level {
    critical = 1,
    low = 2,
    review = 3,
    good = 4,
    optimal = 5
};

// None outside 1 to 5.
std::optional<Level> levelFromRaw(int raw);

enum class Encryption {
    confirmed,
    unknown,
    absent
};

// The state of one participant's key on this device.
enum class Identity {
    verified,
    unverified,
    changed,
    compromised
};

enum class Tunnel {
    full,
    partial,
    inactive,
    unknown
};

// The rating of one reported software version; the three cases with a fix carry its version as
// the catalogue writes it.
struct SoftwareStatus {
    enum class Kind {
        update,
        overdue,
        exploited,
        current,
        unknown,
        unsupported
    };
    Kind kind = Kind::unknown;
    QString version;

    static SoftwareStatus update(QString version) { return {Kind::update, std::move(version)}; }
    static SoftwareStatus overdue(QString version) { return {Kind::overdue, std::move(version)}; }
    static SoftwareStatus exploited(QString version) { return {Kind::exploited, std::move(version)}; }
    static SoftwareStatus current() { return {Kind::current, {}}; }
    static SoftwareStatus unknown() { return {Kind::unknown, {}}; }
    static SoftwareStatus unsupported() { return {Kind::unsupported, {}}; }

    bool operator==(const SoftwareStatus&) const = default;

    // What the status weighs in an assessment: exploited stands with overdue at low.
    Level level() const;
    // The text of a row that shows the status: « Correctif 12.9 disponible », « À jour »…
    QString statusText() const;
    // The level of that row, which rates an unknown status to review rather than good.
    Level rowLevel() const;
};

struct Factor {
    enum class Kind {
        identity,
        software,
        messages,
        media,
        missingIdentities,
        missingSoftware,
        tunnel
    };
    Kind kind = Kind::messages;
    // The position in the list given to the assessment, for identity and software.
    int index = 0;

    static Factor identity(int index) { return {Kind::identity, index}; }
    static Factor software(int index) { return {Kind::software, index}; }
    static Factor of(Kind kind) { return {kind, 0}; }

    bool operator==(const Factor&) const = default;
};

struct Assessment {
    Level level = Level::optimal;
    // The facts at that level, in the order of the facts' kinds.
    std::vector<Factor> limitingFactors;

    bool operator==(const Assessment&) const = default;
};

// No media or tunnel: that fact is not observed and limits nothing.
Assessment assess(Encryption messages, std::optional<Encryption> media, const std::vector<Identity>& identities,
                  const std::vector<SoftwareStatus>& software, std::optional<Tunnel> tunnel);
Level level(Encryption messages, std::optional<Encryption> media, const std::vector<Identity>& identities,
            const std::vector<SoftwareStatus>& software, std::optional<Tunnel> tunnel);

// A version text as exactly four numbers: 2 to 4 parts of 1 to 5 ASCII digits split at ".", the
// missing trailing parts 0. None for any other text. Compared as arrays, first part first.
using VersionComponents = std::array<int, 4>;
std::optional<VersionComponents> versionComponents(const std::optional<QString>& text);

// The published security fixes per system product, with the lowest supported major version.
struct Catalog {
    struct Advisory {
        QString version;
        QString date;
        std::optional<bool> exploited;
    };
    // The day the catalogue was last reviewed; every rating turns unknown 30 days later.
    QString reviewed;
    std::map<QString, std::vector<Advisory>> products;
    std::optional<std::map<QString, int>> unsupportedBelow;

    // None for a text that is not such an object, lacks a required key or has a value of another
    // JSON type.
    static std::optional<Catalog> decode(const QByteArray& json);

    // The catalogue of this library's resource "SecurityAdvisories.json", read on first use and
    // kept, catalogue or none, for the rest of the run.
    static const std::optional<Catalog>& fromResource();
};

// A catalogue read once from its source, whichever thread asks first: the others wait for that
// one read. The resource catalogue is one; tests make their own over a source they count.
class CatalogOnce {
public:
    // The file's bytes, or none when it cannot be read.
    using Source = std::function<std::optional<QByteArray>()>;
    explicit CatalogOnce(Source source) : source_(std::move(source)) {}

    const std::optional<Catalog>& get();

private:
    Source source_;
    std::once_flag once_;
    std::optional<Catalog> catalog_;
};

// Midnight UTC at the start of an ISO 8601 day text; an invalid date otherwise.
QDateTime dayStart(const QString& day);

// The system software of a device against the catalogue's advisories for its product ("iPadOS"
// is rated as "iOS"). Every doubt gives unknown.
SoftwareStatus softwareStatus(const QString& product, const std::optional<QString>& version, const Catalog& catalog,
                              const QDateTime& now);

// The same rating for many devices against one catalogue: its days and versions read once. The
// catalogue must outlive it.
class SoftwareRatings {
public:
    explicit SoftwareRatings(const Catalog& catalog);
    SoftwareStatus rate(const QString& product, const std::optional<QString>& version, const QDateTime& now) const;

private:
    struct Entry {
        const Catalog::Advisory* advisory;
        VersionComponents version;
        // Midnight UTC of its day, in milliseconds since 1970.
        qint64 day;
    };
    const Catalog& catalog_;
    std::optional<qint64> reviewed_;
    std::map<QString, std::vector<Entry>> products_;
};

// The application version of a client report against the latest version published on its
// update channel: unknown, current or update.
SoftwareStatus applicationStatus(const ProfileClient& client, const std::map<UpdateChannel, QString>& published);

} // namespace parlume::ConversationSecurity
