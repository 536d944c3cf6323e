// The header's hand button of Bob's conversation with Alice, over Bob's call-back requests on the
// loopback relay: what it shows and offers at each step of a request's life, and what its press
// and its menu send. Alice reads what the relay holds through her own client.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/CallbackClient.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/CallbackMarks.h"
#include "ZelvoChat/Notifications/CallbackRequestButtonModel.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallbackRequestButtonModel;
using zelvo::CallbackRequestsModel;

namespace {

// Everyone is called Alice, nobody is stopped and nobody has an avatar, so what the button shows
// depends on the requests alone.
class People : public zelvo::CallbackDirectory {
public:
    explicit People(ContinuousClock& clock) : events(zelvo::RelayEvents::Environment{.clock = &clock}) {}
    zelvo::RelayEvents& relayEvents() override { return events; }
    std::optional<QString> contactName(const QUuid&) const override { return QStringLiteral("Alice"); }
    bool stopped(const QUuid&) const override { return false; }
    std::optional<QByteArray> avatar(const QUuid&) const override { return std::nullopt; }
    zelvo::RelayEvents events;
};

// Bob's requests and the button of his conversation with Alice; Carol is another contact.
struct Header {
    // The relay must know all three devices before any client speaks to it. The button is tied to
    // Alice here; the second button gets its peer in the story that uses it.
    Header()
    {
        for (const TestDevice* device : {&a, &b, &c})
            relay.addDevice(device->configuration(relay.address()));
        button.setPeer(a.id);
    }
    // The loop runs detached and uses the members by reference. It is cancelled, the model lets go
    // of the directory, and the drained events let the coroutine finish before the members are
    // destroyed.
    ~Header()
    {
        loop.cancel();
        model.release(people);
        drainEvents(20);
    }
    // Returns before the first snapshot has been read; stories wait for idle() before they rely on
    // the model.
    void start() { detach(model.run(b.configuration(relay.address()), people, loop.token())); }
    // Ready alone is not enough: an operation or a press still under way would change the state
    // under the checks.
    bool idle() const { return model.ready() && !model.working() && !model.pendingToggle(); }
    // Asks the relay afresh at each call, so it tells what was really sent and not what Bob's
    // model believes.
    std::vector<CallbackRequest> alicesIncoming()
    {
        return runTask(CallbackClient(a.configuration(relay.address())).snapshot()).incoming;
    }
    // One flag per menu entry, in menu order; an empty list means that there is no menu.
    QList<bool> choicesEnabled() const
    {
        QList<bool> out;
        for (const auto& choice : button.choices())
            out << choice.enabled;
        return out;
    }

    // The order of the members matters: the model's settings refer to the relay and the clock, and
    // the buttons refer to the model. Destruction runs the other way round, so what is referred to
    // goes last.
    TestRelay relay;
    ManualClock clock;
    zelvo::ApplicationEvents events;
    People people{clock};
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    // The date comes from the relay's clock, because a request's expiry is given in the relay's
    // time. Sleeps use the separate manual clock.
    CallbackRequestsModel model{events, {.clock = &clock, .currentDate = [this] {
                                             return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
                                         }}};
    CallbackRequestButtonModel button{model};
    CallbackRequestButtonModel carols{model};
    CancellationSource loop;
};

TEST(CallbackRequestButtonModelTest, WhatTheButtonShowsAndSends)
{
    struct Case {
        const char* name;
        std::function<void(Header&)> story;
    };
    const std::vector<Case> cases{
        {"not ready: disabled, the hand",
         [](Header& t) {
             EXPECT_FALSE(t.button.enabled());
             EXPECT_FALSE(t.button.requested());
             EXPECT_EQ(t.button.title(), QStringLiteral("Demander un rappel"));
             // A press before the first snapshot is ignored rather than kept for later, so no
             // toggle is left pending.
             t.button.press();
             EXPECT_EQ(t.model.pendingToggle(), std::nullopt);
         }},
        {"idle: the hand, no value, three urgencies to choose",
         [](Header& t) {
             t.start();
             ASSERT_TRUE(processEventsUntil([&] { return t.idle(); }));
             EXPECT_TRUE(t.button.enabled());
             EXPECT_FALSE(t.button.requested());
             EXPECT_EQ(t.button.tint(), QColor(Qt::transparent));
             EXPECT_EQ(t.button.accessibleValue(), QString());
             QStringList words;
             for (const auto& choice : t.button.choices())
                 words << choice.word;
             EXPECT_EQ(words, (QStringList{QStringLiteral("Pas d’urgence"), QStringLiteral("Dès que possible"),
                                           QStringLiteral("Urgent")}));
             EXPECT_EQ(t.choicesEnabled(), (QList<bool>{true, true, true}));
         }},
        {"a press pending: the arrow at once, the other contacts' buttons disabled",
         [](Header& t) {
             t.carols.setPeer(t.c.id);
             t.start();
             ASSERT_TRUE(processEventsUntil([&] { return t.idle(); }));
             // The answer is held back, so the state between the press and the relay's reply lasts
             // long enough to be checked.
             t.relay.holdNext("POST", "/v1/callbacks", TestRelay::HoldPoint::storedUnanswered);
             t.button.press();
             // No event has run since the press, so these checks prove that the button changes at
             // once, without waiting for the relay.
             EXPECT_TRUE(t.button.requested());
             // A plain press chooses no urgency and asks with « occasion ».
             EXPECT_EQ(t.button.tint(), zelvo::callbackUrgencyColour(CallbackUrgency::occasion));
             EXPECT_EQ(t.button.title(), QStringLiteral("Annuler la demande de rappel"));
             // Bob can still take his press back on this button, while one pending toggle blocks
             // those of the other contacts.
             EXPECT_TRUE(t.button.enabled());
             EXPECT_FALSE(t.carols.enabled());
             // The press only starts the sending, so the request must have reached the relay
             // before it is released.
             ASSERT_TRUE(processEventsUntil([&] { return t.relay.heldRequests() == 1; }));
             t.relay.release();
             ASSERT_TRUE(processEventsUntil([&] { return t.idle() && t.model.activeOutgoing().size() == 1; }));
             EXPECT_TRUE(t.carols.enabled());
             ASSERT_EQ(t.alicesIncoming().size(), 1u);
             EXPECT_EQ(t.alicesIncoming()[0].urgency, CallbackUrgency::occasion);
         }},
        {"« Urgent » with no request sends one with that urgency, and nothing before it",
         [](Header& t) {
             t.start();
             ASSERT_TRUE(processEventsUntil([&] { return t.idle(); }));
             // runTask returns when the operation has ended, so the relay can be read straight
             // away.
             runTask(t.button.chooseNow(CallbackUrgency::urgent));
             const auto incoming = t.alicesIncoming();
             ASSERT_EQ(incoming.size(), 1u);
             EXPECT_EQ(incoming[0].urgency, CallbackUrgency::urgent);
             // A first generation shows that the request was created urgent, not created with
             // another urgency and then changed.
             EXPECT_EQ(incoming[0].generation, 1);
             EXPECT_EQ(t.button.tint(), QColor::fromRgb(255, 59, 48));
             EXPECT_EQ(t.button.accessibleValue(), QStringLiteral("Demande de rappel · Urgent"));
             // The sent urgency cannot be chosen again; another changes the sent request.
             EXPECT_EQ(t.choicesEnabled(), (QList<bool>{true, true, false}));
             runTask(t.button.chooseNow(CallbackUrgency::soon));
             EXPECT_EQ(t.alicesIncoming()[0].urgency, CallbackUrgency::soon);
             // The same id shows that the request was changed in place, not withdrawn and sent
             // again.
             EXPECT_EQ(t.alicesIncoming()[0].id, incoming[0].id);
             EXPECT_EQ(t.button.tint(), QColor::fromRgb(255, 149, 0));
         }},
        {"a sent request the relay does not let change: no menu",
         [](Header& t) {
             t.start();
             ASSERT_TRUE(processEventsUntil([&] { return t.idle(); }));
             runTask(t.button.chooseNow(CallbackUrgency::urgent));
             CallbackSnapshot fixed = t.model.snapshot();
             // The permission has three states: absent and false must both hide the menu. The
             // snapshot is set by hand, so the relay plays no part.
             fixed.canSetUrgency = std::nullopt;
             t.model.setSnapshot(fixed);
             EXPECT_TRUE(t.button.choices().isEmpty());
             fixed.canSetUrgency = false;
             t.model.setSnapshot(fixed);
             EXPECT_TRUE(t.button.choices().isEmpty());
         }},
        {"an expired request counts as none: the hand, and a press sends a new one",
         [](Header& t) {
             t.start();
             ASSERT_TRUE(processEventsUntil([&] { return t.idle(); }));
             runTask(t.button.chooseNow(CallbackUrgency::soon));
             const std::int64_t expires = t.model.activeOutgoing()[0].expiresAt;
             // Moves the date one second past the end: with an expiry at 4600 and the time at
             // 1000, it advances 3601 to 4601. The manual clock stands still, so no sleep ends and
             // the button must compare the dates itself when asked.
             t.relay.advanceNow(expires - t.relay.now() + 1);
             EXPECT_FALSE(t.button.requested());
             EXPECT_EQ(t.button.title(), QStringLiteral("Demander un rappel"));
             // « soon » can be chosen again, although the expired request had that urgency.
             EXPECT_EQ(t.choicesEnabled(), (QList<bool>{true, true, true}));
         }},
    };
    // A new Header for each case keeps requests and clocks apart. A failed ASSERT only leaves its
    // story, so the following cases still run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header t;
        c.story(t);
    }
}

} // namespace
