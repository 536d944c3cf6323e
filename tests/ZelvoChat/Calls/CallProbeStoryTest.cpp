// The media test as the running application offers it: Alice and Bob, each composed as the entry
// point does, in a call through the loopback relay and a real media server (started around this
// program: ZELVO_MEDIA_SERVER), on the test sources. Alice picks the test in the context menu of
// Bob's tile (later, its button):
// her departure beep goes out in her microphone, Bob hears it and shows his card for 0.65 s with
// his beep in his microphone; Alice's popover reads both times and the relay holds the report.
// Bob's camera going off as she presses gets his word that it is unavailable, and a problem
// report Alice files during the call carries the call's state.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Reports/BugReportAttachments.h"
#include "ZelvoChat/Reports/BugReportForm.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/ReportRoutes.h"
#include "support/EncodedImage.h"
#include "support/MediaServerProfiles.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class CallProbeStoryTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    zelvo::CallMediaProbe& probe(DesktopProfile& profile) { return video(profile).joins().probe(); }
    quint64 decodedFromBob()
    {
        const auto media = received(*alices, b);
        return media ? media->decodedVideoFrames.load() : 0;
    }
    // Both ends' data channels open: the request to listen and its answer travel on them.
    bool dataReady(DesktopProfile& profile)
    {
        const auto* room = dynamic_cast<const zelvo::JanusMediaRoom*>(video(profile).context().room.get());
        return room && room->dataReady(zelvo::JanusMediaRoom::DataDelivery::reliable);
    }
    QQuickItem* shownInAlices(const QString& name)
    {
        QQuickItem* item = nullptr;
        processEventsUntil([&] { return (item = drawnOne(alices->window(), name)) != nullptr; });
        return item;
    }
};

TEST_F(CallProbeStoryTest, BobsCardAndBeepComeBackToAlicesTile)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return decodedFromBob() > 0; }, 15s)) << "Bob's pattern reaches Alice";

    ASSERT_TRUE(processEventsUntil([&] { return dataReady(*alices) && dataReady(*bobs); }, 15s));
    QQuickItem* button = nullptr;
    ASSERT_TRUE(untilAtRealPace(
        clock, [&] { return (button = drawnOne(alices->window(), QStringLiteral("callProbeButton"))) != nullptr; },
        15s))
        << "the test button on Bob's tile";
    bool cardShown = false;
    // The tile's context menu offers the test of Bob; a click on its entry starts it as the
    // button does.
    QQuickItem* tile = button->parentItem();
    auto* menu = tile->findChild<QObject*>(QStringLiteral("callProbeMenu"));
    auto* entry = tile->findChild<QObject*>(QStringLiteral("callProbeEntry"));
    ASSERT_TRUE(menu && entry);
    EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Tester la latence audio et vidéo"));
    const auto fromMenu = [&] {
        alices->window().grabWindow();
        const QPointF centre = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2));
        QTest::mouseClick(&alices->window(), Qt::RightButton, {}, centre.toPoint());
        EXPECT_TRUE(processEventsUntil([&] { return menu->property("opened").toBool(); })) << "the menu opens";
        QMetaObject::invokeMethod(entry, "triggered");
        QMetaObject::invokeMethod(menu, "close");
    };
    // One press: the popover opens and waits, then reads the outcome; the first from the menu.
    bool pressed = false;
    const auto press = [&] {
        if (std::exchange(pressed, true))
            QMetaObject::invokeMethod(button, "clicked");
        else
            fromMenu();
        auto* popup = alices->window().findChild<QObject*>(QStringLiteral("callProbePopup"));
        EXPECT_TRUE(popup && processEventsUntil([&] { return popup->property("opened").toBool(); }));
        EXPECT_TRUE(probe(*alices).waiting());
        return untilAtRealPace(
            clock,
            [&] {
                cardShown = cardShown || probe(*bobs).showingCard();
                return !probe(*alices).waiting();
            },
            20s);
    };
    ASSERT_TRUE(press());
    const QString commandFoot = QStringLiteral("Test compatible · départ par la commande");
    if (probe(*alices).footLine() == commandFoot) {
        // Right after the join Bob's end of Alice's data channel may not be open yet: her request
        // to listen is lost, and the test leaves by command after 1.4 s, as it should. Once the
        // tests' spacing passed, the next one makes the round trip.
        EXPECT_TRUE(probe(*alices).audioLine().endsWith(QStringLiteral(" ms"))) << "a full answer all the same";
        ASSERT_TRUE(untilAtRealPace(
            clock, [&] { return !probe(*alices).showsContent(); }, 15s));
        ASSERT_TRUE(press());
    }
    const QString audio = probe(*alices).audioLine();
    const QString image = probe(*alices).imageLine();
    EXPECT_TRUE(cardShown) << "Bob's camera showed the card";
    EXPECT_TRUE(audio.startsWith(QStringLiteral("Aller-retour audio · ")) && audio.endsWith(QStringLiteral(" ms")))
        << audio.toStdString() << probe(*alices).message().toStdString();
    EXPECT_TRUE(image.startsWith(QStringLiteral("Retour de l’image · ")) && image.endsWith(QStringLiteral(" ms")))
        << image.toStdString();
    EXPECT_EQ(probe(*alices).footLine(), QStringLiteral("Mesuré depuis le bip de départ"));

    ASSERT_TRUE(untilAtRealPace(
        clock,
        [&] {
            return !relay.seeding().probeReports().empty() &&
                   relay.seeding().probeReports().back().value("roundTrip", false);
        },
        10s))
        << "the relay holds the round trip's report";
    const nlohmann::json report = relay.seeding().probeReports().back();
    EXPECT_EQ(report["outcome"], "complete") << report.dump();
    EXPECT_EQ(report.value("receiver", nlohmann::json::object()).value("platform", ""), "Linux") << report.dump();

    ASSERT_TRUE(untilOnClock(clock, [&] { return !probe(*bobs).showingCard(); })) << "Bob's camera comes back";
    ASSERT_TRUE(untilOnClock(clock, [&] { return !probe(*alices).showsContent(); })) << "the popover empties";
}

TEST_F(CallProbeStoryTest, BobsCameraGoingOffAnswersThatItIsUnavailableAndAReportKeepsTheCallsState)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return decodedFromBob() > 0; }, 15s)) << "Bob's pattern reaches Alice";
    ASSERT_TRUE(processEventsUntil([&] { return dataReady(*alices) && dataReady(*bobs); }, 15s));
    ASSERT_TRUE(untilAtRealPace(
        clock, [&] { return !probe(*alices).testable().isEmpty(); }, 15s));
    const QString bob = probe(*alices).testable().front();

    // Bob's camera goes off as Alice presses, before her side has heard of it: his answer, once
    // the listen found no camera and the request followed, says why no card comes.
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Couper la caméra")));
    probe(*alices).start(bob);
    ASSERT_TRUE(probe(*alices).waiting());
    ASSERT_TRUE(untilAtRealPace(
        clock, [&] { return !probe(*alices).waiting(); }, 20s));
    EXPECT_EQ(probe(*alices).message(), QStringLiteral("La caméra du correspondant est indisponible."));
    EXPECT_FALSE(probe(*bobs).showingCard());

    // Still in the call, « Signaler un problème… » with a picture pasted into the description.
    alices->app().openBugReport();
    QQuickItem* description = shownInAlices(QStringLiteral("bugReportDescription"));
    ASSERT_TRUE(description);
    zelvo::BugReportForm* form = alices->app().workspace()->bugReport();
    ASSERT_TRUE(form);
    // Typed once the sheet has opened and the field has the focus, as the user clicks into it.
    auto* sheet = alices->window().findChild<QObject*>(QStringLiteral("bugReportForm"));
    ASSERT_TRUE(sheet && processEventsUntil([&] { return sheet->property("opened").toBool(); }));
    clickCentre(alices->window(), description);
    ASSERT_TRUE(processEventsUntil([&] { return description->hasActiveFocus(); }));
    type(&alices->window(), "Le son de Bob coupe");
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), encodedImage(320, 200, "png"));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keySequence(&alices->window(), QKeySequence::Paste);
    ASSERT_TRUE(processEventsUntil([&] { return form->attachments()->hasImage() && form->canSend(); }))
        << form->failure().toStdString();
    EXPECT_EQ(form->description(), QStringLiteral("Le son de Bob coupe"));
    QQuickItem* send = shownInAlices(QStringLiteral("sendBugReport"));
    ASSERT_TRUE(send);
    QMetaObject::invokeMethod(send, "clicked");
    QQuickItem* receipt = shownInAlices(QStringLiteral("bugReportReceipt"));
    ASSERT_TRUE(receipt) << form->failure().toStdString();
    EXPECT_TRUE(receipt->property("text").toString().startsWith(QStringLiteral("Référence : ")));
    const auto filed = relay.reports().reports();
    ASSERT_EQ(filed.size(), 1u);
    const nlohmann::json& record = filed.begin()->second.record;
    EXPECT_EQ(record.at("diagnostics").at("callState"), "accepted") << record.at("diagnostics").dump();
    EXPECT_EQ(record.at("diagnostics").at("remoteParticipants"), 1);
    EXPECT_TRUE(record.contains("image"));
}

} // namespace
