// The call-back strip in Bob's running application, composed as the entry point does
// (DesktopServices, the application object, its QML window), on the loopback relay: Alice's
// request reaches it through the relay's announcement, « Ignorer » puts it away for good, and a
// failed operation, such as a press of the hand button in Alice's conversation on a relay that has
// no call-back requests, leaves its text in the bar under it until « Fermer ». « Répondre » answers.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "ParlumeCore/Calls/CallbackClient.h"
#include "ZelvoChat/Banners/CallbackRequestsPanelModel.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Transcript/CallbackCardRow.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/NavigationRailModel.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

QVariant drawnProperty(QQuickWindow& window, const QString& name, const char* property)
{
    QQuickItem* item = drawnOne(window, name);
    return item ? item->property(property) : QVariant();
}

QString drawnText(QQuickWindow& window, const QString& name)
{
    return drawnProperty(window, name, "text").toString();
}

void click(QQuickWindow& window, const QString& name)
{
    QQuickItem* button = drawnOne(window, name);
    ASSERT_TRUE(button) << name.toStdString();
    QMetaObject::invokeMethod(button, "clicked");
}

struct BobsWindow {
    BobsWindow()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        bobs->window().show();
        EXPECT_TRUE(processEventsUntil([&] {
            return bobs->directory().context().relayEvents().connected() &&
                   zelvo::CallbackRequestsModel::shared().ready();
        })) << "the requests were never read";
    }

    TestRelay relay;
    ManualClock clock;
    const TestDevice a = alice();
    const TestDevice b = bob();
    std::unique_ptr<DesktopProfile> bobs;
};

TEST(CallbackBannerViewTest, TheStripFollowsTheRequests)
{
    WarningWatch watch;
    {
        BobsWindow t;
        QQuickWindow& window = t.bobs->window();
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner")), nullptr) << "a strip without a request";

        const CallbackClient alices(t.a.configuration(t.relay.address()));
        const CallbackSnapshot sent = runTask(alices.send(t.b.id, CallbackUrgency::occasion));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-request-banner")); }));
        EXPECT_EQ(drawnText(window, QStringLiteral("callbackBannerTitle")),
                  QStringLiteral("Alice aimerait être rappelé"));
        EXPECT_EQ(drawnOne(window, QStringLiteral("callbackBannerDetail")), nullptr) << "an occasion has one line";
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner"))->property("color").value<QColor>(),
                  QColor::fromRgbF(0.1f, 0.4f, 0.25f));

        // Raised, the strip says how urgent it is, on red.
        runTask(alices.setUrgency(CallbackUrgency::urgent, sent.outgoing[0].id));
        ASSERT_TRUE(processEventsUntil(
            [&] { return drawnText(window, QStringLiteral("callbackBannerDetail")) == QStringLiteral("Urgent"); }));
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner"))->property("color").value<QColor>(),
                  QColor::fromRgbF(0.72f, 0.03f, 0.1f));

        // « Ignorer »: away, and still away after the next snapshot.
        click(window, QStringLiteral("callbackBannerIgnore"));
        ASSERT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callback-request-banner")); }));
        t.bobs->directory().context().relayEvents().signal({zelvo::RelayEvents::Topic::callbacks});
        drainEvents(20);
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner")), nullptr);

        // A relay without call-back requests: a press of the hand in Alice's conversation leaves its
        // text in the bar, until « Fermer ».
        t.bobs->root().setSelection(t.a.id);
        ASSERT_TRUE(processEventsUntil([&] {
            QQuickItem* hand = drawnOne(window, QStringLiteral("callback-send"));
            return hand && hand->isEnabled();
        })) << "no hand button in the conversation's header";
        EXPECT_EQ(drawnText(window, QStringLiteral("callback-send")), QStringLiteral("Demander un rappel"));
        t.relay.failNext("POST", "/v1/callbacks", 404);
        click(window, QStringLiteral("callback-send"));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callbackFeedback")); }));
        EXPECT_EQ(drawnText(window, QStringLiteral("callbackFeedbackText")),
                  QStringLiteral("Cette version du relais ne propose pas encore les demandes de rappel."));
        click(window, QStringLiteral("callbackFeedbackClose"));
        ASSERT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callbackFeedback")); }));

        // A new generation brings the strip back. « Répondre » opens the estimates over it;
        // « 30 min » goes to the relay, the popover closes and, answered, the strip goes.
        runTask(alices.setUrgency(CallbackUrgency::soon, sent.outgoing[0].id));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-reply")); }));
        click(window, QStringLiteral("callback-reply"));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-estimate-30m")); }));
        EXPECT_EQ(drawnText(window, QStringLiteral("callbackResponseName")), QStringLiteral("Alice"));
        click(window, QStringLiteral("callback-estimate-30m"));
        ASSERT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callback-estimate-30m")); }));
        EXPECT_EQ(runTask(alices.snapshot()).outgoing[0].estimate, CallbackEstimate::thirty);
        EXPECT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callback-request-banner")); }));
    }
}

// What assistive tools read of an item and act on: its attached accessibility.
QObject* accessibility(QQuickItem& item)
{
    for (QObject* child : item.children())
        if (child->inherits("QQuickAccessibleAttached")) return child;
    return nullptr;
}

// The key of a request's row in the transcript.
QString cardKey(const CallbackRequest& request)
{
    return QStringLiteral("r:%1:%2").arg(request.id.toString(QUuid::WithoutBraces)).arg(request.generation);
}

// The drawn item named `name` on the transcript row keyed `key`.
QQuickItem* onCard(QQuickWindow& window, const QString& name, const QString& key)
{
    for (QQuickItem* item : drawnNamed(window, name))
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (up->property("key").toString() == key) return item;
    return nullptr;
}

// The sent request the shared model holds for `peer`: what the card shows.
std::optional<CallbackRequest> sentTo(const QUuid& peer)
{
    return zelvo::CallbackRequestsModel::shared().outgoingRequest(peer);
}

// The cards of Bob's conversation with Alice, in his running window: hers says who asks and how
// urgently, with no action; his, asked « Urgent » through the hand's accessibility action, has its
// urgency menu and « Annuler la demande », shows her answer, and each reaches the relay.
TEST(CallbackBannerViewTest, TheConversationCards)
{
    WarningWatch watch;
    {
        BobsWindow t;
        QQuickWindow& window = t.bobs->window();
        window.resize(1020, 690);
        const CallbackClient alices(t.a.configuration(t.relay.address()));
        runTask(alices.send(t.b.id, CallbackUrgency::soon));
        t.bobs->root().setSelection(t.a.id);
        const auto cardTexts = [&] { return drawnTexts(window, QStringLiteral("conversationEventText")); };
        ASSERT_TRUE(processEventsUntil([&] {
            return cardTexts() == QStringList{QStringLiteral("Alice aimerait être rappelé · Dès que possible")};
        })) << cardTexts().join(u'|').toStdString();
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-cancel")), nullptr) << "her request offers a withdrawal";
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-reply-event")), nullptr) << "an answer before any";
        EXPECT_EQ(drawnProperty(window, QStringLiteral("callbackCardIcon"), "outgoing"), QVariant(false));

        // « Urgent » as the hand's action for assistive tools: one request, urgent from the start.
        ASSERT_TRUE(processEventsUntil([&] {
            QQuickItem* hand = drawnOne(window, QStringLiteral("callback-send"));
            return hand && hand->isEnabled();
        }));
        QQuickItem* urgent = drawnOne(window, QStringLiteral("callbackUrgencyAction2"));
        ASSERT_TRUE(urgent);
        QObject* action = accessibility(*urgent);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->property("name").toString(), QStringLiteral("Urgent"));
        QMetaObject::invokeMethod(action, "pressAction");
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-cancel")); }));
        const CallbackSnapshot asked = runTask(alices.snapshot());
        ASSERT_EQ(asked.incoming.size(), 1u);
        EXPECT_EQ(asked.incoming[0].urgency, CallbackUrgency::urgent);
        for (const TestRelay::RecordedRequest& request : t.relay.requests())
            EXPECT_EQ(request.body.find("occasion"), std::string::npos) << "a request before the urgent one";
        EXPECT_TRUE(cardTexts().contains(QStringLiteral("Tu as demandé à être rappelé")))
            << cardTexts().join(u'|').toStdString();

        // His card's urgency menu lowers it.
        click(window, QStringLiteral("callback-sent-urgency"));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callbackSentUrgency1")); }));
        EXPECT_EQ(drawnProperty(window, QStringLiteral("callbackSentUrgency2"), "enabled"), QVariant(false))
            << "the current one";
        click(window, QStringLiteral("callbackSentUrgency1"));
        ASSERT_TRUE(processEventsUntil([&] {
            const std::optional<CallbackRequest> sent = sentTo(t.a.id);
            return sent && sent->urgency == CallbackUrgency::soon;
        }));
        EXPECT_EQ(runTask(alices.snapshot()).incoming[0].urgency, CallbackUrgency::soon);

        // Her « Je ne sais pas » shows under his card.
        runTask(alices.reply(asked.incoming[0].id, CallbackEstimate::unknown, std::nullopt));
        ASSERT_TRUE(processEventsUntil([&] {
            return drawnText(window, QStringLiteral("callback-reply-event")) ==
                   QStringLiteral("Alice ne sait pas encore quand te rappeler");
        })) << drawnText(window, QStringLiteral("callback-reply-event")).toStdString();

        // « Annuler la demande » of the card as it stands now (the list keeps the rows of earlier
        // generations for reuse): withdrawn on the relay.
        QQuickItem* cancel = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            cancel = onCard(window, QStringLiteral("callback-cancel"), cardKey(*sentTo(t.a.id)));
            return cancel && cancel->isEnabled();
        }));
        QMetaObject::invokeMethod(cancel, "clicked");
        ASSERT_TRUE(processEventsUntil([&] { return !sentTo(t.a.id); }));
        EXPECT_TRUE(runTask(alices.snapshot()).incoming.empty());
    }
}

// The asker's actions side by side where they fit across the card, else one over the other.
TEST(CallbackBannerViewTest, TheCardsActionsStackWhenNarrow)
{
    BobsWindow t;
    QQmlEngine* engine = qmlEngine(&t.bobs->window());
    ASSERT_TRUE(engine);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/ZelvoChat/CallbackConversationRequest.qml")));
    const zelvo::CallbackCardRow request{.present = true,
                                         .id = QUuid::createUuid().toString(QUuid::WithoutBraces),
                                         .outgoing = true,
                                         .urgency = 2,
                                         .urgencyWord = QStringLiteral("Urgent"),
                                         .colour = Qt::red,
                                         .header = QStringLiteral("Tu as demandé à être rappelé"),
                                         .answer = {}};
    struct Row {
        const char* name;
        double width;
        int columns;
    };
    for (const Row& row : {Row{"wide", 400, 2}, Row{"narrow", 120, 1}}) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QObject> card(
            component.createWithInitialProperties({{QStringLiteral("request"), QVariant::fromValue(request)},
                                                   {QStringLiteral("timeText"), QStringLiteral("14:05")},
                                                   {QStringLiteral("width"), row.width}}));
        ASSERT_TRUE(card) << component.errorString().toStdString();
        QObject* actions = card->findChild<QObject*>(QStringLiteral("callbackCardActions"));
        ASSERT_TRUE(actions);
        EXPECT_EQ(actions->property("columns").toInt(), row.columns);
    }
}

// In the rail's popover an urgent received row pulses, and stops while the desktop asks for less
// motion; a sent row never does.
TEST(CallbackBannerViewTest, UrgentReceivedRowsPulse)
{
    BobsWindow t;
    QQuickWindow& window = t.bobs->window();
    const std::int64_t now = t.relay.now();
    zelvo::CallbackRequestsModel::shared().setSnapshot(
        {.incoming = {{QUuid::createUuid(), t.a.id, t.b.id, CallbackUrgency::urgent, now + 3600, 1, now - 120}},
         .outgoing = {{QUuid::createUuid(), t.b.id, t.a.id, CallbackUrgency::urgent, now + 3600, 1, now - 600}},
         .canSetUrgency = true});
    click(window, QStringLiteral("callback-requests-rail"));
    const auto pulses = [&](const QString& accent) { return drawnProperty(window, accent, "pulse"); };
    ASSERT_TRUE(processEventsUntil([&] { return pulses(QStringLiteral("callbackInboxAccent")).toBool(); }));
    EXPECT_EQ(pulses(QStringLiteral("callbackSentAccent")), QVariant(false));

    zelvo::CallbackRequestsPanelModel& panel = *t.bobs->app().workspace()->layout()->rail()->callbackRequests();
    panel.setReduceMotion(true);
    EXPECT_TRUE(processEventsUntil([&] { return pulses(QStringLiteral("callbackInboxAccent")) == QVariant(false); }));
    panel.setReduceMotion(false);
    EXPECT_TRUE(processEventsUntil([&] { return pulses(QStringLiteral("callbackInboxAccent")).toBool(); }));
}

// The picture of the user guide: Alice's request over Bob's workspace.
TEST(CallbackBannerViewTest, TheStripDrawn)
{
    BobsWindow t;
    QQuickWindow& window = t.bobs->window();
    window.resize(1020, 690);
    const CallbackClient alices(t.a.configuration(t.relay.address()));
    runTask(alices.send(t.b.id, CallbackUrgency::soon));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-request-banner")); }));
    saveWindowScreenshot(window, QStringLiteral("callback-banner.png"));
}

// The picture of the user guide: in Bob's conversation with Alice, his urgent request in red on the
// hand button, and her request in the strip with « Répondre » open.
TEST(CallbackBannerViewTest, TheHandAndTheReplyDrawn)
{
    BobsWindow t;
    QQuickWindow& window = t.bobs->window();
    window.resize(1020, 690);
    t.bobs->root().setSelection(t.a.id);
    const bool asked = runTask(zelvo::CallbackRequestsModel::shared().perform(
        zelvo::CallbackRequestsModel::sendOperation(t.a.id, CallbackUrgency::urgent)));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(processEventsUntil([&] {
        QQuickItem* arrow = drawnOne(window, QStringLiteral("callbackSendArrow"));
        return arrow != nullptr;
    }));
    runTask(CallbackClient(t.a.configuration(t.relay.address())).send(t.b.id, CallbackUrgency::soon));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-reply")); }));
    click(window, QStringLiteral("callback-reply"));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-estimate-30m")); }));
    drainEvents(20);
    saveWindowScreenshot(window, QStringLiteral("callback-reply.png"));
}

// The picture of the user guide: the rail's call-back popover with Alice's urgent request under
// « À rappeler » and Bob's two requests under « Mes demandes ».
TEST(CallbackBannerViewTest, ThePanelDrawn)
{
    BobsWindow t;
    QQuickWindow& window = t.bobs->window();
    window.resize(1020, 690);
    const std::int64_t now = t.relay.now();
    zelvo::CallbackRequestsModel::shared().setSnapshot(
        {.incoming = {{QUuid::createUuid(), t.a.id, t.b.id, CallbackUrgency::urgent, now + 3600, 1, now - 120}},
         .outgoing = {{QUuid::createUuid(), t.b.id, t.a.id, CallbackUrgency::soon, now + 3600, 1, now - 600},
                      {QUuid::createUuid(), t.b.id, QUuid::createUuid(), CallbackUrgency::occasion, now + 3600, 1,
                       now - 90000}},
         .canSetUrgency = true});
    click(window, QStringLiteral("callback-requests-rail"));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-inbox")); }));
    EXPECT_TRUE(processEventsUntil([&] { return drawnNamed(window, QStringLiteral("callbackSentRow")).size() == 2u; }));
    drainEvents(20);
    saveWindowScreenshot(window, QStringLiteral("callback-panel.png"));
}

} // namespace
