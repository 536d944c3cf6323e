/*
 * Rates how well a conversation is protected by turning observed facts into levels and keeping the
 * worst. Device software reaches that step as a status: version texts become number arrays, which
 * are compared with the fixes of a decoded catalogue or with the version published on an update
 * channel. Text that does not parse ends as none or as an unknown status. The resource catalogue
 * is shared by the whole process, while a ratings object points into the catalogue it was built
 * from.
 */
#include "ParlumeCore/Security/ConversationSecurity.h"

#include "ParlumeCore/Codec/Json.h"

#include <QFile>

#include <algorithm>

namespace parlume::ConversationSecurity {

std::optional<Level> levelFromRaw(int raw)
{
    // Checked before the cast, which would otherwise yield a Level that matches no enumerator.
    if (raw < 1 || raw > 5) return std::nullopt;
    return static_cast<Level>(raw);
}

Level SoftwareStatus::level() const
{
    switch (kind) {
    case Kind::update:
        return Level::review;
    case Kind::overdue:
    case Kind::exploited:
    case Kind::unsupported:
        return Level::low;
    case Kind::current:
        return Level::optimal;
    case Kind::unknown:
        return Level::good;
    }
    return Level::good;
}

QString SoftwareStatus::statusText() const
{
    switch (kind) {
    case Kind::update:
        return QStringLiteral("Correctif ") + version + QStringLiteral(" disponible");
    case Kind::overdue:
        return QStringLiteral("Correctif ") + version + QStringLiteral(" en retard");
    case Kind::exploited:
        return QStringLiteral("Correctif ") + version + QStringLiteral(" prioritaire");
    case Kind::current:
        return QStringLiteral("À jour");
    case Kind::unknown:
        return QStringLiteral("État inconnu");
    case Kind::unsupported:
        return QStringLiteral("Hors support");
    }
    return {};
}

Level SoftwareStatus::rowLevel() const
{
    return kind == Kind::unknown ? Level::review : level();
}

// Collects a pair for each fact that falls short, then takes the worst level and keeps only the
// factors at that level. With unknown media and identities verified, changed, the pairs are media
// at review and identity 1 at critical: the result is critical and names identity 1 alone, so
// media shows up only once the key is dealt with.
Assessment assess(Encryption messages, std::optional<Encryption> media, const std::vector<Identity>& identities,
                  const std::vector<SoftwareStatus>& software, std::optional<Tunnel> tunnel)
{
    std::vector<std::pair<Factor, Level>> pairs;
    const auto encryption = [&pairs](std::optional<Encryption> value, Factor::Kind kind) {
        // An empty optional equals neither value, so unobserved media adds no pair, just like
        // confirmed encryption.
        if (value == Encryption::unknown) pairs.emplace_back(Factor::of(kind), Level::review);
        if (value == Encryption::absent) pairs.emplace_back(Factor::of(kind), Level::critical);
    };
    encryption(messages, Factor::Kind::messages);
    encryption(media, Factor::Kind::media);
    if (identities.empty()) pairs.emplace_back(Factor::of(Factor::Kind::missingIdentities), Level::review);
    for (std::size_t i = 0; i < identities.size(); ++i) {
        if (identities[i] == Identity::unverified) pairs.emplace_back(Factor::identity(int(i)), Level::review);
        if (identities[i] == Identity::changed || identities[i] == Identity::compromised)
            pairs.emplace_back(Factor::identity(int(i)), Level::critical);
    }
    // Without any reported device the result is good at best, never optimal.
    if (software.empty()) pairs.emplace_back(Factor::of(Factor::Kind::missingSoftware), Level::good);
    for (std::size_t i = 0; i < software.size(); ++i) {
        if (software[i].kind != SoftwareStatus::Kind::current)
            pairs.emplace_back(Factor::software(int(i)), software[i].level());
    }
    // An unknown tunnel state weighs as much as a partial or inactive one.
    if (tunnel && *tunnel != Tunnel::full) pairs.emplace_back(Factor::of(Factor::Kind::tunnel), Level::review);

    Assessment result;
    // Worse levels have lower raw values, so min finds the worst; with no pairs the level stays
    // optimal and the factor list empty.
    for (const auto& [factor, level] : pairs)
        result.level = std::min(result.level, level);
    for (const auto& [factor, level] : pairs) {
        if (level == result.level) result.limitingFactors.push_back(factor);
    }
    return result;
}

Level level(Encryption messages, std::optional<Encryption> media, const std::vector<Identity>& identities,
            const std::vector<SoftwareStatus>& software, std::optional<Tunnel> tunnel)
{
    return assess(messages, media, identities, software, tunnel).level;
}

// "17.4" gives {17, 4, 0, 0} and so equals "17.4.0"; "17", "17..4" and "17.4b" give none.
std::optional<VersionComponents> versionComponents(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    const QStringList parts = text->split(u'.');
    if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
    VersionComponents components{0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // Five digits cap a part at 99999, so the sum built below cannot overflow an int.
        if (part.isEmpty() || part.size() > 5) return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9') return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        components[std::size_t(i)] = value;
    }
    return components;
}

namespace {

// The strict readers refuse what the file format refuses: a missing key, a null where a value is
// required, a value of another JSON type.
Catalog::Advisory readAdvisory(const Json& j)
{
    if (!j.is_object()) throw DecodingError(DecodingError::Kind::invalidValue, {}, "expected object");
    return {required<QString>(j, "version"), required<QString>(j, "date"), optional<bool>(j, "exploited")};
}

} // namespace

std::optional<Catalog> Catalog::decode(const QByteArray& json)
{
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next test.
    const Json document = Json::parse(json.constData(), json.constData() + json.size(), nullptr,
                                      /*allow_exceptions=*/false);
    if (!document.is_object()) return std::nullopt;
    // The strict readers throw DecodingError; catching it here makes one bad advisory reject the
    // whole catalogue instead of leaving it partly filled.
    try {
        Catalog catalog;
        catalog.reviewed = required<QString>(document, "reviewed");
        const auto products = document.find("products");
        if (products == document.end() || !products->is_object()) return std::nullopt;
        for (const auto& [name, advisories] : products->items()) {
            if (!advisories.is_array()) return std::nullopt;
            // Creates the product even when its array is empty.
            std::vector<Advisory>& list = catalog.products[QString::fromStdString(name)];
            for (const Json& advisory : advisories)
                list.push_back(readAdvisory(advisory));
        }
        const auto limits = document.find("unsupportedBelow");
        // A missing key and an explicit null both leave the limits unset.
        if (limits != document.end() && !limits->is_null()) {
            if (!limits->is_object()) return std::nullopt;
            std::map<QString, int> below;
            for (const auto& [name, value] : limits->items()) {
                if (!value.is_number_integer()) return std::nullopt;
                const auto major = value.get<std::int64_t>();
                if (major < std::numeric_limits<int>::min() || major > std::numeric_limits<int>::max())
                    return std::nullopt;
                below[QString::fromStdString(name)] = int(major);
            }
            catalog.unsupportedBelow = std::move(below);
        }
        return catalog;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

const std::optional<Catalog>& CatalogOnce::get()
{
    // A failed read or decode also counts as done, so none is kept and not retried; only an
    // exception from the source leaves the flag open for another attempt. Nothing writes the
    // catalogue afterwards, so returning a reference needs no lock.
    std::call_once(once_, [this] {
        const std::optional<QByteArray> bytes = source_();
        if (bytes) catalog_ = Catalog::decode(*bytes);
    });
    return catalog_;
}

const std::optional<Catalog>& Catalog::fromResource()
{
    static CatalogOnce resource([]() -> std::optional<QByteArray> {
        QFile file(QStringLiteral(":/parlume/SecurityAdvisories.json"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    });
    return resource.get();
}

QDateTime dayStart(const QString& day)
{
    return QDateTime::fromString(day + QStringLiteral("T00:00:00Z"), Qt::ISODate);
}

// Each entry keeps a pointer to its advisory, so the catalogue's lists must not change while this
// object is in use. A review day that cannot be read leaves reviewed_ empty, which makes every
// rating unknown.
SoftwareRatings::SoftwareRatings(const Catalog& catalog) : catalog_(catalog)
{
    const QDateTime reviewed = dayStart(catalog.reviewed);
    if (reviewed.isValid()) reviewed_ = reviewed.toMSecsSinceEpoch();
    for (const auto& [product, advisories] : catalog.products) {
        std::vector<Entry>& entries = products_[product];
        // Entries whose version or day cannot be read are skipped now, once.
        for (const Catalog::Advisory& advisory : advisories) {
            const std::optional<VersionComponents> fix = versionComponents(advisory.version);
            const QDateTime day = dayStart(advisory.date);
            if (fix && day.isValid()) entries.push_back({&advisory, *fix, day.toMSecsSinceEpoch()});
        }
    }
}

SoftwareStatus SoftwareRatings::rate(const QString& product, const std::optional<QString>& version,
                                     const QDateTime& now) const
{
    // The conditional produces a temporary string, kept alive by the reference until the function
    // returns.
    const QString& key = product == u"iPadOS" ? QStringLiteral("iOS") : product;
    const std::optional<VersionComponents> device = versionComponents(version);
    if (!device) return SoftwareStatus::unknown();
    if (!reviewed_) return SoftwareStatus::unknown();
    const qint64 at = now.toMSecsSinceEpoch();
    const qint64 age = (at - *reviewed_) / 1000;
    // The start is compared in milliseconds because the division truncates toward zero: half a
    // second before the review day would give an age of 0. An age of exactly 30 days is already
    // too old.
    if (at < *reviewed_ || age >= 2'592'000) return SoftwareStatus::unknown();
    const auto entries = products_.find(key);
    if (entries == products_.end()) return SoftwareStatus::unknown();
    // Tested before the fixes, so a major version below the limit is unsupported whatever
    // advisories exist for it. A product listed only among the limits has already returned unknown
    // above.
    if (catalog_.unsupportedBelow) {
        const auto limit = catalog_.unsupportedBelow->find(key);
        if (limit != catalog_.unsupportedBelow->end() && (*device)[0] < limit->second)
            return SoftwareStatus::unsupported();
    }

    // Relevant: published by now, for the device's major version. Pending: after its version.
    bool relevant = false;
    const Entry* highest = nullptr;
    const Entry* highestExploited = nullptr;
    std::optional<qint64> earliest;
    for (const Entry& entry : entries->second) {
        if (entry.day > at || entry.version[0] != (*device)[0]) continue;
        relevant = true;
        if (!(*device < entry.version)) continue;
        // The highest of a kind, the first in file order among equals.
        if (!highest || highest->version < entry.version) highest = &entry;
        // An advisory without the exploited key compares unequal to true and counts as not
        // exploited.
        if (entry.advisory->exploited == true && (!highestExploited || highestExploited->version < entry.version))
            highestExploited = &entry;
        // Lateness runs from the oldest pending fix, not from the one named in the status. For a
        // device at 17.1 with 17.2 out for 20 days and 17.3 for one day, the result is overdue
        // with version 17.3.
        earliest = std::min(earliest.value_or(entry.day), entry.day);
    }
    if (!relevant) return SoftwareStatus::unknown();
    // Exploited takes precedence over lateness and names the highest exploited fix, which can be
    // lower than the highest pending one.
    if (highestExploited) return SoftwareStatus::exploited(highestExploited->advisory->version);
    if (!highest) return SoftwareStatus::current();
    // 1'296'000 seconds are 15 days. The earliest day is set whenever a highest entry is, so the
    // dereference holds.
    if ((at - *earliest) / 1000 >= 1'296'000) return SoftwareStatus::overdue(highest->advisory->version);
    return SoftwareStatus::update(highest->advisory->version);
}

SoftwareStatus softwareStatus(const QString& product, const std::optional<QString>& version, const Catalog& catalog,
                              const QDateTime& now)
{
    // Indexes the whole catalogue for a single rating; to rate several devices, keep one
    // SoftwareRatings instead.
    return SoftwareRatings(catalog).rate(product, version, now);
}

SoftwareStatus applicationStatus(const ProfileClient& client, const std::map<UpdateChannel, QString>& published)
{
    const std::optional<UpdateChannel> channel = updateChannel(client);
    if (!channel) return SoftwareStatus::unknown();
    const auto latest = published.find(*channel);
    if (latest == published.end()) return SoftwareStatus::unknown();
    const std::optional<VersionComponents> reported = versionComponents(client.version);
    const std::optional<VersionComponents> available = versionComponents(latest->second);
    if (!reported || !available) return SoftwareStatus::unknown();
    // A client newer than the published version is current too. The update carries the published
    // text as written, not the parsed numbers.
    if (*reported < *available) return SoftwareStatus::update(latest->second);
    return SoftwareStatus::current();
}

} // namespace parlume::ConversationSecurity
