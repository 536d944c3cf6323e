// A relay outage lived by two running applications, Alice's and Bob's, each with the other's
// conversation open in the pane, reaching the loopback relay through a door that the test shuts
// (the relay killed) and opens again (the relay restarted with its state). Every wait of the
// applications runs on the shared manual clock, which moves only when the test moves it, and only
// once no exchange of either application is left in flight: an exchange still on its way when the
// clock moves would start its next wait late and miss the move.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "ParlumeCore/Relay/RelayAnswers.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneSendSheet.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/EncodedImage.h"
#include "support/RelayGate.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class RelayOutageTest : public ::testing::Test {
protected:
    RelayOutageTest()
    {
        enrolAsFriends(relay, gate.address(), a, b);
        alices = start(a, b);
        bobs = start(b, a);
    }

    // `device`'s application with `peer`'s conversation open in its pane, caught up with the relay.
    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& peer)
    {
        auto profile = std::make_unique<DesktopProfile>(device, accountOf(device, gate.address(), {peer.contact()}),
                                                        clock, QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        EXPECT_TRUE(processEventsUntil([&] {
            return profile->directory().context().relayEvents().connected() &&
                   profile->inbox().unreadState().state().has_value();
        })) << "the application never caught up with the relay";
        profile->app().directPane()->openContact(0);
        EXPECT_TRUE(profile->app().directPane()->isOpen());
        return profile;
    }

    static zelvo::DirectPaneModel& pane(const DesktopProfile& profile) { return *profile.app().directPane(); }
    static bool connected(const DesktopProfile& profile)
    {
        return profile.directory().context().relayEvents().connected();
    }
    // The pane shows `text` as a message of its own (`mine`) or of the peer.
    static bool shows(const DesktopProfile& profile, const QString& text, bool mine)
    {
        const QStringList lines = pane(profile).messages();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.endsWith(QStringLiteral(" : ") + text) &&
                   line.startsWith(zelvo::DirectPaneModel::ownAuthorText + QStringLiteral(" : ")) == mine;
        });
    }

    // No exchange of `device` with the relay is on its way: every wait it has sleeps on the clock.
    static bool idle(const TestDevice& device) { return RelayAnswers::shared().exchangesInFlight(device.id) == 0; }
    bool idle() const { return idle(a) && idle(b); }

    // The relay goes away for `length` on the clock, which moves a second at a time.
    void outage(std::chrono::seconds length)
    {
        gate.shut();
        ASSERT_TRUE(processEventsUntil([&] { return !connected(*alices) && !connected(*bobs); }))
            << "the streams did not notice the relay going";
        for (auto passed = 0s; passed < length; passed += 1s) {
            // Shut, the door refuses every exchange at once; one caught on a connection as the door
            // shut ends only at its transfer timeout, and the clock moves on beside it.
            drainEvents();
            processEventsUntil([&] { return idle(); });
            clock.advance(1s);
        }
        drainEvents();
        processEventsUntil([&] { return idle(); });
    }

    // Moves the clock a second at a time, at most `limit`, until `condition` holds; each move waits
    // for the exchanges under way to end. A long poll the relay holds until it has news keeps its
    // exchange in flight: after the normal wait the clock moves all the same.
    template <typename Condition>
    bool advanceUntil(Condition condition, std::chrono::seconds limit = 120s)
    {
        for (auto passed = 0s; passed <= limit; passed += 1s) {
            if (processEventsUntil(condition, 100ms)) return true;
            processEventsUntil([&] { return condition() || idle(); });
            if (condition()) return true;
            clock.advance(1s);
        }
        return false;
    }

    // Types `text` in the pane and sends it; a send that fails is posted once more a moment later.
    void type(DesktopProfile& profile, const QString& text)
    {
        pane(profile).setDraft(text);
        pane(profile).send();
        ASSERT_TRUE(advanceUntil([&] { return !pane(profile).sending(); }, 2s));
    }

    const TestDevice a = alice();
    const TestDevice b = bob();
    TestRelay relay;
    RelayGate gate{quint16(relay.port())};
    ManualClock clock;
    // After the relay and its door: the applications go first.
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
};

} // namespace

// Back after 30 s, the relay answers Alice's send: her stream reconnects at once instead of waiting
// out its back-off, and her pane shows the message without the clock moving. Bob, who sent nothing,
// has been asking the relay every second whether it is back: one second on, his stream is back
// and his pane shows the message.
TEST_F(RelayOutageTest, ASuccessfulRequestBringsTheStreamBackAtOnce)
{
    outage(30s);
    ASSERT_TRUE(gate.open());

    pane(*alices).setDraft(QStringLiteral("De retour"));
    pane(*alices).send();
    ASSERT_TRUE(processEventsUntil([&] { return !pane(*alices).sending(); }));
    EXPECT_EQ(pane(*alices).error(), QString());
    EXPECT_TRUE(processEventsUntil([&] { return connected(*alices); }))
        << "Alice's stream waits for its back-off though the relay answered";
    EXPECT_TRUE(processEventsUntil([&] { return shows(*alices, QStringLiteral("De retour"), true); }));

    // Bob's last refused probe may still be on its way: the second starts once it has ended.
    ASSERT_TRUE(processEventsUntil([&] { return idle(b) || connected(*bobs); }));
    clock.advance(1s);
    EXPECT_TRUE(processEventsUntil([&] { return connected(*bobs); })) << "Bob's stream waits for its back-off";
    EXPECT_TRUE(processEventsUntil([&] { return shows(*bobs, QStringLiteral("De retour"), false); }));
}

// A text sent while the relay is away waits in the pane, which offers to try again; it goes out by
// itself as soon as the relay answers again.
TEST_F(RelayOutageTest, ASendTheRelayCouldNotTakeGoesOutWhenItAnswersAgain)
{
    gate.shut();
    ASSERT_TRUE(processEventsUntil([&] { return !connected(*alices); }));
    type(*alices, QStringLiteral("Tu me reçois ?"));
    EXPECT_TRUE(pane(*alices).locked());
    EXPECT_EQ(pane(*alices).error(), QStringLiteral("Le relais est injoignable. Réessaie dans un instant."));
    EXPECT_EQ(pane(*alices).draft(), QStringLiteral("Tu me reçois ?"));
    // « Réessayer » while the relay is still away: the text keeps waiting, unchanged.
    type(*alices, QStringLiteral("autre chose"));
    EXPECT_TRUE(pane(*alices).locked());
    EXPECT_EQ(pane(*alices).draft(), QStringLiteral("Tu me reçois ?"));

    outage(20s);
    ASSERT_TRUE(gate.open());
    ASSERT_TRUE(advanceUntil([&] { return shows(*bobs, QStringLiteral("Tu me reçois ?"), false); }))
        << "the waiting text never went out";
    EXPECT_TRUE(processEventsUntil([&] { return !pane(*alices).locked(); }));
    EXPECT_EQ(pane(*alices).error(), QString());
    EXPECT_EQ(pane(*alices).draft(), QString());
    EXPECT_TRUE(processEventsUntil([&] { return shows(*alices, QStringLiteral("Tu me reçois ?"), true); }));
}

// While a text waits for the relay, files dropped on the field are refused, and the send sheet's
// send fails with its reason and keeps every file: nothing goes out in their name, and the waiting
// text stays as it was.
TEST_F(RelayOutageTest, TheSendSheetKeepsItsFilesWhileATextWaitsForTheRelay)
{
    gate.shut();
    ASSERT_TRUE(processEventsUntil([&] { return !connected(*alices); }));
    type(*alices, QStringLiteral("Tu me reçois ?"));
    ASSERT_TRUE(pane(*alices).locked());

    QTemporaryDir folder;
    QList<QUrl> photos;
    std::vector<zelvo::DraftAttachment> drafts;
    for (int i = 0; i < 2; ++i) {
        const QString path = folder.filePath(QStringLiteral("photo-%1.png").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedImage(40, 30 + i, "png"));
        photos.append(QUrl::fromLocalFile(path));
        drafts.push_back({.name = QStringLiteral("photo-%1.png").arg(i),
                          .data = parlume::AttachmentBytes(encodedImage(40, 30 + i, "png"))});
    }
    EXPECT_FALSE(pane(*alices).composer()->dropFiles(photos));

    pane(*alices).sendSheet()->open(drafts);
    zelvo::AttachmentSendSheetModel* sheet = pane(*alices).sendSheet()->sheet();
    ASSERT_TRUE(sheet);
    sheet->startSending();
    ASSERT_TRUE(advanceUntil([&] { return !sheet->sendBusy(); }, 5s));
    EXPECT_EQ(sheet->error(), zelvo::DirectPaneSendSheet::pendingMessageText);
    EXPECT_EQ(sheet->files().size(), 2u);
    EXPECT_EQ(pane(*alices).sendSheet()->sheet(), sheet);
    EXPECT_TRUE(pane(*alices).locked());
    EXPECT_EQ(pane(*alices).draft(), QStringLiteral("Tu me reçois ?"));
}
