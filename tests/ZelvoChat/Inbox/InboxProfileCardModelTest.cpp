// The own card's availability: what each menu choice saves from the availability the relay holds
// (15 min, 24 h, without end, « Aucun statut » during an absence, an absence ending now, the
// message kept), the card's titles, the button's words and tooltip, a second choice while one
// runs, and the red text of a failure until the next choice.

#include "ZelvoChat/Inbox/InboxProfileCardModel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::chosenPresence;
using zelvo::InboxProfileCardModel;
using Absence = ProfilePresence::Absence;

namespace {

TEST(InboxProfileCardChoiceTest, WhatEachChoiceSaves)
{
    // All times hang on one fixed instant, so a duration can be checked as plain arithmetic: 15
    // minutes is t + 900 and 1440 minutes is t + 86400.
    const std::int64_t t = 1'800'000'000;
    const Absence running{t - 3600, t + 3600};
    const Absence later{t + 86400, t + 2 * 86400};
    // The end of an absence is exclusive. This one ends exactly at t, so it counts as over and is
    // missing from the saved list in all four cases.
    const Absence endingNow{t - 7200, t};
    // The base already holds a temporary status ending at t + 60 and a busy telephone until t +
    // 600. The first must give way to the new choice, the second must come through unchanged.
    const ProfilePresence base{.message = QStringLiteral("ancien"),
                               .temporaryUntil = t + 60,
                               .phoneBusyUntil = t + 600,
                               .absences = std::vector{running, later, endingNow}};
    struct Case {
        const char* name;
        std::optional<int> minutes;
        bool indefinite;
        std::optional<std::int64_t> temporaryUntil;
        std::optional<bool> temporaryIndefinite;
        std::vector<Absence> absences;
    };
    // Minutes and the indefinite flag together make three kinds of choice. With neither, the
    // status is cleared, and the running absence has to go too, since it would go on showing the
    // person as away. The absence that starts tomorrow has not begun and stays.
    for (const Case& c : std::vector<Case>{
             {"15 min", 15, false, t + 900, std::nullopt, {running, later}},
             {"24 h", 1440, false, t + 86400, std::nullopt, {running, later}},
             {"without end", std::nullopt, true, std::nullopt, true, {running, later}},
             {"no status ends what has begun", std::nullopt, false, std::nullopt, std::nullopt, {later}},
         }) {
        const ProfilePresence saved = chosenPresence(base, c.minutes, c.indefinite, t);
        EXPECT_EQ(saved.temporaryUntil, c.temporaryUntil) << c.name;
        EXPECT_EQ(saved.temporaryIndefinite, c.temporaryIndefinite) << c.name;
        EXPECT_EQ(saved.absences, c.absences) << c.name;
        // The message stays the relay's; the telephone is not ours to change.
        EXPECT_EQ(saved.message, std::nullopt) << c.name;
        // The old text "ancien" is not sent back. An absent message together with this flag asks
        // for the stored one to be kept, so a message changed elsewhere is not overwritten by a
        // stale copy.
        EXPECT_EQ(saved.preserveMessage, true) << c.name;
        EXPECT_EQ(saved.phoneBusyUntil, t + 600) << c.name;
    }
}

// Members are destroyed in reverse order, so the card goes before the device whose directory and
// clock it was given, and the device before the relay. Keep this order when adding members.
struct CardTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    std::unique_ptr<TestInstallation> device;
    std::unique_ptr<InboxProfileCardModel> card;
    // The card receives a function that reads this field, so a test moves the card's time by
    // assigning it. The relay gets its time once, in SetUp, and does not follow.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());

    void SetUp() override
    {
        relay.setNow(now.toSecsSinceEpoch());
        relay.addDevice(a.configuration(relay.address()));
        device = std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
        // A fixed UTC zone keeps words such as "aujourd’hui" independent of the machine that runs
        // the test.
        card = std::make_unique<InboxProfileCardModel>(
            *device->directory, device->clock, [this] { return now; }, QTimeZone::utc(), [] {});
    }
};

TEST_F(CardTest, TitlesAndTheButtonsWords)
{
    // The name falls back in steps: the display name if there is one, else the pseudo, else "Mon
    // profil". The second line carries the pseudo only when the first does not, so it is not shown
    // twice.
    EXPECT_EQ(card->name(), QStringLiteral("Mon profil"));
    EXPECT_EQ(card->pseudoLine(), QString());
    runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    runTask(device->directory->profiles().refreshOwnProfile());
    EXPECT_EQ(card->name(), QStringLiteral("@alice"));
    EXPECT_EQ(card->pseudoLine(), QString());
    runTask(device->directory->profiles().saveProfile({.displayName = QStringLiteral("Alice")}));
    EXPECT_EQ(card->name(), zelvo::isolatedName(QStringLiteral("Alice")));
    EXPECT_EQ(card->pseudoLine(), QStringLiteral("@alice"));
    EXPECT_EQ(card->durationTitles(), (QStringList{"5 min", "15 min", "30 min", "1 h", "2 h", "4 h", "8 h", "24 h"}));

    // The result is a snapshot, so it has to be asked for again after each change.
    auto shown = card->availability();
    EXPECT_EQ(shown.label, QStringLiteral("Aucun statut"));
    EXPECT_EQ(shown.tooltip, QStringLiteral("Disponibilité · Aucun statut"));
    EXPECT_TRUE(shown.noStatus);

    // An absence next week: the tooltip lists it, the value stays « Aucun statut ».
    const std::int64_t t = now.toSecsSinceEpoch();
    runTask(device->directory->profiles().savePresence(
        ProfilePresence{.absences = std::vector{Absence{t + 6 * 86400, t + 7 * 86400}}}));
    shown = card->availability();
    EXPECT_EQ(shown.value, QStringLiteral("Aucun statut"));
    EXPECT_TRUE(shown.tooltip.startsWith(QStringLiteral("Absent "))) << shown.tooltip.toStdString();

    // Sixty minutes from 08:00 UTC, which is what 1'800'000'000 falls on, end at 09:00 the same
    // day. That is why the text below speaks of a return today.
    runTask(card->choose(60, false));
    shown = card->availability();
    EXPECT_EQ(shown.label, QStringLiteral("Temporairement indisponible"));
    EXPECT_TRUE(shown.orange);
    EXPECT_EQ(shown.symbol, QStringLiteral("clock.fill"));
    EXPECT_TRUE(shown.value.startsWith(QStringLiteral("Temporairement indisponible · retour aujourd’hui")))
        << shown.value.toStdString();
    EXPECT_EQ(shown.tooltip, QStringLiteral("Disponibilité · ") + shown.value);
    ASSERT_TRUE(device->directory->context().ownProfile() && device->directory->context().ownProfile()->presence);
    EXPECT_EQ(device->directory->context().ownProfile()->presence->temporaryUntil, t + 3600);

    // The hour passes: the button reads « Aucun statut » again without a new profile.
    now = now.addSecs(3601);
    EXPECT_EQ(card->availability().label, QStringLiteral("Aucun statut"));
}

TEST_F(CardTest, OneChoiceAtATimeAndAFailureUntilTheNext)
{
    runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    // Only the next matching request fails. The choice still runs to its end without throwing, and
    // the failure is left in statusError.
    relay.failNext("PATCH", "/v1/profile", 500);
    runTask(card->choose(std::nullopt, true));
    EXPECT_EQ(card->statusError(), QStringLiteral("Le serveur a répondu avec une erreur (500)."));
    EXPECT_FALSE(card->savingStatus());

    // At this point the relay has stored the change but not answered, which keeps the choice in
    // flight for as long as the test needs.
    relay.holdNext("PATCH", "/v1/profile", TestRelay::HoldPoint::storedUnanswered);
    card->chooseTemporary();
    EXPECT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    EXPECT_TRUE(card->savingStatus());
    // The earlier error disappears when the new choice starts, not when it succeeds: the answer is
    // still held here.
    EXPECT_EQ(card->statusError(), QString());
    // A second choice meanwhile is ignored.
    runTask(card->choose(5, false));
    relay.release();
    EXPECT_TRUE(processEventsUntil([&] { return !card->savingStatus(); }));
    std::size_t patches = 0;
    for (const auto& request : relay.requests())
        if (request.method == "PATCH") ++patches;
    // The failed one and the held one.
    EXPECT_EQ(patches, 2u);
    ASSERT_TRUE(device->directory->context().ownProfile() && device->directory->context().ownProfile()->presence);
    EXPECT_EQ(device->directory->context().ownProfile()->presence->temporaryIndefinite, true);
}

} // namespace

// The avatar's corner shows the call running on this device, and only that; the card's fill and
// tint follow the reduce-transparency wish. Each change reaches the views once.
TEST_F(CardTest, TheCallBadgeAndTheReducedTransparency)
{
    // Three states in one value: true is a call with camera, false a call without, and no value
    // means no call.
    std::optional<bool> camera;
    card->setCallCamera([&] { return camera; });
    int changes = 0;
    QObject::connect(card.get(), &InboxProfileCardModel::changed, [&] { ++changes; });
    struct Case {
        const char* name;
        std::optional<bool> camera;
        QString text;
        QString icon;
    };
    // The order of the rows matters. The card starts with no call, and each row differs from the
    // one before, which is what lets the test expect exactly one change per row.
    for (const Case& c : std::vector<Case>{{"a video call", true, QStringLiteral("En appel vidéo"), "video-fill"},
                                           {"an audio call", false, QStringLiteral("En appel audio"), "phone-fill"},
                                           {"no call", std::nullopt, QString(), ""}}) {
        SCOPED_TRACE(c.name);
        camera = c.camera;
        const int before = changes;
        // The second notice finds the same state and must stay silent, so the counter rises by
        // one, not two.
        card->callChanged();
        card->callChanged();
        EXPECT_EQ(changes, before + 1);
        EXPECT_EQ(card->callText(), c.text);
        EXPECT_EQ(card->callIcon().isEmpty(), c.icon.isEmpty());
        if (!c.icon.isEmpty())
            EXPECT_TRUE(card->callIcon().toString().contains(c.icon)) << card->callIcon().toString().toStdString();
    }

    EXPECT_FALSE(card->reduceTransparency());
    EXPECT_DOUBLE_EQ(card->tintOpacity(), 0.63);
    // Less transparency means a more opaque tint: it goes from 0.63 to 0.88.
    card->setReduceTransparency(true);
    EXPECT_TRUE(card->reduceTransparency());
    EXPECT_DOUBLE_EQ(card->tintOpacity(), 0.88);
}
