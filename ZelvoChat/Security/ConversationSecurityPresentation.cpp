/*
 * Turns reported software into rated lines of text and weighs them with the members' identities
 * into one level. The main path is evaluate: it reads the catalogue into ratings once, runs
 * linesOf over this device's report and each member's, adds the members' browsers through
 * browserLine, then hands identities and statuses to the library's level function. softwareLines
 * and the catalogue form of browserLine serve single rows and build ratings for one call. The
 * current time is an argument, so one evaluation measures all ages against the same instant.
 * Another device's report that is over a day old, or has no usable date, counts as unknown.
 */
#include "ZelvoChat/Security/ConversationSecurityPresentation.h"

#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Codec/Json.h"

#include <QLocale>
#include <QTimeZone>

#include <limits>

namespace zelvo::ConversationSecurityPresentation {

namespace {

using Kind = SoftwareStatus::Kind;

const QString separator = QStringLiteral(" · ");

// What the system line and the application line of one report share. linesOf fills it once; the
// report pointer must be set and outlive the context, because makeSoftwareLine reads it when a
// stale report has no date.
struct LineContext {
    bool fresh = false;
    // Empty both when the report carries no date and when reportedDate gives none for the one it
    // carries; makeSoftwareLine tells the two apart through reportedAt.
    std::optional<QDateTime> reportDate;
    const parlume::ProfileClient* report = nullptr;
    // Leaves the last activity out of the detail: set for this device's own report and when the
    // caller asks for none.
    bool quiet = false;
    std::optional<QString> lastActivity;
    QString prefix;
    QString name;
};

// Joins the detail from what applies, in order: the status or its replacement text, the reason a
// report is stale, the last activity. A stale report can still say what was found, as in «
// ZelvoChat 2.1 disponible · Signalement de plus de 24 h », while the line's status is unknown.
SoftwareLine makeSoftwareLine(const LineContext& context, const QString& suffix, const QString& product,
                              const SoftwareStatus& status, const std::optional<QString>& detail)
{
    QStringList parts;
    // True only for a status that calls for attention; a current or unknown one adds no text to a
    // stale line and no last activity to a fresh one.
    const bool rated = status.kind != Kind::current && status.kind != Kind::unknown;
    if (context.fresh || rated) parts.append(detail.value_or(status.statusText()));
    if (context.fresh) {
        if (!context.quiet && rated && context.lastActivity) parts.append(*context.lastActivity);
    } else {
        // A date present here is more than a day old, since linesOf would otherwise have marked
        // the report fresh.
        if (context.reportDate)
            parts.append(QStringLiteral("Signalement de plus de 24 h"));
        else if (!context.report->reportedAt)
            parts.append(QStringLiteral("Date du signalement indisponible"));
        else
            parts.append(QStringLiteral("Date du signalement incohérente"));
        if (!context.quiet && context.lastActivity) parts.append(*context.lastActivity);
    }
    SoftwareLine line;
    line.id = context.prefix + suffix;
    line.title = context.name.isEmpty() ? product : context.name + separator + product;
    // The level is computed from this status, so an old report can neither raise nor lower it
    // through a rating that may no longer hold.
    line.status = context.fresh ? status : SoftwareStatus::unknown();
    line.detail = parts.join(separator);
    return line;
}

// Takes ready ratings rather than a catalogue, so evaluate can share one set among all
// participants; a null pointer leaves the system unknown.
std::vector<SoftwareLine> linesOf(const std::optional<parlume::ProfileClient>& client, const QString& name,
                                  const QString& id, bool isCurrent, const QDateTime& now, bool showsLastActivity,
                                  bool checksPublishedVersion,
                                  const parlume::ConversationSecurity::SoftwareRatings* ratings,
                                  const Published& published)
{
    // The id carries no suffix here, and the title is the participant's name alone.
    if (!client) return {{id, name, SoftwareStatus::unknown(), QStringLiteral("Version non disponible")}};
    LineContext context;
    context.report = &*client;
    context.reportDate = client->reportedDate(now);
    // The limit is inclusive: 86,400 seconds is still fresh, 86,401 is not.
    context.fresh = isCurrent || (context.reportDate && context.reportDate->secsTo(now) <= 86'400);
    context.quiet = isCurrent || !showsLastActivity;
    if (context.reportDate) {
        const QLocale locale;
        context.lastActivity = QStringLiteral("Dernière activité signalée le ") +
                               locale.toString(parlume::inLocalZone(*context.reportDate), QLocale::ShortFormat);
    }
    context.prefix = id;
    context.name = name;

    const SoftwareStatus system = ratings
                                      ? ratings->rate(client->system.value_or(QString()), client->systemVersion, now)
                                      : SoftwareStatus::unknown();
    std::optional<QString> systemDetail;
    // Unknown also covers the case without ratings, so the text depends on whether the device gave
    // a version: with one its patches remain to be checked, without one there is nothing to check.
    if (system.kind == Kind::unknown) {
        systemDetail = client->systemVersion && !client->systemVersion->isEmpty()
                           ? QStringLiteral("Correctifs à vérifier")
                           : QStringLiteral("Version système non communiquée");
    }

    // A named empty map makes both branches of the conditional below lvalues of one type, so the
    // published map is passed by reference and not copied.
    static const Published none;
    const SoftwareStatus application =
        parlume::ConversationSecurity::applicationStatus(*client, checksPublishedVersion ? published : none);
    std::optional<QString> applicationDetail;
    if (application.kind == Kind::update)
        applicationDetail = QStringLiteral("ZelvoChat ") + application.version + QStringLiteral(" disponible");
    if (application.kind == Kind::unknown) {
        // Claims that a published version went unverified only when one was to be checked and the
        // client has an update channel; otherwise the version is merely what the device declared.
        applicationDetail = checksPublishedVersion && parlume::updateChannel(*client)
                                ? QStringLiteral("Version publiée non vérifiée")
                                : QStringLiteral("Version déclarée");
    }
    return {
        makeSoftwareLine(context, QStringLiteral("/system"),
                         client->systemDescription().value_or(QStringLiteral("Système")), system, systemDetail),
        makeSoftwareLine(context, QStringLiteral("/app"), QStringLiteral("ZelvoChat ") + client->version, application,
                         applicationDetail),
    };
}

QString shortDate(const QDateTime& date)
{
    return QLocale().toString(parlume::inLocalZone(date), QLocale::ShortFormat);
}

// The systems of phones and tablets, whose browsers other than Safari are not rated.
bool isMobileSystem(const QString& system)
{
    return system == QLatin1String("iOS") || system == QLatin1String("iPadOS") || system == QLatin1String("Android");
}

// 24 × 3,600 × 1,000: the browser checks compare in milliseconds, where linesOf compares in
// seconds.
constexpr qint64 dayMilliseconds = 86'400'000;

} // namespace

// « Safari 17.4 » gives product « Safari » and version « 17.4 »; « Safari » alone comes back whole
// with no version. A lone « 17.4 » gives an empty product.
BrowserProduct browserProduct(const QString& text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The first character, not its first code unit: a digit beyond the basic plane counts too.
    if (words.isEmpty() || !QChar::isNumber(char32_t(words.last().toUcs4().front()))) return {text, std::nullopt};
    // Rejoining with single spaces collapses runs of spaces in the product, whereas a text without
    // a version is returned untouched.
    return {words.mid(0, words.size() - 1).join(QLatin1Char(' ')), words.last()};
}

// A default-browser entry decides the result by itself: even when its check is too old to rate,
// the browser text below is not consulted.
std::optional<SoftwareLine> browserLine(const parlume::ProfileClient& client, const QString& prefix, const QString& id,
                                        const QDateTime& now,
                                        const parlume::ConversationSecurity::SoftwareRatings* ratings)
{
    const QString lead = prefix.isEmpty() ? QString() : prefix + separator;
    if (const auto& entry = client.defaultBrowser) {
        // The check time comes from another device: one that no date can hold rates unknown and
        // shows no date, rather than overflowing.
        constexpr std::int64_t limit = std::numeric_limits<qint64>::max() / 1000;
        // Keeps the multiplication by 1,000 in the age below within 64 bits.
        const bool representable = entry->checkedAt > -limit && entry->checkedAt < limit;
        const QDateTime checked =
            representable ? QDateTime::fromSecsSinceEpoch(entry->checkedAt, QTimeZone::utc()) : QDateTime();
        // The -1 stands for a date that cannot be held and falls outside the accepted range, as
        // does a check dated after now. A check 90,000 seconds old gives 90,000,000 ms, above
        // 86,400,000, and rates unknown.
        const qint64 age = checked.isValid() ? now.toMSecsSinceEpoch() - entry->checkedAt * 1000 : -1;
        const SoftwareStatus status = age >= 0 && age <= dayMilliseconds && ratings
                                          ? ratings->rate(entry->name, entry->version, now)
                                          : SoftwareStatus::unknown();
        const QString version =
            entry->version ? QStringLiteral(" ") + *entry->version : QStringLiteral(" · Version non communiquée");
        return SoftwareLine{id, lead + QStringLiteral("Navigateur par défaut"), status,
                            entry->name + version + separator + status.statusText() + QStringLiteral(" · Vérifié le ") +
                                (checked.isValid() ? shortDate(checked) : QString())};
    }
    if (!client.browser || client.browser->isEmpty()) return std::nullopt;
    const QString& text = *client.browser;
    const auto [product, version] = browserProduct(text);
    const std::optional<QDateTime> reported = client.reportedDate(now);
    // The date test comes first because it guards the dereference. The split product is used for
    // rating only; the row shows the text as reported.
    const bool rated = reported && reported->msecsTo(now) <= dayMilliseconds && ratings &&
                       (!isMobileSystem(client.system.value_or(QString())) || product == QLatin1String("Safari"));
    const SoftwareStatus status = rated ? ratings->rate(product, version, now) : SoftwareStatus::unknown();
    return SoftwareLine{id, lead + QStringLiteral("Navigateur utilisé"), status,
                        text + separator + status.statusText() +
                            (reported ? QStringLiteral(" · Signalé le ") + shortDate(*reported) : QString())};
}

std::optional<SoftwareLine> browserLine(const parlume::ProfileClient& client, const QString& prefix, const QString& id,
                                        const QDateTime& now, const std::optional<Catalog>& catalog)
{
    // Lives until the return, so the pointer passed below stays valid for the whole call.
    std::optional<parlume::ConversationSecurity::SoftwareRatings> ratings;
    if (catalog) ratings.emplace(*catalog);
    return browserLine(client, prefix, id, now, ratings ? &*ratings : nullptr);
}

std::optional<SoftwareLine> defaultBrowserLine(const std::optional<QDateTime>& checkedAt,
                                               const std::optional<MacBrowserDiagnostic::Reading>& reading,
                                               const QDateTime& now, const std::optional<Catalog>& catalog)
{
    if (!checkedAt) return std::nullopt;
    // Needs a recognised product as well as a reading: a browser known by name only is still named
    // in the row, but rates unknown.
    const SoftwareStatus status =
        reading && reading->product && catalog
            ? parlume::ConversationSecurity::softwareStatus(*reading->product, reading->version, *catalog, now)
            : SoftwareStatus::unknown();
    const QString found =
        reading ? reading->name + separator + reading->version.value_or(QStringLiteral("Version non disponible"))
                : QStringLiteral("Navigateur non identifié");
    return SoftwareLine{
        QStringLiteral("browser/self"), QStringLiteral("Navigateur par défaut · cet ordinateur"), status,
        found + separator + status.statusText() + QStringLiteral(" · Vérifié le ") + shortDate(*checkedAt)};
}

std::vector<SoftwareLine> softwareLines(const std::optional<parlume::ProfileClient>& client, const QString& name,
                                        const QString& id, bool isCurrent, const QDateTime& now, bool showsLastActivity,
                                        bool checksPublishedVersion, const std::optional<Catalog>& catalog,
                                        const Published& published)
{
    std::optional<parlume::ConversationSecurity::SoftwareRatings> ratings;
    if (catalog) ratings.emplace(*catalog);
    return linesOf(client, name, id, isCurrent, now, showsLastActivity, checksPublishedVersion,
                   ratings ? &*ratings : nullptr, published);
}

std::optional<parlume::ProfileClient> lastReport(const ConversationSecurityMember& member,
                                                 const Profiles& contactProfiles, const Profiles& groupProfiles)
{
    if (const auto contact = contactProfiles.find(member.id); contact != contactProfiles.end())
        return contact->second.lastClient;
    if (const auto group = groupProfiles.find(member.id); group != groupProfiles.end()) return group->second.lastClient;
    return std::nullopt;
}

// Gathers lines, browser statuses and identities in member order, then computes the level last,
// once everything it weighs is complete.
Evaluation evaluate(const Inputs& inputs, const ConversationIdentityReview::Reviews& reviews, const QDateTime& now)
{
    static const Profiles noProfiles;
    static const std::optional<Catalog> noCatalog;
    static const Published nothingPublished;
    const Profiles& contacts = inputs.contactProfiles ? *inputs.contactProfiles : noProfiles;
    const Profiles& groups = inputs.groupProfiles ? *inputs.groupProfiles : noProfiles;
    const std::optional<Catalog>& catalog = inputs.catalog ? *inputs.catalog : noCatalog;
    const Published& published = inputs.published ? *inputs.published : nothingPublished;

    // The catalogue is read once for every device of the conversation.
    std::optional<parlume::ConversationSecurity::SoftwareRatings> ratings;
    if (catalog) ratings.emplace(*catalog);
    // Points into the local optional above, which must not be reset or replaced while the lines
    // are being built.
    const parlume::ConversationSecurity::SoftwareRatings* rated = ratings ? &*ratings : nullptr;
    Evaluation evaluation;
    const auto append = [&evaluation](std::vector<SoftwareLine> lines) {
        for (auto& line : lines)
            evaluation.softwareLines.push_back(std::move(line));
    };
    // This device comes first, so its lines precede the members'. Its report is current, hence
    // fresh and quiet whatever the activity flag says, and its browser is not weighed here.
    append(linesOf(inputs.ownReport, QStringLiteral("Toi"), QStringLiteral("self"), true, now, true, true, rated,
                   published));
    std::vector<parlume::ConversationSecurity::Identity> identities;
    // The reviews are keyed by this device's fingerprint and the member's id.
    const std::optional<QString> ownFingerprint = inputs.ownKey ? keyFingerprint(*inputs.ownKey) : std::nullopt;
    for (const ConversationSecurityMember& member : inputs.members) {
        const std::optional<parlume::ProfileClient> report = lastReport(member, contacts, groups);
        const QString id = parlume::uuidText(member.id);
        append(linesOf(report, member.name, id, false, now, true, true, rated, published));
        // A member without a report or a named browser adds nothing, so browsers can be shorter
        // than members and must not be indexed by member; identities and reviewed get one entry
        // for each.
        if (report) {
            if (const auto browser = browserLine(*report, QString(), id, now, rated))
                evaluation.browsers.push_back(browser->status);
        }
        const auto invitation = inputs.invitationKeys.find(member.id);
        identities.push_back(ConversationIdentityReview::identity(
            member, inputs.ownKey,
            invitation == inputs.invitationKeys.end() ? std::nullopt : std::optional(invitation->second), reviews));
        // The key is the fingerprint, a slash and the member's id text, so this format must match
        // the one the reviews are stored under. Without an own fingerprint the entry is false.
        evaluation.reviewed.push_back(ownFingerprint && reviews.count(*ownFingerprint + QLatin1Char('/') + id) != 0);
    }
    // A missing or stale report still takes part, as an unknown status.
    std::vector<SoftwareStatus> statuses;
    for (const SoftwareLine& line : evaluation.softwareLines)
        statuses.push_back(line.status);
    statuses.insert(statuses.end(), evaluation.browsers.begin(), evaluation.browsers.end());
    evaluation.level = parlume::ConversationSecurity::level(parlume::ConversationSecurity::Encryption::confirmed,
                                                            inputs.media, identities, statuses, inputs.tunnel);
    // Moved only after the level has read them; moving earlier would hand it an emptied list.
    evaluation.identities = std::move(identities);
    return evaluation;
}

} // namespace zelvo::ConversationSecurityPresentation
