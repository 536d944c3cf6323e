/*
 * Checks how a conversation's protection is graded, from single observations up to one level and
 * the factors that hold it down. Version texts are parsed into numbers, then compared with a
 * catalogue of advisories or with the version a feed publishes, which gives a software status.
 * Those statuses join encryption, identities and tunnel in the assessment. The rating functions
 * receive the catalogue and the time as arguments, so their results do not depend on the day of
 * the run. Only the fetch test sends requests, and it answers them with a TestRelay.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include <atomic>
#include <thread>

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Security/ConversationSecurity.h"
#include "support/TaskRunner.h"
#include "support/TestRelay.h"

using namespace parlume;
using namespace parlume::ConversationSecurity;
using parlume::testing::runTask;
using parlume::testing::TestRelay;

namespace {

using F = Factor;
using K = Factor::Kind;
using S = SoftwareStatus;

// The worst observation sets the level, and the factors name what sits at that level, not
// everything that is less than perfect.
TEST(ConversationSecurityAssessment, LevelsAndLimitingFactors)
{
    // Inputs that limit nothing, for the cases that are about something else.
    const std::vector<Identity> verified{Identity::verified};
    const std::vector<S> current{S::current()};
    // An empty media or tunnel means it was not observed and limits nothing. That differs from the
    // value unknown, which was observed without a clear result and lowers the level to review.
    struct Case {
        const char* name;
        Encryption messages;
        std::optional<Encryption> media;
        std::vector<Identity> identities;
        std::vector<S> software;
        std::optional<Tunnel> tunnel;
        Assessment expected;
    };
    // The number in a factor is the position in the input list, so identity(1) is the second key.
    // An empty identity list lowers the level to review, while an empty software list changes
    // nothing. Factors come in a fixed order: messages, media, identities, software, tunnel. In
    // the last case the inactive tunnel goes unnamed beside two critical factors.
    const Case cases[] = {
        {"all confirmed",
         Encryption::confirmed,
         Encryption::confirmed,
         {Identity::verified, Identity::verified},
         {S::current(), S::current()},
         Tunnel::full,
         {Level::optimal, {}}},
        {"nothing known",
         Encryption::confirmed,
         Encryption::confirmed,
         {},
         {},
         Tunnel::full,
         {Level::review, {F::of(K::missingIdentities)}}},
        {"one unknown status",
         Encryption::confirmed,
         Encryption::confirmed,
         verified,
         {S::unknown()},
         Tunnel::full,
         {Level::good, {F::software(0)}}},
        {"absent messages, second key compromised",
         Encryption::absent,
         Encryption::confirmed,
         {Identity::verified, Identity::compromised},
         current,
         Tunnel::full,
         {Level::critical, {F::of(K::messages), F::identity(1)}}},
        {"second key unverified",
         Encryption::confirmed,
         Encryption::confirmed,
         {Identity::verified, Identity::unverified},
         current,
         Tunnel::full,
         {Level::review, {F::identity(1)}}},
        {"exploited then overdue",
         Encryption::confirmed,
         Encryption::confirmed,
         verified,
         {S::exploited(QStringLiteral("17.1.2")), S::overdue(QStringLiteral("17.2"))},
         Tunnel::full,
         {Level::low, {F::software(0), F::software(1)}}},
        {"unknown tunnel",
         Encryption::confirmed,
         Encryption::confirmed,
         verified,
         current,
         Tunnel::unknown,
         {Level::review, {F::of(K::tunnel)}}},
        {"unobserved media and tunnel limit nothing",
         Encryption::confirmed,
         std::nullopt,
         verified,
         current,
         std::nullopt,
         {Level::optimal, {}}},
        {"order of kinds at one level",
         Encryption::unknown,
         Encryption::unknown,
         {Identity::unverified},
         {S::update(QStringLiteral("2"))},
         Tunnel::partial,
         {Level::review, {F::of(K::messages), F::of(K::media), F::identity(0), F::software(0), F::of(K::tunnel)}}},
        {"changed key is critical beside absent media",
         Encryption::confirmed,
         Encryption::absent,
         {Identity::changed},
         {},
         Tunnel::inactive,
         {Level::critical, {F::of(K::media), F::identity(0)}}},
    };
    for (const Case& c : cases) {
        // The same input goes through assess and level, so the two cannot drift apart on what the
        // level is.
        const Assessment result = assess(c.messages, c.media, c.identities, c.software, c.tunnel);
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(level(c.messages, c.media, c.identities, c.software, c.tunnel), c.expected.level) << c.name;
    }
    // 0 and 6 lie just outside the accepted numbers. Levels compare from worst to best, which is
    // what lets the lowest one win.
    EXPECT_EQ(levelFromRaw(0), std::nullopt);
    EXPECT_EQ(levelFromRaw(6), std::nullopt);
    EXPECT_EQ(levelFromRaw(3), Level::review);
    EXPECT_LT(Level::critical, Level::low);
}

// level is what a status contributes to the assessment and rowLevel is the grade of its own row.
// They differ only for an unknown status: good in the first, review in the second.
TEST(ConversationSecurityAssessment, StatusTextsAndLevels)
{
    struct Case {
        S status;
        const char* text;
        Level level;
        Level row;
    };
    const Case cases[] = {
        {S::update(QStringLiteral("12.9")), "Correctif 12.9 disponible", Level::review, Level::review},
        {S::overdue(QStringLiteral("12.9")), "Correctif 12.9 en retard", Level::low, Level::low},
        {S::exploited(QStringLiteral("12.9")), "Correctif 12.9 prioritaire", Level::low, Level::low},
        {S::current(), "À jour", Level::optimal, Level::optimal},
        {S::unknown(), "État inconnu", Level::good, Level::review},
        {S::unsupported(), "Hors support", Level::low, Level::low},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.statusText(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.status.level(), c.level) << c.text;
        EXPECT_EQ(c.status.rowLevel(), c.row) << c.text;
    }
    // Two statuses are equal only if their version texts are, although 1.0 and 1.0.0 have the same
    // components.
    EXPECT_NE(S::update(QStringLiteral("1.0")), S::update(QStringLiteral("1.0.0")));
}

// A version is two to four groups of ASCII digits, at most five digits each, with single dots
// between them. Anything else gives no value, not a partial one.
TEST(ConversationSecurityVersions, VersionTextsAndTheirOrder)
{
    using V = VersionComponents;
    // Missing parts are filled with zeros, so 17.2 becomes {17, 2, 0, 0}, and leading zeros are
    // dropped, so 07.08 becomes {7, 8, 0, 0}. 99999 is the largest part that fits; 123456 has one
    // digit too many.
    const std::pair<std::optional<QString>, std::optional<V>> cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("15"), std::nullopt},
        {QStringLiteral("1.2.3.4.5"), std::nullopt},
        {QStringLiteral("123456.1"), std::nullopt},
        {QStringLiteral("99999.1"), V{99999, 1, 0, 0}},
        {QStringLiteral("17.0b"), std::nullopt},
        {QStringLiteral(" 17.1"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("17..1"), std::nullopt},
        {QStringLiteral("17.1."), std::nullopt},
        {QStringLiteral("-1.2"), std::nullopt},
        {QStringLiteral("1.\u0663"), std::nullopt}, // a non-ASCII digit
        {QStringLiteral("17.2"), V{17, 2, 0, 0}},
        {QStringLiteral("14.4.1"), V{14, 4, 1, 0}},
        {QStringLiteral("1.2.3.4"), V{1, 2, 3, 4}},
        {QStringLiteral("07.08"), V{7, 8, 0, 0}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(versionComponents(text), expected) << text.value_or(QStringLiteral("<none>")).toStdString();
    // Dereferences without a check, so it may be given only texts that parse.
    const auto v = [](const char* text) { return *versionComponents(QString::fromLatin1(text)); };
    EXPECT_EQ(v("17.2"), v("17.2.0"));
    EXPECT_LT(v("17.2"), v("17.2.1"));
    // Parts compare as numbers; as text, "10.0" would come before "9.9".
    EXPECT_LT(v("9.9"), v("10.0"));
}

// Decoding is all or nothing: one malformed entry makes the whole catalogue unreadable.
TEST(ConversationSecurityCatalog, WhatDecodes)
{
    // Unknown keys are ignored at both depths, and a null exploited reads the same as a missing
    // one. The entries keep the order of the file.
    const auto catalog = Catalog::decode(R"({"reviewed":"2026-12-01","products":{"iOS":[
        {"version":"17.2","date":"2026-11-01","exploited":true},{"version":"17.1","date":"2026-10-01"},
        {"version":"17.3","date":"2026-11-02","exploited":null,"note":"ignored"}]},"other":1})");
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->reviewed, QStringLiteral("2026-12-01"));
    EXPECT_EQ(catalog->unsupportedBelow, std::nullopt);
    ASSERT_EQ(catalog->products.at(QStringLiteral("iOS")).size(), 3u);
    EXPECT_EQ(catalog->products.at(QStringLiteral("iOS"))[0].exploited, true);
    EXPECT_EQ(catalog->products.at(QStringLiteral("iOS"))[1].exploited, std::nullopt);
    EXPECT_EQ(catalog->products.at(QStringLiteral("iOS"))[2].exploited, std::nullopt);
    // A review day of "x" still decodes, because only the JSON types are checked here. Whether it
    // is a date is decided when a status is rated.
    const auto limited = Catalog::decode(R"({"reviewed":"x","products":{},"unsupportedBelow":{"iOS":16}})");
    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ(limited->unsupportedBelow, (std::map<QString, int>{{QStringLiteral("iOS"), 16}}));

    // Each text breaks one rule: a missing field, a wrong type, an object in place of a list, a
    // limit that is no whole number, an unclosed brace, or a top level that is no object.
    const char* unreadable[] = {
        R"({"reviewed":"2026-12-01","products":{"iOS":[{"version":"17.2"}]}})",
        R"({"reviewed":20261201,"products":{}})",
        R"({"products":{}})",
        R"({"reviewed":"2026-12-01"})",
        R"({"reviewed":"2026-12-01","products":{"iOS":{}}})",
        R"({"reviewed":"2026-12-01","products":{"iOS":[{"version":17,"date":"2026-01-01"}]}})",
        R"({"reviewed":"2026-12-01","products":{"iOS":[{"version":"17","date":"2026-01-01","exploited":"yes"}]}})",
        R"({"reviewed":"2026-12-01","products":{},"unsupportedBelow":{"iOS":"16"}})",
        R"({"reviewed":"2026-12-01","products":{},"unsupportedBelow":{"iOS":16.5}})",
        R"({"reviewed":"2026-12-01","products":{})",
        R"([])",
    };
    for (const char* text : unreadable)
        EXPECT_EQ(Catalog::decode(text), std::nullopt) << text;
}

// The outcome of the first read is kept even when it is a failure, so a bad catalogue costs one
// read and not one per question.
TEST(ConversationSecurityCatalog, ReadOnceWhateverComesOfIt)
{
    // A missing file is read once: asking again in the same run reads nothing more.
    int reads = 0;
    CatalogOnce missing([&reads]() -> std::optional<QByteArray> {
        ++reads;
        return std::nullopt;
    });
    EXPECT_EQ(missing.get(), std::nullopt);
    EXPECT_EQ(missing.get(), std::nullopt);
    EXPECT_EQ(reads, 1);

    // The bytes arrive this time but do not decode. The counter is shared with the instance above,
    // so one more read brings it to 2.
    CatalogOnce unreadable([&reads]() -> std::optional<QByteArray> {
        ++reads;
        return QByteArray(R"({"reviewed":1,"products":{}})");
    });
    EXPECT_EQ(unreadable.get(), std::nullopt);
    EXPECT_EQ(unreadable.get(), std::nullopt);
    EXPECT_EQ(reads, 2);

    // Many threads asking first: one reads, every one sees the same catalogue.
    std::atomic<int> concurrentReads = 0;
    // Holds the threads back until all have been started, so that their first calls overlap
    // instead of running one after another.
    std::atomic<bool> go = false;
    CatalogOnce shared([&]() -> std::optional<QByteArray> {
        ++concurrentReads;
        return QByteArray(R"({"reviewed":"2026-12-01","products":{"iOS":[]}})");
    });
    // Keeps the address of what get returns, because equal content could still come from two
    // separate copies.
    std::vector<const std::optional<Catalog>*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // i is captured by value since the loop goes on changing it. Each thread writes only its
        // own slot, and the slots are read after the joins, so the vector needs no lock.
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = &shared.get();
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(concurrentReads.load(), 1);
    for (const auto* catalog : seen) {
        ASSERT_EQ(catalog, seen.front());
        ASSERT_TRUE(catalog->has_value());
        EXPECT_EQ((*catalog)->reviewed, QStringLiteral("2026-12-01"));
    }
}

// Checks the data and not only the code, so an edit to the catalogue can fail here.
TEST(ConversationSecurityCatalog, TheShippedCatalogueIsReadableAndReviewed)
{
    const std::optional<Catalog>& shipped = Catalog::fromResource();
    ASSERT_TRUE(shipped.has_value());
    // Equal addresses show that a second call returns the same object and does not decode again.
    EXPECT_EQ(&shipped, &Catalog::fromResource());
    // A review day that cannot be read would make each status unknown, however good the advisories
    // are.
    EXPECT_TRUE(dayStart(shipped->reviewed).isValid());
    // It rates what our clients report: os-release's name.
    ASSERT_TRUE(shipped->products.contains(QStringLiteral("Debian GNU/Linux")));
    // Rating skips an entry whose version or date does not parse, without any error. A typing
    // mistake would silently hide a fix, so every entry is checked here.
    for (const auto& [product, advisories] : shipped->products) {
        for (const auto& advisory : advisories) {
            EXPECT_TRUE(versionComponents(advisory.version).has_value()) << advisory.version.toStdString();
            EXPECT_TRUE(dayStart(advisory.date).isValid()) << advisory.date.toStdString();
        }
    }
}

// The Part's catalogue: reviewed 10 days before now, a device on 17.1.
class SoftwareRating : public ::testing::Test {
protected:
    // A fixed noon in UTC. Catalogue days begin at midnight UTC, so a day n days back is n and a
    // half days old at this moment.
    const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

    // A negative count gives a day to come: day(-1) is 2026-06-16, and day(20) is 2026-05-26.
    QString day(int daysAgo) const { return now.date().addDays(-daysAgo).toString(Qt::ISODate); }
    // Lists iOS alone and sets no support limit; a test that needs one adds it afterwards.
    Catalog catalog(std::vector<Catalog::Advisory> advisories, int reviewedDaysAgo = 10) const
    {
        Catalog c;
        c.reviewed = day(reviewedDaysAgo);
        c.products[QStringLiteral("iOS")] = std::move(advisories);
        return c;
    }
    Catalog::Advisory advisory(const char* version, int daysAgo, std::optional<bool> exploited = std::nullopt) const
    {
        return {QString::fromLatin1(version), day(daysAgo), exploited};
    }
};

// The age of the catalogue is judged first, then support, then the advisories. A doubt about the
// catalogue, the product or the version gives unknown, never current.
TEST_F(SoftwareRating, SystemSoftwareAgainstTheCatalogue)
{
    const QString ios = QStringLiteral("iOS");
    const QString device = QStringLiteral("17.1");
    struct Case {
        const char* name;
        Catalog catalog;
        QString product;
        std::optional<QString> version;
        S expected;
    };
    // The device on 15.8 also has 15.9 pending here, so the expected unsupported shows that the
    // support limit comes before an ordinary update.
    Catalog limited = catalog({advisory("15.9", 3)});
    limited.unsupportedBelow = std::map<QString, int>{{ios, 16}};
    Catalog limitedOld = limited;
    // One day past the 30 at which a review no longer counts, so even the support limit is not
    // applied.
    limitedOld.reviewed = day(31);
    Catalog reviewedToday = catalog({advisory("17.2", 3)});
    reviewedToday.reviewed = now.date().toString(Qt::ISODate);
    Catalog reviewedTomorrow = reviewedToday;
    reviewedTomorrow.reviewed = now.date().addDays(1).toString(Qt::ISODate);
    Catalog unreadableDay = catalog({advisory("17.2", 3)});
    unreadableDay.reviewed = QStringLiteral("le 5 juin");
    // In the first case 17.1.1 has been pending for 20 days and 17.2 for 5: the earliest pending
    // fix decides the lateness, the highest gives the version to name. Lateness starts at 15 days,
    // so 14 is still an update. An exploited fix comes before both rules and is named itself,
    // 17.1.2 and not 17.2. Only advisories of the device's major count: with 16.7 and 18.1 nothing
    // is known of 17.1, while 17.0.3 and 17.1 show it to be current.
    const Case cases[] = {
        {"earliest pending 20 days old", catalog({advisory("17.1.1", 20), advisory("17.2", 5)}), ios, device,
         S::overdue(QStringLiteral("17.2"))},
        {"14 days old", catalog({advisory("17.1.1", 14)}), ios, device, S::update(QStringLiteral("17.1.1"))},
        {"exactly 15 days old", catalog({advisory("17.1.1", 15)}), ios, device, S::overdue(QStringLiteral("17.1.1"))},
        {"exploited beats higher", catalog({advisory("17.2", 2), advisory("17.1.2", 1, true)}), ios, device,
         S::exploited(QStringLiteral("17.1.2"))},
        {"other majors only", catalog({advisory("16.7", 2), advisory("18.1", 2)}), ios, device, S::unknown()},
        {"equal version", catalog({advisory("17.1", 2)}), ios, device, S::current()},
        {"fixed earlier", catalog({advisory("17.0.3", 40), advisory("17.1", 2)}), ios, device, S::current()},
        {"future advisory ignored", catalog({advisory("17.3", -1)}), ios, device, S::unknown()},
        {"iPadOS rated as iOS", catalog({advisory("17.1.1", 14)}), QStringLiteral("iPadOS"), device,
         S::update(QStringLiteral("17.1.1"))},
        {"ipados is another product", catalog({advisory("17.1.1", 14)}), QStringLiteral("ipados"), device,
         S::unknown()},
        {"one-part version", catalog({advisory("17.1.1", 14)}), ios, QStringLiteral("17"), S::unknown()},
        {"beta version", catalog({advisory("17.1.1", 14)}), ios, QStringLiteral("17.1-beta"), S::unknown()},
        {"no version", catalog({advisory("17.1.1", 14)}), ios, std::nullopt, S::unknown()},
        {"unsupported", limited, ios, QStringLiteral("15.8"), S::unsupported()},
        {"age comes before support", limitedOld, ios, QStringLiteral("15.8"), S::unknown()},
        {"reviewed at midnight today", reviewedToday, ios, device, S::update(QStringLiteral("17.2"))},
        {"reviewed tomorrow", reviewedTomorrow, ios, device, S::unknown()},
        {"reviewed 30 days ago", catalog({advisory("17.2", 3)}, 30), ios, device, S::unknown()},
        {"reviewed 29 days ago", catalog({advisory("17.2", 3)}, 29), ios, device, S::update(QStringLiteral("17.2"))},
        {"unreadable review day", unreadableDay, ios, device, S::unknown()},
        {"product not listed", catalog({advisory("17.2", 3)}), QStringLiteral("macOS"), device, S::unknown()},
        {"unreadable entries skipped",
         catalog({{QStringLiteral("17.x"), day(3), true},
                  {QStringLiteral("17.3"), QStringLiteral("hier"), true},
                  advisory("17.1.1", 3)}),
         ios, device, S::update(QStringLiteral("17.1.1"))},
        {"highest first in file order", catalog({advisory("17.2", 3), advisory("17.2.0", 4)}), ios, device,
         S::update(QStringLiteral("17.2"))},
        {"old exploited still decides", catalog({advisory("17.1.1", 200, true)}), ios, device,
         S::exploited(QStringLiteral("17.1.1"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(softwareStatus(c.product, c.version, c.catalog, now), c.expected) << c.name;

    // One second after midnight UTC of the review day is rated; one second before is not.
    const QDateTime midnight = dayStart(reviewedToday.reviewed);
    // The advisory is three days older than the review, so it is in the past at both moments; the
    // result changes only because of the review day.
    EXPECT_EQ(softwareStatus(ios, device, reviewedToday, midnight.addSecs(1)), S::update(QStringLiteral("17.2")));
    EXPECT_EQ(softwareStatus(ios, device, reviewedToday, midnight.addSecs(-1)), S::unknown());
}

// Unlike system software, an application has no advisory dates: being behind gives an update,
// never overdue.
TEST(ConversationSecurityApplication, ApplicationVersionAgainstItsChannel)
{
    // The browser is left out by default, which stands for an installed application.
    const auto client = [](const char* device, const char* version, std::optional<QString> browser = {}) {
        ProfileClient c;
        c.device = QString::fromLatin1(device);
        c.version = QString::fromLatin1(version);
        c.browser = std::move(browser);
        return c;
    };
    // Only the desktop channel has a version. A Linux client looks there, while a Mac client finds
    // nothing to compare with.
    const std::map<UpdateChannel, QString> published{{UpdateChannel::desktop, QStringLiteral("2.4")}};
    struct Case {
        const char* name;
        ProfileClient client;
        std::map<UpdateChannel, QString> published;
        S expected;
    };
    // A browser is unknown whatever version it reports, but a browser field holding an empty text
    // counts as none. Versions compare by parts, so 2.4.0 equals 2.4, and a client ahead of the
    // channel is current. If either side does not parse, such as "2" or "2.4-rc", the result is
    // unknown.
    const Case cases[] = {
        {"a browser", client("Linux", "2.3", QStringLiteral("Firefox 128")), published, S::unknown()},
        {"an empty browser text is no browser", client("Linux", "2.3", QString()), published,
         S::update(QStringLiteral("2.4"))},
        {"older", client("Linux", "2.3", {}), published, S::update(QStringLiteral("2.4"))},
        {"equal", client("Linux", "2.4", {}), published, S::current()},
        {"equal in more parts", client("Linux", "2.4.0", {}), published, S::current()},
        {"newer", client("Linux", "2.5", {}), published, S::current()},
        {"no channel for the device", client("Mac", "2.3", {}), published, S::unknown()},
        {"nothing published", client("Linux", "2.3", {}), {}, S::unknown()},
        {"unreadable published",
         client("Linux", "2.3", {}),
         {{UpdateChannel::desktop, QStringLiteral("2.4-rc")}},
         S::unknown()},
        {"unreadable reported", client("Linux", "2", {}), published, S::unknown()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applicationStatus(c.client, c.published), c.expected) << c.name;
}

// Only the first item is read. If it has no version the answer is none, even when a later item has
// one.
TEST(ConversationSecurityUpdateFeed, FirstItemsShortVersion)
{
    // The version may be an element or an attribute of the enclosure, with or without a namespace
    // prefix. In the first feed the item's title says 2.5, but the version element wins with
    // 2.5.1. Text that is not XML gives no value and no exception.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {R"(<rss xmlns:s="urn:x"><channel><title>t</title><item><title>2.5</title><s:shortVersionString>2.5.1</s:shortVersionString></item>
            <item><s:shortVersionString>2.4</s:shortVersionString></item></channel></rss>)",
         QStringLiteral("2.5.1")},
        {R"(<rss xmlns:s="urn:x"><channel><item><enclosure url="u" s:shortVersionString="3.0"/></item></channel></rss>)",
         QStringLiteral("3.0")},
        {R"(<rss><channel><item><title>sans version</title></item><item><shortVersionString>9</shortVersionString></item></channel></rss>)",
         std::nullopt},
        {R"(<rss><channel></channel></rss>)", std::nullopt},
        {"pas du XML", std::nullopt},
    };
    for (const auto& [feed, expected] : cases)
        EXPECT_EQ(firstItemShortVersion(QByteArray(feed)), expected) << feed;

    ProfileClient linux;
    linux.device = QStringLiteral("Linux");
    // A Linux client belongs to the desktop channel, the one whose feed address is checked next.
    // An empty address is also refused by publishedVersion, as the test below shows.
    EXPECT_EQ(updateChannel(linux), UpdateChannel::desktop);
    // The build names no feed unless it is configured: nothing is asked.
    EXPECT_TRUE(updateFeedURL(UpdateChannel::desktop).isEmpty());
}

// Each failure must reach the caller as a MessagingError, so that no version is ever made up from
// a bad answer.
TEST(ConversationSecurityUpdateFeed, PublishedVersionIsFetchedFreshAndOnlyFromATrustedPlace)
{
    TestRelay relay;
    relay.on("GET", "/feed.xml",
             TestRelay::respond(200,
                                "<rss><channel><item><shortVersionString>2.6</shortVersionString></item>"
                                "</channel></rss>",
                                "application/rss+xml"));
    const QUrl feed = relay.url(QStringLiteral("feed.xml"));
    EXPECT_EQ(runTask(publishedVersion(UpdateChannel::desktop, feed)), QStringLiteral("2.6"));
    // Taken right after the fetch, while the last recorded request is still this one. Its header
    // asks caches on the way to check with the server before they answer.
    const auto recorded = relay.requests().back();
    EXPECT_EQ(recorded.header("cache-control"), "no-cache");

    // Only a 200 is the feed: a missing one, a rewriting proxy's 203 or a part of it is none.
    for (const int status : {404, 203, 206}) {
        // The body is a complete feed with a version in it, so only the status can be the reason
        // for the refusal.
        const QString path = QStringLiteral("status-%1.xml").arg(status);
        relay.on("GET", ("/" + path).toStdString(),
                 TestRelay::respond(status,
                                    "<rss><channel><item><shortVersionString>9.9</shortVersionString></item>"
                                    "</channel></rss>",
                                    "application/rss+xml"));
        EXPECT_THROW(runTask(publishedVersion(UpdateChannel::desktop, relay.url(path))), MessagingError) << status;
    }
    // One byte over 1 MiB; an answer of this size must end in an error.
    relay.on("GET", "/huge.xml", TestRelay::filler(1024 * 1024 + 1, true));
    EXPECT_THROW(runTask(publishedVersion(UpdateChannel::desktop, relay.url(QStringLiteral("huge.xml")))),
                 MessagingError);

    // Counted before the refused addresses are tried, for the comparison at the end.
    const std::size_t asked = relay.requests().size();
    QUrl plain = feed;
    // Only the host changes; scheme, port and path stay those of the feed that was accepted above.
    // The name localhost is refused all the same.
    plain.setHost(QStringLiteral("localhost"));
    for (const QUrl& refused : {QUrl(), plain, QUrl(QStringLiteral("ftp://127.0.0.1/feed.xml")),
                                QUrl(QStringLiteral("http://example.org/feed.xml"))}) {
        EXPECT_THROW(runTask(publishedVersion(UpdateChannel::desktop, refused)), MessagingError)
            << refused.toString().toStdString();
    }
    // An exception could also come after a request was sent. The unchanged count shows that the
    // relay was never asked.
    EXPECT_EQ(relay.requests().size(), asked);
}

} // namespace
