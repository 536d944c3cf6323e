// « Répondre » of the request Alice sent Bob, over Bob's call-back requests on the loopback relay:
// what the popover offers, what each answer sends the relay, when it closes, and the picker's
// bounds and columns.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/CallbackClient.h"
#include "ZelvoChat/Banners/CallbackResponseModel.h"
#include "ZelvoChat/Banners/DirectoryCallbacks.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallbackRequestsModel;
using zelvo::CallbackResponseModel;

namespace {

// A fixed zone keeps the picker's days and hours independent of the machine's own zone.
const QTimeZone paris("Europe/Paris");

// Bob's requests with Alice's request in them, and the reply button for it.
struct Reply {
    // The order counts: both devices must be known to the relay before Alice sends, and her
    // request is finished before Bob's model starts, so its run can find the request there.
    Reply()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
        runTask(CallbackClient(a.configuration(relay.address())).send(b.id, CallbackUrgency::urgent));
        // The run is detached and goes on beside the test until the token is cancelled, so the
        // constructor has to wait for its first result itself.
        detach(model.run(b.configuration(relay.address()), people, loop.token()));
        EXPECT_TRUE(processEventsUntil([&] { return model.ready() && model.activeIncoming().size() == 1; }));
        // A failed EXPECT does not leave the constructor, so the list is checked again before its
        // first element is taken.
        if (!model.activeIncoming().empty()) button.setRequest(model.activeIncoming()[0]);
    }
    // The detached run uses the model, people and the token. It is cancelled first, then events
    // are drained so that it can wind down while those members still exist.
    ~Reply()
    {
        loop.cancel();
        model.release(people);
        drainEvents(20);
    }
    // The time is the relay's, so advanceNow() shifts the model, the button and the relay
    // together.
    QDateTime date() const { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); }
    // The body of the last "reply" command the relay received; null without one.
    nlohmann::json lastReply() const
    {
        // A json value starts out null, which is the answer when no reply matches. The loop does
        // not stop at a match, so the latest one wins.
        nlohmann::json found;
        for (const auto& request : relay.requests()) {
            if (request.method != "POST" || request.path != "/v1/callbacks") continue;
            // With exceptions turned off, a body that is not JSON gives a discarded value. The
            // is_object() test must come first on the next line, as value() throws on anything but
            // an object.
            const auto body = nlohmann::json::parse(request.body, nullptr, false);
            if (body.is_object() && body.value("action", "") == "reply") found = body;
        }
        return found;
    }

    // The relay is declared first because the members below use its address and its time; being
    // first, it is also destroyed last.
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    TestInstallation bobs{b.identity, accountOf(b, relay.address(), {a.contact()})};
    zelvo::DirectoryCallbacks people{*bobs.directory};
    zelvo::ApplicationEvents events;
    CallbackRequestsModel model{events, {.clock = &bobs.clock, .currentDate = [this] { return date(); }}};
    CallbackResponseModel button{
        model, *bobs.directory, nullptr, {.currentDate = [this] { return date(); }, .zone = paris}};
    CancellationSource loop;
};

TEST(CallbackResponseModelTest, TheAnswers)
{
    struct Case {
        const char* name;
        // An ASSERT inside a story returns from that lambda only, so the remaining cases still
        // run.
        std::function<void(Reply&)> story;
    };
    const std::vector<Case> cases{
        {"the popover opens on six estimates, « Je ne sais pas » apart",
         [](Reply& t) {
             t.button.open();
             EXPECT_TRUE(t.button.showing());
             EXPECT_FALSE(t.button.custom());
             QStringList labels, wires;
             for (const auto& choice : t.button.estimates()) {
                 labels << choice.label;
                 wires << choice.wire;
             }
             EXPECT_EQ(labels, (QStringList{QStringLiteral("Moins de 5 min"), QStringLiteral("10 min"),
                                            QStringLiteral("30 min"), QStringLiteral("1 h"), QStringLiteral("3 h"),
                                            QStringLiteral("Personnalisé…")}));
             EXPECT_EQ(wires, (QStringList{QStringLiteral("under5"), QStringLiteral("10m"), QStringLiteral("30m"),
                                           QStringLiteral("1h"), QStringLiteral("3h"), QStringLiteral("custom")}));
             EXPECT_EQ(t.button.urgencyWord(), QStringLiteral("Urgent"));
             EXPECT_FALSE(t.button.callsEnabled()) << "no call model here";
         }},
        {"« 10 min » sends 10m without a time and closes",
         [](Reply& t) {
             t.button.open();
             // No time is passed with a fixed estimate; nullopt has to reach the relay as a
             // missing or null eta, and the last check accepts both.
             const bool done = runTask(t.button.answer(CallbackEstimate::ten, std::nullopt));
             EXPECT_TRUE(done);
             EXPECT_FALSE(t.button.showing());
             const nlohmann::json sent = t.lastReply();
             ASSERT_TRUE(sent.is_object());
             EXPECT_EQ(sent.value("estimate", ""), "10m");
             EXPECT_FALSE(sent.contains("eta") && !sent["eta"].is_null());
         }},
        {"a refused answer (another operation runs) stays open, and so does a failed one",
         [](Reply& t) {
             t.button.open();
             // The hold is set before the answer is sent. The relay stores the reply but keeps its
             // response back, so the first operation stays under way while the second is tried.
             t.relay.holdNext("POST", "/v1/callbacks", TestRelay::HoldPoint::storedUnanswered);
             // The answer starts when it is called: the wait below sees it working, although
             // runTask() takes the task only later.
             auto first = t.button.answer(CallbackEstimate::thirty, std::nullopt);
             ASSERT_TRUE(processEventsUntil([&] { return t.model.working() && t.relay.heldRequests() == 1; }));
             EXPECT_TRUE(t.button.working());
             const bool refused = runTask(t.button.answer(CallbackEstimate::ten, std::nullopt));
             EXPECT_FALSE(refused);
             EXPECT_TRUE(t.button.showing());
             // The held response must be released before the first task is awaited, or that wait
             // would have nothing to end it.
             t.relay.release();
             const bool done = runTask(std::move(first));
             EXPECT_TRUE(done);
             // The successful answer closed the popover, so it is opened again before the failure
             // is tried; otherwise showing() could not tell whether a failure leaves it open.
             t.button.open();
             t.relay.failNext("POST", "/v1/callbacks", 500);
             const bool failed = runTask(t.button.answer(CallbackEstimate::oneHour, std::nullopt));
             EXPECT_FALSE(failed);
             EXPECT_TRUE(t.button.showing());
             EXPECT_EQ(t.model.feedback(), CallbackRequestsModel::failedText);
         }},
        {"« Personnalisé… » an hour ahead, « Retour », and reopening shows the grid",
         [](Reply& t) {
             t.button.open();
             t.button.choose(QStringLiteral("custom"));
             EXPECT_TRUE(t.button.custom());
             EXPECT_EQ(t.button.picked(), t.date().addSecs(3600));
             EXPECT_EQ(t.button.earliest(), t.date());
             // The limit is 604,800 seconds, seven times 86,400, counted from now and not from
             // midnight.
             EXPECT_EQ(t.button.latest(), t.date().addSecs(604'800));
             t.button.back();
             EXPECT_FALSE(t.button.custom());
             // This time the popover is closed from the custom page without going back, so open()
             // itself has to return to the grid.
             t.button.choose(QStringLiteral("custom"));
             t.button.close();
             t.button.open();
             EXPECT_FALSE(t.button.custom());
             EXPECT_TRUE(t.relay.requests().empty() || t.lastReply().is_null()) << "nothing is sent yet";
         }},
        {"the columns stay within now and seven days",
         [](Reply& t) {
             t.button.open();
             t.button.choose(QStringLiteral("custom"));
             // Seven days from now touch eight dates: from a Monday at 15:00 the limit is the next
             // Monday at 15:00, so today and seven more days are listed.
             EXPECT_EQ(t.button.days().size(), 8);
             EXPECT_EQ(t.button.days().first(), QStringLiteral("Aujourd’hui"));
             EXPECT_EQ(t.button.days()[1], QStringLiteral("Demain"));
             t.button.setDayIndex(0);
             t.button.setHour(0);
             t.button.setMinute(0);
             // Midnight at the start of today is already past, so the choice is pulled up to the
             // lower bound instead of being refused.
             EXPECT_EQ(t.button.picked(), t.button.earliest()) << "before now";
             t.button.setDayIndex(7);
             t.button.setHour(23);
             t.button.setMinute(59);
             EXPECT_EQ(t.button.picked(), t.button.latest()) << "beyond seven days";
             // Day 2 lies wholly between the bounds, so 9:30 must come through unchanged.
             t.button.setDayIndex(2);
             t.button.setHour(9);
             t.button.setMinute(30);
             const QDateTime local = t.button.picked().toTimeZone(paris);
             EXPECT_EQ(local.date(), t.button.earliest().toTimeZone(paris).date().addDays(2));
             EXPECT_EQ(local.time(), QTime(9, 30));
         }},
        {"a custom time goes in whole seconds; one that passed meanwhile goes as now",
         [](Reply& t) {
             t.button.open();
             t.button.choose(QStringLiteral("custom"));
             // The choice is read before sending, so the comparison does not depend on what the
             // picker holds once the popover has closed.
             const QDateTime chosen = t.button.picked();
             t.button.sendTime();
             // sendTime() hands back no task to await; the popover closing is the sign that the
             // reply went through.
             ASSERT_TRUE(processEventsUntil([&] { return !t.button.showing(); }));
             EXPECT_EQ(t.lastReply().value("estimate", ""), "custom");
             EXPECT_EQ(t.lastReply().value("eta", std::int64_t(0)), chosen.toSecsSinceEpoch());

             t.button.open();
             t.button.choose(QStringLiteral("custom"));
             // The picker stands one hour ahead and the clock jumps two, so the chosen time is an
             // hour old when it is sent and the eta becomes the relay's present time.
             t.relay.advanceNow(2 * 3600);
             t.button.sendTime();
             ASSERT_TRUE(processEventsUntil([&] { return !t.button.showing(); }));
             EXPECT_EQ(t.lastReply().value("eta", std::int64_t(0)), t.relay.now());
         }},
        {"« Je ne sais pas » answers unknown",
         [](Reply& t) {
             t.button.open();
             t.button.answerUnknown();
             ASSERT_TRUE(processEventsUntil([&] { return !t.button.showing(); }));
             EXPECT_EQ(t.lastReply().value("estimate", ""), "unknown");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each story gets its own relay, model and button, so held requests, failures and clock
        // jumps do not reach the next one.
        Reply t;
        c.story(t);
    }
}

} // namespace
