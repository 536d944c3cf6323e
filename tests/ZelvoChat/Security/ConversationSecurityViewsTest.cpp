// What a conversation's security shows outside the sheet: the verification link and the
// fingerprint's form, the members of a group, the level's symbols, tints and words, the header's
// bevel, the published versions, the software lines, and the QML views over them.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqml.h>

#include <limits>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Security/ConversationReleaseVersions.h"
#include "ZelvoChat/Security/ConversationSecurity.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/Security/ConversationSecurityPresentation.h"
#include "ZelvoChat/Security/DesktopConversationSecurityLevel.h"
#include "ZelvoChat/Security/IdentityVerificationLink.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using namespace zelvo;
using Level = parlume::ConversationSecurity::Level;
using Status = parlume::ConversationSecurity::SoftwareStatus;

namespace {

// These tests check each stage between a member's key or client report and the level drawn on
// screen. Link parsing, member naming, colours and software lines are plain functions, so tables
// of inputs and expected results cover them. Published versions come from timed fetches, driven by
// a manual clock that moves only when a test advances it. The evaluation then combines identities,
// reports, catalogue and published versions into one level. The last test hands a level to a
// control that QML views share, and follows it from the menu that publishes it to the bevel that
// draws it.
const QString device = QStringLiteral("B0B00000-E5F6-4789-9ABC-DEF012345678");
// The digits mix both cases on purpose: a result in capitals then proves a conversion, and not
// just a copy of the input.
const QString hex64 = QStringLiteral("0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF");

// Plain joining, with no check or encoding, so that malformed links can be built too. The path
// brings its own leading slash and the query its own question mark; either may be empty.
QString link(const QString& path, const QString& query)
{
    return QStringLiteral("parlume://verifier-cle") + path + query;
}

TEST(IdentityVerificationLinkTest, OnlyTheExactFormParses)
{
    const QString path = QLatin1Char('/') + device;
    const QString query = QStringLiteral("?empreinte=") + hex64;
    const QString good = link(path, query);
    const auto parsed = IdentityVerificationLink::fromText(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->device, QUuid(device));
    EXPECT_EQ(parsed->fingerprint, hex64.toUpper());
    EXPECT_EQ(parsed->url().toString(), link(path, QStringLiteral("?empreinte=") + hex64.toUpper()));
    // The length adds up as 22 for the scheme and host, 37 for the slash and id, 11 for the
    // query's name with its signs, and 64 digits: 134.
    EXPECT_EQ(parsed->url().toString().toUtf8().size(), 134);

    // A lower-case device id parses and prints in upper case.
    const auto lower = IdentityVerificationLink::fromText(link(path.toLower(), query));
    ASSERT_TRUE(lower);
    EXPECT_TRUE(lower->url().toString().contains(device));

    // Each entry departs from the good link in one respect, so a pass points at the one check that
    // is missing. The replaced digits keep the count at 64: chopping one and adding a G, an
    // encoded space or an encoded é gives 64 characters once decoded, and only the kind of
    // character can refuse them. The last entry is 134 + 1 + 400 = 535 bytes, over the limit of
    // 512.
    const std::pair<const char*, QString> refused[] = {
        {"scheme in capitals", QStringLiteral("PARLUME://verifier-cle") + path + query},
        {"host in capitals", QStringLiteral("parlume://VERIFIER-CLE") + path + query},
        {"63 digits", link(path, query.chopped(1))},
        {"65 digits", link(path, query + u'0')},
        {"a G", link(path, query.chopped(1) + u'G')},
        {"a space", link(path, query.chopped(1) + QStringLiteral("%20"))},
        {"a non-ASCII digit", link(path, query.chopped(1) + QStringLiteral("%C3%A9"))},
        {"a second item", link(path, query + QStringLiteral("&x=1"))},
        {"the name in capitals", link(path, QStringLiteral("?EMPREINTE=") + hex64)},
        {"no value", link(path, QStringLiteral("?empreinte"))},
        {"no query", link(path, QString())},
        {"a trailing slash", link(path + u'/', query)},
        {"a further segment", link(path + QStringLiteral("/x"), query)},
        {"no device", link(QStringLiteral("/"), query)},
        {"a port", QStringLiteral("parlume://verifier-cle:80") + path + query},
        {"a user", QStringLiteral("parlume://moi@verifier-cle") + path + query},
        {"a fragment", good + QStringLiteral("#x")},
        {"another host", QStringLiteral("parlume://associer") + path + query},
        {"longer than 512 bytes", good + QStringLiteral("&") + QString(400, u'a')},
    };
    for (const auto& [name, text] : refused)
        EXPECT_FALSE(IdentityVerificationLink::fromText(text)) << name;
    // 512 bytes pass: the length alone never refuses a link that fits.
    EXPECT_FALSE(IdentityVerificationLink::make(QUuid(device), hex64.left(63)));
    // A link made from parts gets the same capital form as one parsed from text, so the two can be
    // compared directly.
    EXPECT_EQ(IdentityVerificationLink::make(QUuid(device), hex64)->fingerprint, hex64.toUpper());
}

TEST(IdentityVerificationLinkTest, FingerprintsAndTheirDisplayedForm)
{
    const TestDevice b = bob();
    const QByteArray raw = *decodeBase64Strict(QStringView(b.key()));
    const QByteArray digest = QCryptographicHash::hash(raw, QCryptographicHash::Sha256);
    // One two-digit string per byte of the digest, in order: joined without a separator, the 32
    // pieces must give exactly the 64 digits of keyFingerprint.
    const QStringList bytes = fingerprintHexBytes(digest);
    ASSERT_EQ(bytes.size(), 32);
    EXPECT_EQ(bytes.join(QString()), *keyFingerprint(b.key()));
    for (const QString& byte : bytes)
        EXPECT_EQ(byte, byte.toUpper());
    // Over the 32 bytes, not over the text.
    EXPECT_NE(
        *keyFingerprint(b.key()),
        QString::fromLatin1(QCryptographicHash::hash(b.key().toUtf8(), QCryptographicHash::Sha256).toHex()).toUpper());
    // The first two decode but have the wrong length. The third holds the right 32 bytes with a
    // line break after its twentieth character, so a lenient decoder that skips white space would
    // wrongly accept it.
    const std::pair<QString, std::optional<QString>> keys[] = {
        {encodeBase64(QByteArray(31, 'x')), std::nullopt},
        {encodeBase64(QByteArray(33, 'x')), std::nullopt},
        {b.key().left(20) + u'\n' + b.key().mid(20), std::nullopt},
    };
    for (const auto& [key, expected] : keys)
        EXPECT_EQ(keyFingerprint(key), expected) << key.toStdString();

    const QString shown = displayedFingerprint(*keyFingerprint(b.key()));
    // The 64 digits are cut into eight groups of eight with a space between groups: 64 + 7 = 71
    // characters. A short last group is kept, as ten digits become eight and two, and no space
    // follows the end.
    EXPECT_EQ(shown.size(), 71);
    EXPECT_EQ(shown.count(u' '), 7);
    EXPECT_EQ(displayedFingerprint(QString()), QString());
    EXPECT_EQ(displayedFingerprint(QStringLiteral("0123456789")), QStringLiteral("01234567 89"));
    // An empty text holds no wrong digit, so this check alone does not tell that a fingerprint is
    // present; its length has to be checked separately.
    EXPECT_FALSE(containsNonHexDigit(QString()));
    EXPECT_TRUE(containsNonHexDigit(QStringLiteral("0é")));
}

TEST(ConversationSecurityMembersTest, AGroupsMembersWithTheirNamesAndKeys)
{
    const TestDevice a = alice(), b = bob(), c = carol(), d = dave();
    GroupDirectoryEntry::Details details;
    details.group.members = {{a.id, QStringLiteral("Alice (fiche)"), a.key()},
                             {b.id, QStringLiteral("Bob (fiche)"), b.key()},
                             {c.id, QStringLiteral("Carole (fiche)"), c.key()}};
    DeviceProfile named;
    named.displayName = QStringLiteral("Bob le contact");
    // A display name that is set but empty is not the same as one never set. The set one is taken
    // as it is and shows as empty, while a default profile lets the search for a name go on.
    DeviceProfile emptyName;
    emptyName.displayName = QString();
    DeviceProfile groupNamed;
    groupNamed.displayName = QStringLiteral("Carole du groupe");
    const std::map<QUuid, DeviceProfile> none;
    using M = ConversationSecurityMember;
    // Members are reduced to tuples of id, name and key, which compare as a whole with the
    // expected rows, including their order and number.
    const auto summary = [](const std::vector<M>& members) {
        std::vector<std::tuple<QUuid, QString, std::optional<QString>>> out;
        for (const M& m : members)
            out.emplace_back(m.id, m.name, m.key);
        return out;
    };
    using Row = std::tuple<QUuid, QString, std::optional<QString>>;
    struct Case {
        const char* name;
        std::vector<QUuid> active;
        std::optional<QUuid> excluding;
        std::map<QUuid, DeviceProfile> contacts;
        std::map<QUuid, DeviceProfile> groups;
        std::vector<Row> expected;
    };
    // The rows together fix where a name comes from: the contact profile, then the group's own
    // record, then the group profile, then the word Participant. Carol with an unnamed contact
    // profile and a named group profile still gets the record's name, while Dave, who has no
    // record, gets the group profile's. The key comes from the record alone, so Dave has none.
    const Case cases[] = {
        {"nobody active", {}, a.id, none, none, {}},
        {"only the excluded", {a.id}, a.id, none, none, {}},
        {"nobody excluded",
         {a.id, b.id},
         std::nullopt,
         none,
         none,
         {{a.id, QStringLiteral("Alice (fiche)"), a.key()}, {b.id, QStringLiteral("Bob (fiche)"), b.key()}}},
        {"no record: no key, named from profiles or Participant",
         {d.id, c.id},
         a.id,
         none,
         {{d.id, groupNamed}},
         {{d.id, QStringLiteral("Carole du groupe"), std::nullopt}, {c.id, QStringLiteral("Carole (fiche)"), c.key()}}},
        {"no record, no profile", {d.id}, a.id, none, none, {{d.id, QStringLiteral("Participant"), std::nullopt}}},
        {"an empty contact name stays empty", {b.id}, a.id, {{b.id, emptyName}}, none, {{b.id, QString(), b.key()}}},
        {"a contact profile without a name goes to the record",
         {c.id},
         a.id,
         {{c.id, DeviceProfile{}}},
         {{c.id, groupNamed}},
         {{c.id, QStringLiteral("Carole (fiche)"), c.key()}}},
        {"order of the active list, duplicates kept",
         {c.id, b.id, c.id},
         a.id,
         {{b.id, named}},
         none,
         {{c.id, QStringLiteral("Carole (fiche)"), c.key()},
          {b.id, QStringLiteral("Bob le contact"), b.key()},
          {c.id, QStringLiteral("Carole (fiche)"), c.key()}}},
    };
    for (const Case& row : cases) {
        // The records stay the same for every row; only the active list changes, and it alone
        // decides who appears, how often and in which order.
        details.active = row.active;
        EXPECT_EQ(summary(M::members(details, row.excluding, row.contacts, row.groups)), row.expected) << row.name;
    }
}

TEST(ConversationSecurityLevelsTest, SymbolsTintsWordsAndBevels)
{
    namespace S = zelvo::ConversationSecurity;
    struct Case {
        Level level;
        const char* symbol;
        const char* label;
        double thickness;
        int bar;
        double glow;
        double opacity;
    };
    // The levels run from worst to best, and the numbers fall with them: the worst has the
    // thickest edge, the highest bar and the strongest glow. The last two have no glow at all,
    // with both its fraction and its opacity at zero.
    const Case cases[] = {
        {Level::critical, "xmark.shield", "Très faible", 3.0, 4, 0.86, 0.82},
        {Level::low, "shield", "Faible", 2.5, 3, 0.53, 0.62},
        {Level::review, "shield", "À vérifier", 2.0, 3, 0.2, 0.44},
        {Level::good, "shield", "Bonne", 1.5, 2, 0, 0},
        {Level::optimal, "checkmark.shield", "Optimale", 1.5, 2, 0, 0},
    };
    const auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); };
    // Each pair holds the light tint first and the dark one second, because the loop uses the dark
    // flag itself as the index: false is 0 and true is 1.
    const QColor red[2] = {rgb(0.77, 0.15, 0.30), rgb(0.95, 0.21, 0.31)};
    const QColor orange[2] = {rgb(0.64, 0.34, 0.0), rgb(1.0, 0.68, 0.35)};
    const QColor green[2] = {rgb(0.09, 0.47, 0.26), rgb(0.34, 0.83, 0.53)};
    for (const Case& c : cases) {
        EXPECT_EQ(S::symbolName(c.level), QString::fromLatin1(c.symbol));
        EXPECT_EQ(S::label(c.level), QString::fromUtf8(c.label));
        for (const bool dark : {false, true}) {
            // The comparison relies on the enumeration being ordered from worst to best, so
            // critical and low both take red. Reordering the levels would change which tints are
            // expected here.
            const QColor& expected = c.level <= Level::low      ? red[dark]
                                     : c.level == Level::review ? orange[dark]
                                                                : green[dark];
            EXPECT_EQ(S::tint(c.level, dark), expected) << c.label << dark;
            const S::BevelMetrics metrics = S::bevelMetrics(c.level, dark);
            EXPECT_EQ(metrics.colour, expected);
            EXPECT_DOUBLE_EQ(metrics.thickness, c.thickness) << c.label;
            EXPECT_EQ(metrics.barHeight, c.bar) << c.label;
            EXPECT_DOUBLE_EQ(metrics.glowFraction, c.glow) << c.label;
            EXPECT_DOUBLE_EQ(metrics.glowOpacity, c.opacity) << c.label;
        }
    }
    EXPECT_EQ(S::tip(Level::review), QStringLiteral("Sécurité de la conversation · À vérifier"));
    EXPECT_EQ(S::menuEntry(Level::review), QStringLiteral("Sécurité · À vérifier"));
    EXPECT_TRUE(S::darkWindow(QColor(0x20, 0x20, 0x22)));
    EXPECT_FALSE(S::darkWindow(QColor(0xf4, 0xf4, 0xf4)));

    // The control signals only when what it shows changes.
    ConversationSecurityControl control;
    QSignalSpy changed(&control, &ConversationSecurityControl::changed);
    control.setLevel(Level::review);
    // A new control already stands at review, so setting that level is no change. The numbers 0
    // and 6 name no level and must leave the control as it was, whereas 1 is critical and gives
    // the single signal. The icon's file name has a hyphen where the symbol's name has a dot.
    control.setLevelValue(0);
    control.setLevelValue(6);
    EXPECT_EQ(changed.count(), 0);
    control.setLevelValue(1);
    EXPECT_EQ(control.level(), Level::critical);
    EXPECT_EQ(control.symbol(), QUrl(QStringLiteral("qrc:/zelvochat/icons/xmark-shield.svg")));
    EXPECT_EQ(changed.count(), 1);
}

// A fetch the test answers by hand: each channel's request waits for its answer.
class ReleaseVersionsTest : public ::testing::Test {
protected:
    struct Pending {
        std::shared_ptr<std::optional<std::optional<QString>>> answer;
    };

    // The request is counted and its answer copied from next before the wait begins, so a test
    // must set next before it calls refresh; changing it later does not affect a request under
    // way. The wait of one second on the manual clock keeps the check open until finishCheck moves
    // the time.
    ConversationReleaseVersions::Fetch fetch()
    {
        return [this](parlume::UpdateChannel) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            const std::optional<QString> answer = next;
            co_await clock.sleep(std::chrono::seconds(1));
            co_return answer;
        };
    }
    // Advancing by the second that fetch sleeps makes the answer due, but the coroutine resumes
    // through the event loop, so the loop has to run until the check reports its end. Every
    // finished check therefore costs one second of the test's time.
    void finishCheck()
    {
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(processEventsUntil([&] { return !versions.checking(); }));
    }

    // The order matters: versions is built last, from the clock and a fetch that reads asked and
    // next, and it is destroyed first, while these still exist.
    ManualClock clock;
    int asked = 0;
    std::optional<QString> next = QStringLiteral("2.6");
    ConversationReleaseVersions versions{clock, fetch()};
};

TEST_F(ReleaseVersionsTest, ChecksOnlyAsItsIntervalAllows)
{
    QSignalSpy changed(&versions, &ConversationReleaseVersions::versionsChanged);
    versions.refresh();
    versions.refresh();
    EXPECT_EQ(asked, 1) << "two calls, one check";
    EXPECT_TRUE(versions.checking());
    EXPECT_TRUE(versions.versions().empty()) << "nothing shows before every channel answered";
    finishCheck();
    EXPECT_EQ(versions.versions(), (ConversationReleaseVersions::Versions{{UpdateChannel::desktop, "2.6"}}));
    EXPECT_EQ(changed.count(), 1);

    // The interval counts from the end of a check, not from its start. The first check began at 0
    // s and ended at 1 s; at 300 s only 299 s have passed since its end, so nothing is asked, and
    // at 301 s the next request goes out.
    clock.advance(std::chrono::seconds(299));
    versions.refresh();
    EXPECT_EQ(asked, 1) << "299 s after a complete check";
    clock.advance(std::chrono::seconds(1));
    versions.refresh();
    EXPECT_EQ(asked, 2) << "300 s after";
    finishCheck();
    EXPECT_EQ(changed.count(), 1) << "the same versions notify nothing";

    // A channel that does not answer loses its version, and is asked again a minute later.
    next = std::nullopt;
    // The earlier answer does not outlive a failed check: the version goes from 2.6 to none, which
    // is a change, so the signal count rises from 1 to 2. After this the waiting time is 60 s and
    // no longer 300 s, which the steps of 59 s and 1 s show.
    clock.advance(std::chrono::seconds(300));
    versions.refresh();
    finishCheck();
    EXPECT_TRUE(versions.versions().empty());
    EXPECT_EQ(changed.count(), 2);
    clock.advance(std::chrono::seconds(59));
    versions.refresh();
    EXPECT_EQ(asked, 3);
    clock.advance(std::chrono::seconds(1));
    versions.refresh();
    EXPECT_EQ(asked, 4);
    // The fourth request is still asleep on the clock at this point. It is brought to its end here
    // so that no check is left open when the fixture is taken down.
    finishCheck();
}

TEST(ReleaseVersionsFeedTest, WithoutAFeedNothingIsAskedAndNoVersionShows)
{
    // The build names no feed: the shared check fails at once, with no request.
    ConversationReleaseVersions& shared = ConversationReleaseVersions::shared();
    shared.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return !shared.checking(); }));
    EXPECT_TRUE(shared.versions().empty());
    // A check that failed still sets the time of the next one, so later calls to refresh have an
    // interval to respect.
    ASSERT_TRUE(shared.nextCheck());
}

class SoftwareLinesTest : public ::testing::Test {
protected:
    // Every age in these tests is counted back from this fixed instant, so the limits of a day can
    // be hit to the second whatever the real date is.
    const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    // The dates are relative to now: the catalogue was reviewed two days before, and Testix 4.2
    // came out three days before. A system at 4.2 is thus current and one at 4.1 has an update.
    std::optional<parlume::ConversationSecurity::Catalog> catalog()
    {
        parlume::ConversationSecurity::Catalog c;
        c.reviewed = now.date().addDays(-2).toString(Qt::ISODate);
        c.products[QStringLiteral("Testix")] = {
            {QStringLiteral("4.2"), now.date().addDays(-3).toString(Qt::ISODate), {}}};
        return c;
    }
    // The age is in seconds before now. A negative one puts the report in the future, and none
    // leaves its time unset, which the lines treat as a separate case.
    ProfileClient report(const char* version, std::optional<QString> systemVersion, std::optional<qint64> age) const
    {
        ProfileClient client;
        client.version = QString::fromLatin1(version);
        client.device = QStringLiteral("Linux");
        client.system = QStringLiteral("Testix");
        client.systemVersion = std::move(systemVersion);
        if (age) client.reportedAt = now.toSecsSinceEpoch() - *age;
        return client;
    }
    std::vector<ConversationSecurityPresentation::SoftwareLine>
    lines(const std::optional<ProfileClient>& client, bool isCurrent, const QString& name = QStringLiteral("Bob"))
    {
        return ConversationSecurityPresentation::softwareLines(client, name, QStringLiteral("B"), isCurrent, now, true,
                                                               true, catalog(), published);
    }
    // The expected date goes through the same conversion to local time and the same locale format
    // as the shown one, so the result does not depend on the time zone or language of the machine.
    QString activity(qint64 age) const
    {
        return QStringLiteral("Dernière activité signalée le ") +
               QLocale().toString(now.addSecs(-age).toLocalTime(), QLocale::ShortFormat);
    }
    ConversationSecurityPresentation::Published published{{UpdateChannel::desktop, QStringLiteral("2.4")}};
};

TEST_F(SoftwareLinesTest, EachReportGivesASystemLineAndAnApplicationLine)
{
    using Line = ConversationSecurityPresentation::SoftwareLine;
    const QString dot = QStringLiteral(" · ");
    const QString stale = QStringLiteral("Signalement de plus de 24 h");
    struct Case {
        const char* name;
        std::vector<Line> got;
        std::vector<Line> expected;
    };
    // An age of -10 dates this report ten seconds after now. The next two are changed after they
    // are built: one gets a browser, which makes it a web client, and the other loses its system
    // but keeps its version of the application.
    ProfileClient future = report("2.4", QStringLiteral("4.2"), -10);
    ProfileClient browser = report("2.3", QStringLiteral("4.2"), 60);
    browser.browser = QStringLiteral("Firefox");
    ProfileClient noSystem = report("2.4", std::nullopt, 60);
    noSystem.system.reset();
    // A line is rated only when its report is fresh, and 86,400 seconds still count as fresh. One
    // second more makes both lines unknown, although the application line still mentions 2.4 as
    // available for a client at 2.3. The own report needs no time to be fresh. A web client at 2.3
    // is not compared with the published 2.4, so its version is merely declared. An empty name
    // drops the separator along with the name.
    const Case cases[] = {
        {"no report",
         lines(std::nullopt, false),
         {{QStringLiteral("B"), QStringLiteral("Bob"), Status::unknown(), QStringLiteral("Version non disponible")}}},
        {"own report: fresh, never an activity text",
         lines(report("2.3", QStringLiteral("4.1"), std::nullopt), true, QStringLiteral("Toi")),
         {{QStringLiteral("B/system"), QStringLiteral("Toi · Testix 4.1"), Status::update(QStringLiteral("4.2")),
           QStringLiteral("Correctif 4.2 disponible")},
          {QStringLiteral("B/app"), QStringLiteral("Toi · ZelvoChat 2.3"), Status::update(QStringLiteral("2.4")),
           QStringLiteral("ZelvoChat 2.4 disponible")}}},
        {"exactly a day old is fresh",
         lines(report("2.4", QStringLiteral("4.1"), 86'400), false),
         {{QStringLiteral("B/system"), QStringLiteral("Bob · Testix 4.1"), Status::update(QStringLiteral("4.2")),
           QStringLiteral("Correctif 4.2 disponible") + dot + activity(86'400)},
          {QStringLiteral("B/app"), QStringLiteral("Bob · ZelvoChat 2.4"), Status::current(),
           QStringLiteral("À jour")}}},
        {"a second older is stale",
         lines(report("2.3", QStringLiteral("4.2"), 86'401), false),
         {{QStringLiteral("B/system"), QStringLiteral("Bob · Testix 4.2"), Status::unknown(),
           stale + dot + activity(86'401)},
          {QStringLiteral("B/app"), QStringLiteral("Bob · ZelvoChat 2.3"), Status::unknown(),
           QStringLiteral("ZelvoChat 2.4 disponible") + dot + stale + dot + activity(86'401)}}},
        {"a report from the future",
         lines(future, false),
         {{QStringLiteral("B/system"), QStringLiteral("Bob · Testix 4.2"), Status::unknown(),
           QStringLiteral("Date du signalement incohérente")},
          {QStringLiteral("B/app"), QStringLiteral("Bob · ZelvoChat 2.4"), Status::unknown(),
           QStringLiteral("Date du signalement incohérente")}}},
        {"no report date",
         lines(report("2.4", QStringLiteral("4.2"), std::nullopt), false),
         {{QStringLiteral("B/system"), QStringLiteral("Bob · Testix 4.2"), Status::unknown(),
           QStringLiteral("Date du signalement indisponible")},
          {QStringLiteral("B/app"), QStringLiteral("Bob · ZelvoChat 2.4"), Status::unknown(),
           QStringLiteral("Date du signalement indisponible")}}},
        {"a web client",
         lines(browser, false),
         {{QStringLiteral("B/system"), QStringLiteral("Bob · Testix 4.2"), Status::current(), QStringLiteral("À jour")},
          {QStringLiteral("B/app"), QStringLiteral("Bob · ZelvoChat 2.3"), Status::unknown(),
           QStringLiteral("Version déclarée")}}},
        {"no system",
         lines(noSystem, false),
         {{QStringLiteral("B/system"), QStringLiteral("Bob · Système"), Status::unknown(),
           QStringLiteral("Version système non communiquée")},
          {QStringLiteral("B/app"), QStringLiteral("Bob · ZelvoChat 2.4"), Status::current(),
           QStringLiteral("À jour")}}},
        {"no name",
         lines(report("2.4", QStringLiteral("4.2"), 60), false, QString()),
         {{QStringLiteral("B/system"), QStringLiteral("Testix 4.2"), Status::current(), QStringLiteral("À jour")},
          {QStringLiteral("B/app"), QStringLiteral("ZelvoChat 2.4"), Status::current(), QStringLiteral("À jour")}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;

    // Without a catalogue or published versions: the unknown texts.
    const auto bare =
        ConversationSecurityPresentation::softwareLines(report("2.4", QStringLiteral("4.2"), 60), QStringLiteral("Bob"),
                                                        QStringLiteral("B"), false, now, true, true, std::nullopt, {});
    // Both lines are still there when nothing can be compared. Their status is unknown, and an
    // unknown row asks for attention at the review level rather than counting as good.
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0].detail, QStringLiteral("Correctifs à vérifier"));
    EXPECT_EQ(bare[1].detail, QStringLiteral("Version publiée non vérifiée"));
    EXPECT_EQ(bare[0].rowDetail(), QStringLiteral("Correctifs à vérifier"));
    EXPECT_EQ(bare[0].rowLevel(), Level::review);
    // The catalogue and published versions are given again, and the one flag turned to false is
    // enough to stop the comparison: 2.3 is only declared, although 2.4 is published.
    const auto unchecked = ConversationSecurityPresentation::softwareLines(
        report("2.3", QStringLiteral("4.2"), 60), QStringLiteral("Bob"), QStringLiteral("B"), false, now, true, false,
        catalog(), published);
    EXPECT_EQ(unchecked[1].detail, QStringLiteral("Version déclarée"));

    // A member's report: its contact profile's, even without one, before its group profile's.
    DeviceProfile withReport;
    withReport.lastClient = report("2.4", QStringLiteral("4.2"), 60);
    const ConversationSecurityMember member{QUuid(device), QStringLiteral("Bob"), std::nullopt};
    const std::map<QUuid, DeviceProfile> contact{{member.id, DeviceProfile{}}};
    const std::map<QUuid, DeviceProfile> group{{member.id, withReport}};
    // The contact entry exists but holds no report, and this ends the search: the group profile's
    // report is not used. Only when the member has no contact entry, as in the next call, does the
    // group's report count.
    EXPECT_EQ(ConversationSecurityPresentation::lastReport(member, contact, group), std::nullopt);
    EXPECT_EQ(ConversationSecurityPresentation::lastReport(member, {}, group), withReport.lastClient);
}

// The browser a report names, rated: its default-browser entry first, else its browser text.
TEST_F(SoftwareLinesTest, BrowserLinesRateTheDefaultBrowserOrTheReportedText)
{
    using ConversationSecurityPresentation::browserProduct;
    using Product = ConversationSecurityPresentation::BrowserProduct;
    // The last word is the version when it begins with a digit, and the words before it, joined by
    // single spaces, are the name. A text that is only a number gives an empty name, and a digit
    // of another script counts as a digit too.
    const struct {
        const char* text;
        Product expected;
    } splits[] = {
        {"Google Chrome 126.0.6478.127", {QStringLiteral("Google Chrome"), QStringLiteral("126.0.6478.127")}},
        {"Microsoft  Edge  125", {QStringLiteral("Microsoft Edge"), QStringLiteral("125")}},
        {"Firefox", {QStringLiteral("Firefox"), std::nullopt}},
        {"beta Firefox", {QStringLiteral("beta Firefox"), std::nullopt}},
        {"17.4", {QString(), QStringLiteral("17.4")}},
        {"Navi \u0663.1", {QStringLiteral("Navi"), QStringLiteral("\u0663.1")}},
    };
    for (const auto& split : splits)
        EXPECT_EQ(browserProduct(QString::fromUtf8(split.text)), split.expected) << split.text;

    // The browsers join a copy of the fixture's catalogue, each with a release three days old:
    // Firefox 128.1, Safari 17.5 and Chrome 126.1. The cases below are rated against these.
    parlume::ConversationSecurity::Catalog browsers = *catalog();
    browsers.products[QStringLiteral("Firefox")] = {
        {QStringLiteral("128.1"), now.date().addDays(-3).toString(Qt::ISODate), {}}};
    browsers.products[QStringLiteral("Safari")] = {
        {QStringLiteral("17.5"), now.date().addDays(-3).toString(Qt::ISODate), {}}};
    browsers.products[QStringLiteral("Chrome")] = {
        {QStringLiteral("126.1"), now.date().addDays(-3).toString(Qt::ISODate), {}}};
    const std::optional<parlume::ConversationSecurity::Catalog> rated = browsers;
    const QString dot = QStringLiteral(" · ");
    const auto date = [](const QDateTime& at) { return QLocale().toString(at.toLocalTime(), QLocale::ShortFormat); };
    // The report carries two browsers that disagree: Chrome in its text and Firefox in its
    // default-browser entry. A line naming Firefox thus proves that the entry was used. The report
    // is always 60 seconds old, so it is the age of the check alone that varies.
    const auto checked = [&](std::optional<QString> version, qint64 age) {
        ProfileClient client = report("2.4", QStringLiteral("4.2"), 60);
        client.browser = QStringLiteral("Chrome 126");
        client.defaultBrowser =
            ProfileClient::DefaultBrowser{QStringLiteral("Firefox"), version, now.toSecsSinceEpoch() - age};
        return client;
    };
    // No default-browser entry is set here, which leaves the browser text as the only source. The
    // system can be changed because the same text is rated differently on a phone.
    const auto used = [&](const char* text, std::optional<qint64> age, const char* system = "Testix") {
        ProfileClient client = report("2.4", QStringLiteral("4.2"), age);
        client.system = QString::fromLatin1(system);
        client.browser = QString::fromLatin1(text);
        return client;
    };
    const QString updateFirefox = QStringLiteral("Correctif 128.1 disponible");
    const QString checkedNow = QStringLiteral(" · Vérifié le ");
    struct Case {
        const char* name;
        ProfileClient client;
        QString prefix;
        std::optional<std::pair<Status, QString>> expected; // status, detail; none: no line
        QString title = QStringLiteral("Bob · Navigateur par défaut");
    };
    // The two sources handle bad times differently. A check one second ahead is unknown but still
    // shows its date, while a report that is ahead or has no time is unknown and shows none. On
    // iOS Safari is rated, but Chrome 126.0 stays unknown there, as on iPadOS and Android, though
    // the catalogue has 126.1. The system's name is matched with its exact case, so ios is rated
    // like any desktop.
    const Case cases[] = {
        {"the entry decides, whatever the text", checked(QStringLiteral("128.0"), 60), QStringLiteral("Bob"),
         std::pair{Status::update(QStringLiteral("128.1")),
                   QStringLiteral("Firefox 128.0") + dot + updateFirefox + checkedNow + date(now.addSecs(-60))}},
        {"a check exactly a day old is rated", checked(QStringLiteral("128.1"), 86'400), QStringLiteral("Bob"),
         std::pair{Status::current(),
                   QStringLiteral("Firefox 128.1 · À jour") + checkedNow + date(now.addSecs(-86'400))}},
        {"one second older", checked(QStringLiteral("128.1"), 86'401), QStringLiteral("Bob"),
         std::pair{Status::unknown(),
                   QStringLiteral("Firefox 128.1 · État inconnu") + checkedNow + date(now.addSecs(-86'401))}},
        {"one second ahead", checked(QStringLiteral("128.1"), -1), QStringLiteral("Bob"),
         std::pair{Status::unknown(),
                   QStringLiteral("Firefox 128.1 · État inconnu") + checkedNow + date(now.addSecs(1))}},
        {"no version", checked(std::nullopt, 60), QStringLiteral("Bob"),
         std::pair{Status::unknown(), QStringLiteral("Firefox · Version non communiquée · État inconnu") + checkedNow +
                                          date(now.addSecs(-60))}},
        {"a text with a version", used("Firefox 128.0", 60), QStringLiteral("Bob"),
         std::pair{Status::update(QStringLiteral("128.1")), QStringLiteral("Firefox 128.0") + dot + updateFirefox +
                                                                QStringLiteral(" · Signalé le ") +
                                                                date(now.addSecs(-60))},
         QStringLiteral("Bob · Navigateur utilisé")},
        {"a stale report", used("Firefox 128.1", 86'401), QString(),
         std::pair{Status::unknown(),
                   QStringLiteral("Firefox 128.1 · État inconnu · Signalé le ") + date(now.addSecs(-86'401))},
         QStringLiteral("Navigateur utilisé")},
        {"no report time", used("Firefox 128.1", std::nullopt), QString(),
         std::pair{Status::unknown(), QStringLiteral("Firefox 128.1 · État inconnu")},
         QStringLiteral("Navigateur utilisé")},
        {"a report time ahead", used("Firefox 128.1", -5), QString(),
         std::pair{Status::unknown(), QStringLiteral("Firefox 128.1 · État inconnu")},
         QStringLiteral("Navigateur utilisé")},
        {"Safari on a phone", used("Safari 17.5", 60, "iOS"), QString(),
         std::pair{Status::current(), QStringLiteral("Safari 17.5 · À jour · Signalé le ") + date(now.addSecs(-60))},
         QStringLiteral("Navigateur utilisé")},
        {"another browser on a tablet", used("Chrome 126.0", 60, "iPadOS"), QString(),
         std::pair{Status::unknown(),
                   QStringLiteral("Chrome 126.0 · État inconnu · Signalé le ") + date(now.addSecs(-60))},
         QStringLiteral("Navigateur utilisé")},
        {"another browser on Android", used("Chrome 126.0", 60, "Android"), QString(),
         std::pair{Status::unknown(),
                   QStringLiteral("Chrome 126.0 · État inconnu · Signalé le ") + date(now.addSecs(-60))},
         QStringLiteral("Navigateur utilisé")},
        {"a lower-case system is no phone", used("Chrome 126.0", 60, "ios"), QString(),
         std::pair{Status::update(QStringLiteral("126.1")),
                   QStringLiteral("Chrome 126.0 · Correctif 126.1 disponible · Signalé le ") + date(now.addSecs(-60))},
         QStringLiteral("Navigateur utilisé")},
        {"an empty text and no entry", used("", 60), QStringLiteral("Bob"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto line =
            ConversationSecurityPresentation::browserLine(c.client, c.prefix, QStringLiteral("B"), now, rated);
        ASSERT_EQ(line.has_value(), c.expected.has_value()) << c.name;
        if (!line) continue;
        EXPECT_EQ(line->id, QStringLiteral("B")) << c.name;
        EXPECT_EQ(line->title, c.title) << c.name;
        EXPECT_EQ(line->status, c.expected->first) << c.name;
        EXPECT_EQ(line->detail, c.expected->second) << c.name;
    }
    // A check time no date can hold, from another device: unknown, with no date.
    ProfileClient far = checked(QStringLiteral("128.1"), 0);
    // The largest 64-bit number of seconds lies far beyond what a date can represent. The line
    // must still be made, and its detail ends right after the words that introduce the date.
    far.defaultBrowser->checkedAt = std::numeric_limits<std::int64_t>::max();
    const auto line = ConversationSecurityPresentation::browserLine(far, QString(), QStringLiteral("B"), now, rated);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->status, Status::unknown());
    EXPECT_EQ(line->detail, QStringLiteral("Firefox 128.1 · État inconnu · Vérifié le "));
    // This computer's own row: none before the first check; an unrecognised application or none
    // found rates unknown; a recognised product is rated, with or without its version.
    using ConversationSecurityPresentation::defaultBrowserLine;
    using Reading = MacBrowserDiagnostic::Reading;
    const QDateTime check = now.addSecs(-30);
    // The first argument is the time of the last check. Without one there is no line, even when a
    // browser has been read.
    EXPECT_FALSE(defaultBrowserLine(std::nullopt, Reading{QStringLiteral("Navi")}, now, rated));
    // A reading holds the name shown, the version and the recognised product, if any. The rating
    // looks up the product and not the name: Firefox ESR 128.0 is compared as Firefox and gets the
    // update to 128.1, while its line keeps the full name. The last row takes its expected status
    // from softwareStatus itself, so the two must agree on a missing version.
    const struct {
        std::optional<Reading> reading;
        Status status;
        QString found;
    } own[] = {
        {Reading{QStringLiteral("Navi"), QStringLiteral("2.0"), std::nullopt}, Status::unknown(),
         QStringLiteral("Navi · 2.0")},
        {std::nullopt, Status::unknown(), QStringLiteral("Navigateur non identifié")},
        {Reading{QStringLiteral("Firefox ESR"), QStringLiteral("128.0"), QStringLiteral("Firefox")},
         Status::update(QStringLiteral("128.1")), QStringLiteral("Firefox ESR · 128.0")},
        {Reading{QStringLiteral("Firefox ESR"), std::nullopt, QStringLiteral("Firefox")},
         parlume::ConversationSecurity::softwareStatus(QStringLiteral("Firefox"), std::nullopt, browsers, now),
         QStringLiteral("Firefox ESR · Version non disponible")},
    };
    for (const auto& c : own) {
        const auto line = defaultBrowserLine(check, c.reading, now, rated);
        ASSERT_TRUE(line) << c.found.toStdString();
        EXPECT_EQ(line->title, QStringLiteral("Navigateur par défaut · cet ordinateur"));
        EXPECT_EQ(line->status, c.status) << c.found.toStdString();
        EXPECT_EQ(line->detail, c.found + dot + c.status.statusText() + checkedNow + date(check));
        EXPECT_EQ(line->rowLevel(), c.status.rowLevel());
    }
    // Without a catalogue nothing is rated.
    EXPECT_EQ(ConversationSecurityPresentation::browserLine(checked(QStringLiteral("128.1"), 60), QString(),
                                                            QStringLiteral("B"), now, std::nullopt)
                  ->status,
              Status::unknown());
}

// Starting from an unverified key, the inputs are changed one at a time, and each step shows which
// of them now decides the level. The inputs hold pointers to the profiles, the catalogue and the
// published versions, so a change made to contacts is seen by the next evaluation without setting
// the inputs again.
TEST_F(SoftwareLinesTest, TheEvaluationTakesTheWeakestOfIdentitiesAndSoftware)
{
    const TestDevice a = alice(), b = bob();
    std::map<QUuid, DeviceProfile> contacts;
    DeviceProfile profile;
    profile.lastClient = report("2.4", QStringLiteral("4.2"), 60);
    contacts[b.id] = profile;
    const std::optional<parlume::ConversationSecurity::Catalog> rated = catalog();
    ConversationSecurityPresentation::Inputs inputs;
    inputs.members = {{b.id, QStringLiteral("Bob"), b.key()}};
    inputs.ownKey = a.key();
    inputs.ownReport = report("2.4", QStringLiteral("4.2"), std::nullopt);
    inputs.contactProfiles = &contacts;
    inputs.catalog = &rated;
    inputs.published = &published;
    const ConversationIdentityReview::Reviews none;
    auto evaluation = ConversationSecurityPresentation::evaluate(inputs, none, now);
    EXPECT_EQ(evaluation.level, Level::review) << "an unverified key";
    // Two lines for the own report come first, then two for Bob, which is why his system line is
    // at index 2. The ids start with self or with the member's id, so lines of different people
    // never collide.
    ASSERT_EQ(evaluation.softwareLines.size(), 4u);
    EXPECT_EQ(evaluation.softwareLines[0].id, QStringLiteral("self/system"));
    EXPECT_EQ(evaluation.softwareLines[2].id, uuidText(b.id) + QStringLiteral("/system"));

    // The invitation vouches for Bob's key. Every identity is now verified and all the software is
    // current, so nothing holds the level below optimal.
    inputs.invitationKeys[b.id] = b.key();
    EXPECT_EQ(ConversationSecurityPresentation::evaluate(inputs, none, now).level, Level::optimal);
    contacts[b.id].lastClient->systemVersion = QStringLiteral("4.1");
    EXPECT_EQ(ConversationSecurityPresentation::evaluate(inputs, none, now).level, Level::review) << "an update";
    // The member's browser weighs as well: an unsupported one lowers the level.
    contacts[b.id].lastClient->systemVersion = QStringLiteral("4.2");
    // The fixture's catalogue knows no browser, so the text borrows its one product, Testix. The
    // rating goes by name and version alone: 4.1 is behind 4.2, which gives an update. That status
    // is checked on its own, since the level would not tell what lowered it.
    contacts[b.id].lastClient->browser = QStringLiteral("Testix 4.1");
    auto withBrowser = ConversationSecurityPresentation::evaluate(inputs, none, now);
    ASSERT_EQ(withBrowser.browsers.size(), 1u);
    EXPECT_EQ(withBrowser.browsers[0], Status::update(QStringLiteral("4.2")));
    EXPECT_EQ(withBrowser.level, Level::review) << "a browser to update";
    contacts[b.id].lastClient = std::nullopt;
    // Having no report at all costs less than a known update: the level falls from optimal to
    // good, and not to review.
    EXPECT_EQ(ConversationSecurityPresentation::evaluate(inputs, none, now).level, Level::good) << "no report";
    // The review map is built directly, without a settings store, from the entry key and the pair
    // of fingerprint and mark. The invitation still vouches for the same key at this point, yet
    // the compromised mark wins and takes the whole conversation to critical.
    const ConversationIdentityReview::Reviews compromised{
        {*ConversationIdentityReview::reviewKey(inputs.members[0], a.key()), {*keyFingerprint(b.key()), true}}};
    EXPECT_EQ(ConversationSecurityPresentation::evaluate(inputs, compromised, now).level, Level::critical);
}

// The views of the level on the offscreen platform: they load with no warning, the menu's entry
// closes its popover and then opens the details exactly once, on a later turn of the loop.
TEST(ConversationSecurityQmlTest, TheMenuTheRowsAndTheBevel)
{
    // The collector is declared before the engine and read at the very end, so warnings from
    // loading, from use and from closing the window all count. The control also comes before the
    // window and so outlives the views that refer to it.
    QtWarnings warnings;
    ConversationSecurityControl control;
    control.setLevel(Level::review);
    int opens = 0;
    bool closedWhenOpened = false;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The scene has a header bar 56 points high that collects levels from its content. The menu
    // publishes the control's level and a second item publishes 0, meaning none. The bevel shows
    // the merged result and hides when that is 0. Below the bar stand the rows, one with a detail
    // too long for a line of 480 points.
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import ZelvoChat
        ApplicationWindow {
            id: window
            required property ConversationSecurityControl security
            width: 480
            height: 320
            visible: true
            // A header bar: its bevel draws what its content publishes.
            Item {
                id: bar
                width: parent.width
                height: 56
                DesktopConversationSecurityLevel.collects: true
                ConversationSecurityBevel {
                    objectName: "bevel"
                    anchors.fill: parent
                    visible: bar.DesktopConversationSecurityLevel.merged > 0
                    level: bar.DesktopConversationSecurityLevel.merged
                }
                ConversationSecurityMenu {
                    objectName: "menu"
                    x: 400
                    y: 14
                    security: window.security
                    DesktopConversationSecurityLevel.level: window.security.level
                }
                Item {
                    objectName: "silent"
                    DesktopConversationSecurityLevel.level: 0
                }
            }
            Column {
                y: 80
                width: parent.width
                ConversationSecurityControlRow { width: parent.width; security: window.security }
                ConversationSecurityButton { security: window.security }
                SecurityStatusRow {
                    objectName: "plain"
                    width: parent.width
                    title: "Bob · Testix 4.2"
                    detail: "Correctif 4.3 disponible et un détail assez long pour passer à la ligne suivante"
                    level: 3
                }
                SecurityStatusRow { objectName: "opens"; width: parent.width; title: "Clé"; detail: "À vérifier"; level: 3; opensDetails: true }
            }
        })",
                      QUrl(QStringLiteral("qrc:/test/SecurityViews.qml")));
    // The window declares security as a required property, so the control has to be supplied as
    // the object is created; setting it afterwards would be too late. If the text does not
    // compile, the pointer stays null and the next check prints the component's errors.
    std::unique_ptr<QObject> window(
        component.isReady()
            ? component.createWithInitialProperties({{QStringLiteral("security"), QVariant::fromValue(&control)}})
            : nullptr);
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* quick = qobject_cast<QQuickWindow*>(window.get());
    ASSERT_TRUE(quick);
    QQuickItem* content = quick->contentItem();
    // Shown or not, through the visual tree.
    const std::function<void(QQuickItem*, const QString&, std::vector<QQuickItem*>&)> collect =
        [&](QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found) {
            if (item->objectName() == name) found.push_back(item);
            for (QQuickItem* child : item->childItems())
                collect(child, name, found);
        };
    const auto all = [&](const char* name) {
        std::vector<QQuickItem*> found;
        collect(content, QString::fromLatin1(name), found);
        return found;
    };
    // A name found twice gives null just like a name not found, so a test never works on an
    // arbitrary one of several items.
    const auto named = [&](const char* name) {
        const auto found = all(name);
        return found.size() == 1 ? found.front() : nullptr;
    };
    QQuickItem* menu = named("menu");
    ASSERT_TRUE(menu);
    // A popup is an object and not an item of the visual tree, so the search by items above would
    // not find it; this one follows the QObject children instead.
    QObject* popover = window->findChild<QObject*>(QStringLiteral("conversationSecurityPopover"));
    ASSERT_TRUE(popover);
    // The popover's visibility is read at the moment the signal arrives. Reading it after the
    // events have been drained could not tell whether it closed before or after the details
    // opened.
    QObject::connect(&control, &ConversationSecurityControl::opened, [&] {
        ++opens;
        closedWhenOpened = !popover->property("visible").toBool();
    });

    // The bevel at the level the menu publishes, review: a bar of 3 points and a glow over a fifth
    // of the header.
    QQuickItem* bevel = named("bevel");
    QQuickItem* bar = named("securityBar");
    QQuickItem* glow = named("securityGlow");
    ASSERT_TRUE(bevel && bar && glow);
    EXPECT_TRUE(bevel->isVisible());
    EXPECT_EQ(bar->height(), 3);
    EXPECT_TRUE(glow->isVisible());
    // The glow's height is a fraction of the 56-point header: 0.2 gives 11.2 points at review, and
    // 0.86 gives 48.16 at critical. At good the fraction is 0 and the glow is hidden.
    EXPECT_NEAR(glow->height(), 56 * 0.2, 0.01);
    control.setLevel(Level::good);
    EXPECT_EQ(bar->height(), 2);
    EXPECT_FALSE(glow->isVisible());
    control.setLevel(Level::critical);
    EXPECT_NEAR(glow->height(), 56 * 0.86, 0.01);
    EXPECT_EQ(bar->height(), 4);
    const bool dark = QGuiApplication::palette().window().color().lightnessF() < 0.5;
    EXPECT_EQ(bevel->property("dark").toBool(), dark);
    EXPECT_EQ(bevel->property("colour").value<QColor>(), zelvo::ConversationSecurity::tint(Level::critical, dark));

    // Merged in view order: a later publisher's level wins, none never replaces one; without any
    // the bevel goes and the bar keeps its divider.
    const auto published = [&](const char* name) {
        // The last argument asks for an attached object that already exists and creates none. An
        // item that never used the attached property therefore gives null, and the check that
        // follows catches it.
        return qobject_cast<DesktopConversationSecurityLevel*>(
            qmlAttachedPropertiesObject<DesktopConversationSecurityLevel>(named(name), false));
    };
    ASSERT_TRUE(published("menu") && published("silent"));
    // The menu publishes critical, and the silent item comes after it in the bar. Its level, good,
    // takes over and the bar shrinks from 4 to 2, so the merge goes by position and does not pick
    // the weakest. Back at 0 it steps aside, and the menu's 4 returns.
    published("silent")->setLevelValue(int(Level::good));
    EXPECT_EQ(bar->height(), 2);
    published("silent")->setLevelValue(0);
    EXPECT_EQ(bar->height(), 4);
    published("menu")->setLevelValue(0);
    EXPECT_FALSE(bevel->isVisible());
    published("silent")->setLevelValue(int(Level::low));
    EXPECT_TRUE(bevel->isVisible());
    EXPECT_EQ(bar->height(), 3);
    // With the menu at 0, the deleted item was the only one still publishing a level. The
    // collector may learn of its end on a later turn of the loop, so the test waits for the bevel
    // to go.
    delete named("silent");
    ASSERT_TRUE(processEventsUntil([&] { return !bevel->isVisible(); })) << "a publisher gone takes its level";
    // The menu's level is put back because its earlier 0 was set on the attached object only. The
    // control itself has stayed at critical, which the entry's text below confirms.
    published("menu")->setLevelValue(int(Level::critical));

    QMetaObject::invokeMethod(menu, "clicked");
    // The test waits for opened, which a popup sets once its opening has finished, rather than for
    // visible, which is already true while it is still appearing.
    ASSERT_TRUE(processEventsUntil([&] { return popover->property("opened").toBool(); }));
    QQuickItem* entry = nullptr;
    // Several drawn items may carry this name, so the entry is picked by the beginning of its
    // text. The rest of the text is compared afterwards.
    for (QQuickItem* candidate : drawnNamed(*quick, QStringLiteral("conversation-security"))) {
        if (candidate->property("text").toString().startsWith(QStringLiteral("Sécurité ·"))) entry = candidate;
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Sécurité · Très faible"));
    QMetaObject::invokeMethod(entry, "clicked");
    EXPECT_EQ(opens, 0) << "the details open on a later turn of the loop";
    drainEvents();
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(closedWhenOpened);

    // The rows: the chevron only where the row opens something; the settings row opens.
    const auto chevronOf = [&](QQuickItem* row) {
        std::vector<QQuickItem*> found;
        collect(row, QStringLiteral("securityRowChevron"), found);
        return found.size() == 1 ? found.front() : nullptr;
    };
    // Both rows contain a chevron and differ only in whether it is visible, so its presence is
    // required before its visibility is compared.
    ASSERT_TRUE(chevronOf(named("plain")) && chevronOf(named("opens")));
    EXPECT_FALSE(chevronOf(named("plain"))->isVisible());
    EXPECT_TRUE(chevronOf(named("opens"))->isVisible());
    std::vector<QQuickItem*> details;
    collect(named("plain"), QStringLiteral("securityRowDetail"), details);
    ASSERT_EQ(details.size(), 1u);
    QQuickItem* detail = details.front();
    EXPECT_GT(detail->property("lineCount").toInt(), 1) << "a long detail wraps";
    EXPECT_EQ(detail->property("horizontalAlignment").toInt(), int(Qt::AlignRight));
    QQuickItem* row = shown(content, QStringLiteral("Sécurité de la conversation"), true);
    ASSERT_TRUE(row);
    QMetaObject::invokeMethod(row, "clicked");
    // The settings row opens the details within the click itself: the count is already 2 with no
    // turn of the loop in between, unlike the menu's entry, which first has a popover to close.
    EXPECT_EQ(opens, 2);
    // Closing the window before the warnings are read brings in those from its destruction, and
    // draining the loop brings in those from work put off until later. The item pointers taken
    // above are no longer valid after this line.
    window.reset();
    drainEvents();
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

} // namespace
