// The security checks of a large group. The send paths' refusal check over 256 members against a
// store of 1,000 reviews, beside the same answer with the store decoded once per member (as every
// member's identity query does on its own); target 1 ms. One header evaluation of 256 members,
// each with a report and a browser rated against a 500-advisory catalogue, beside the identities
// alone; target 2 ms.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/ConversationSecurityPresentation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include <chrono>

using namespace parlume;
namespace Review = zelvo::ConversationIdentityReview;

namespace {

using Clock = std::chrono::steady_clock;

// Builds a distinct 32-byte key text for each n from 0 to 65535: the low byte fills the array,
// then the second byte takes the high one. For 9999 (0x270F) the bytes are 0F 27 5A, then 0F to
// the end, so the own key never equals a member's key, numbered 0 to 999.
QString keyText(int n)
{
    QByteArray raw(32, char(n & 0xff));
    raw[1] = char((n >> 8) & 0xff);
    raw[2] = 0x5a;
    return encodeBase64(raw);
}

// 256 members, each reviewed and verified, among 1,000 reviews of the same own key.
struct Group {
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    // Initialised before the constructor body runs, which needs it to form each review key.
    QString own = keyText(9999);
    std::vector<zelvo::ConversationSecurityMember> members;

    Group()
    {
        // The reviews are gathered in one object and written once, as a single stored value that
        // has to be decoded whole.
        Json reviews = Json::object();
        for (int i = 0; i < 1000; ++i) {
            const zelvo::ConversationSecurityMember member{QUuid::createUuid(), QStringLiteral("Membre"), keyText(i)};
            // The fingerprint comes from the member's current key, so the review agrees with it
            // and the identity counts as neither changed nor compromised.
            reviews[Review::reviewKey(member, own)->toStdString()] =
                Json{{"fingerprint", zelvo::keyFingerprint(*member.key)->toStdString()}, {"compromised", false}};
            // Only the first 256 become members; the other 744 reviews just add to what each
            // decoding has to read.
            if (i < 256) members.push_back(member);
        }
        settings.setValue(Review::storageKey, QByteArray::fromStdString(reviews.dump()));
    }
};

void BM_RefusalCheckBesidePerMemberDecoding(benchmark::State& state)
{
    Group group;
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool refused = Review::hasChangedOrCompromisedKey(group.members, group.own, group.settings);
        const auto t1 = Clock::now();
        bool each = false;
        for (const auto& member : group.members) {
            const auto identity = Review::identity(member, group.own, std::nullopt, group.settings);
            // The identity is computed before this line, so the short-circuit skips only
            // comparisons and all 256 members are still evaluated.
            each = each || identity == Review::Identity::changed || identity == Review::Identity::compromised;
        }
        const auto t2 = Clock::now();
        // Both answers must be false here. Checking them after t2 keeps the check out of both
        // times, and the return leaves before a wrong pair is added.
        if (refused || each) {
            state.SkipWithError("a verified member was refused");
            return;
        }
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_RefusalCheckBesidePerMemberDecoding)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_HeaderEvaluationBesideIdentitiesAlone(benchmark::State& state)
{
    Group group;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ConversationSecurity::Catalog catalog;
    catalog.reviewed = now.date().addDays(-1).toString(Qt::ISODate);
    std::vector<ConversationSecurity::Catalog::Advisory>& advisories = catalog.products[QStringLiteral("Testix")];
    // Versions run from 4.0 to 4.499, two to a day because i / 2 is an integer division: the first
    // is dated 400 days ago, the last 151. Every fiftieth sets the flag, ten in all.
    for (int i = 0; i < 500; ++i)
        advisories.push_back(
            {QStringLiteral("4.%1").arg(i), now.date().addDays(-400 + i / 2).toString(Qt::ISODate), i % 50 == 0});
    // This is a copy, so it must follow the loop that fills the advisories through the reference
    // above.
    const std::optional<ConversationSecurity::Catalog> rated = catalog;
    std::map<QUuid, DeviceProfile> profiles;
    for (const auto& member : group.members) {
        ProfileClient report{.version = QStringLiteral("1.0"), .device = QStringLiteral("Linux")};
        report.system = QStringLiteral("Testix");
        // One version below the catalogue's last entry, 4.499.
        report.systemVersion = QStringLiteral("4.498");
        // A browser of each member, rated against the same catalogue.
        report.browser = QStringLiteral("Testix 4.498");
        report.reportedAt = now.toSecsSinceEpoch() - 60;
        profiles[member.id].lastClient = report;
    }
    const zelvo::ConversationSecurityPresentation::Published published{{UpdateChannel::desktop, QStringLiteral("1.1")}};
    zelvo::ConversationSecurityPresentation::Inputs inputs;
    inputs.members = group.members;
    inputs.ownKey = group.own;
    inputs.ownReport = profiles.begin()->second.lastClient;
    // The inputs keep pointers to these locals, which must therefore outlive every evaluation and
    // stay in place.
    inputs.contactProfiles = &profiles;
    inputs.catalog = &rated;
    inputs.published = &published;
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The reviews are loaded inside the timed part, as in the baseline below, so each side
        // decodes the store once and the gap between them comes from the rest of the evaluation.
        const auto evaluation =
            zelvo::ConversationSecurityPresentation::evaluate(inputs, Review::loadReviews(group.settings), now);
        const auto t1 = Clock::now();
        const Review::Reviews reviews = Review::loadReviews(group.settings);
        std::vector<ConversationSecurity::Identity> identities;
        for (const auto& member : group.members)
            identities.push_back(Review::identity(member, group.own, std::nullopt, reviews));
        // With encryption confirmed and the other arguments empty, the identities alone can lower
        // this level.
        const auto alone =
            ConversationSecurity::level(ConversationSecurity::Encryption::confirmed, std::nullopt, identities, {}, {});
        const auto t2 = Clock::now();
        // For 256 members this expects 514 software lines and 256 browsers, which shows that every
        // report was really evaluated.
        if (evaluation.softwareLines.size() != 2 + 2 * group.members.size() ||
            evaluation.browsers.size() != group.members.size() || alone != ConversationSecurity::Level::good) {
            state.SkipWithError("unexpected evaluation");
            return;
        }
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_HeaderEvaluationBesideIdentitiesAlone)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Each row repeats a benchmark's function name as text, which the compiler can't check, so
    // renaming a function means changing it here too. The last value is its target in
    // milliseconds.
    return runPairedBenchmarks<QCoreApplication>(
        argc, argv,
        {{"refusal check, 256 members and 1,000 reviews", "BM_RefusalCheckBesidePerMemberDecoding", 1},
         {"header evaluation, 256 members and 500 advisories", "BM_HeaderEvaluationBesideIdentitiesAlone", 2}});
}
