/*
 * Reads the appcast and tracks one accepted update in confirmation_, which goes from none to
 * accepted, checking and installing, then back to none. userChose records the accepted version,
 * and updateCycleDidFinish turns it into a check with a fresh key, which feedAddress adds to the
 * feed address. appcastDidLoad marks that check as loaded, and offerUpdate compares its offer with
 * the recorded version. confirmInstallAndRelaunch then uses up the installing state.
 */
#include "update-driver/ReleaseDriver.h"

#include "update-driver/ReleaseVerification.h"

#include <QXmlStreamReader>

#include <utility>

namespace zelvo::updates {

// Digits are tested one by one because toLongLong alone would also accept surrounding spaces.
// "+12" gives 12 and "-3" gives -3, so callers that need a positive build test the sign
// themselves.
std::optional<std::int64_t> parseBuildNumber(const QString& text)
{
    QStringView digits(text);
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) digits = digits.mid(1);
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // A text of digits can still overflow: 9223372036854775808 is one above the largest 64-bit
    // value and gives none.
    if (!ok) return std::nullopt;
    return std::int64_t(value);
}

std::optional<AppcastItem> firstAppcastItem(const QByteArray& feed)
{
    QXmlStreamReader reader(feed);
    const QString ns = QString::fromLatin1(appcastNamespace);
    QStringList path;
    AppcastItem item;
    bool inFirstItem = false;
    bool haveBuild = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // path holds the names of the open elements, so a size of 3 (rss, channel, item) means
            // the element starting now is a direct child of the item.
            const bool itemChild = inFirstItem && path.size() == 3;
            if (itemChild) {
                const bool ours = reader.namespaceUri() == ns;
                const QStringView name = reader.name();
                if (ours && name == u"version") {
                    const auto build = parseBuildNumber(reader.readElementText().trimmed());
                    if (build) item.build = *build;
                    // When the element is repeated, the last one decides whether there is a build.
                    haveBuild = build.has_value();
                    // readElementText has consumed the end tag, so the name must not go on path:
                    // nothing would pop it, and the item's own end would no longer be seen at
                    // depth 3.
                    continue;
                }
                if (ours && name == u"shortVersionString") {
                    item.version = reader.readElementText().trimmed();
                    continue;
                }
                if (ours && name == u"informationOnly") item.informationOnly = true;
                if (ours && name == u"manifest") {
                    item.manifest = QByteArray::fromBase64(reader.readElementText().trimmed().toLatin1());
                    continue;
                }
                if (ours && name == u"signature") {
                    item.signature = QByteArray::fromBase64(reader.readElementText().trimmed().toLatin1());
                    continue;
                }
                if (name == u"enclosure") {
                    item.archive = QUrl(reader.attributes().value(QStringLiteral("url")).toString(), QUrl::StrictMode);
                    item.length = reader.attributes().value(QStringLiteral("length")).toLongLong();
                }
            }
            path.append(reader.name().toString());
            if (path == QStringList{QStringLiteral("rss"), QStringLiteral("channel"), QStringLiteral("item")})
                inFirstItem = true;
        } else if (token == QXmlStreamReader::EndElement) {
            // The item's end settles the answer: later items are not tried, even when this one
            // lacks a build or a version.
            if (inFirstItem && path.size() == 3) {
                if (!haveBuild || item.version.isEmpty()) return std::nullopt;
                return item;
            }
            if (!path.isEmpty()) path.removeLast();
        }
    }
    // Reached when the reader stopped on an error or the feed ended without an item.
    return std::nullopt;
}

ReleaseDriver::ReleaseDriver(QString configuredFeed, QString buildText)
    : configuredFeed_(std::move(configuredFeed)), buildText_(std::move(buildText))
{}

std::optional<QUrl> ReleaseDriver::feedAddress() const
{
    const auto build = parseBuildNumber(buildText_);
    if (!build) return std::nullopt;
    std::optional<QUuid> key;
    if (confirmation_.kind == Confirmation::Kind::checking) key = confirmation_.cacheKey;
    return updates::feedAddress(configuredFeed_, *build, key);
}

void ReleaseDriver::appcastDidLoad()
{
    if (confirmation_.kind == Confirmation::Kind::checking) confirmation_.loaded = true;
}

ReleaseDriver::Offer ReleaseDriver::offerUpdate(const AppcastItem& item, OfferState state, bool applicationActive)
{
    // Tested before confirmation_ is touched, so a deferred offer finds the verification intact
    // when it is made again.
    if (!state.userStarted && !applicationActive) return Offer::defer;
    if (confirmation_.kind != Confirmation::Kind::checking) return Offer::show;
    // One offer uses up the verification, whatever its outcome.
    const Confirmation checking = std::exchange(confirmation_, Confirmation{});
    // With "2.9" accepted, an offer of "2.9" or "2.10" passes and "2.8" does not. The feed must
    // also have loaded during this check.
    const bool verified = checking.loaded && !item.informationOnly && state.stage != Stage::downloaded &&
                          compareVersions(item.version, checking.minimum) >= 0;
    if (!verified) return Offer::notVerified;
    confirmation_.kind = Confirmation::Kind::installing;
    return Offer::install;
}

ReleaseDriver::Choice ReleaseDriver::userChose(Choice choice, const AppcastItem& item, OfferState state)
{
    if (choice != Choice::install) return choice;
    if (state.stage == Stage::notDownloaded) {
        // Only the version is kept, since the item of the second check replaces this one. The
        // dismissal ends the cycle, and updateCycleDidFinish goes on from there.
        confirmation_ = Confirmation{.kind = Confirmation::Kind::accepted, .minimum = item.version};
        return Choice::dismiss;
    }
    confirmation_ = Confirmation{.kind = Confirmation::Kind::installing};
    return Choice::install;
}

bool ReleaseDriver::noUpdateFound()
{
    // The state stays as it is here; updateCycleDidFinish clears it.
    return confirmation_.kind == Confirmation::Kind::checking;
}

bool ReleaseDriver::updateCycleDidFinish(bool failed, bool mayCheckNow)
{
    // A failed cycle, or one after which no check may start, drops the acceptance below, so the
    // user has to accept again.
    if (confirmation_.kind == Confirmation::Kind::accepted && !failed && mayCheckNow) {
        confirmation_ = Confirmation{.kind = Confirmation::Kind::checking,
                                     .minimum = confirmation_.minimum,
                                     .cacheKey = QUuid::createUuid(),
                                     .loaded = false};
        return true;
    }
    confirmation_ = Confirmation{};
    return false;
}

bool ReleaseDriver::confirmInstallAndRelaunch()
{
    // The permission serves once: a second call answers false.
    if (confirmation_.kind != Confirmation::Kind::installing) return false;
    confirmation_ = Confirmation{};
    return true;
}

} // namespace zelvo::updates
