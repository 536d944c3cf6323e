#pragma once

// The call benchmarks whose room changes: Alice's and Bob's applications in this process, each
// composed as the entry point does (DesktopServices, the application object, its QML window drawn
// offscreen), on the loopback relay, their calls in the in-process media room (no media). Alice
// calls Bob, who answers without the camera; Alice's window shows the call's room. A visitor is a
// bare connection to the same room under an identity of its own, with a camera or without, which
// Alice's room and window show arriving and leaving. Alice's camera is the test pattern.

#include "ShownConversation.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/QuickItems.h"
#include "support/RelaySeeding.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace parlume::bench {

class CallRoomVisitors {
public:
    CallRoomVisitors()
    {
        testing::enrolAsFriends(relay_, relay_.address(), a_, b_);
        alices_ = bench::showingConversation(relay_, clock_, a_, b_, {}, &aliceCamera_);
        bobs_ = bench::showingConversation(relay_, clock_, b_, a_);
    }
    ~CallRoomVisitors()
    {
        visitors_.clear();
        alices_.reset();
        bobs_.reset();
    }

    // Alice calls Bob, who answers without the camera; true once both are in the room.
    bool call()
    {
        if (!alices_ || !bobs_) return false;
        zelvo::VideoCallModel& alicesCall = alices_->root().context().video;
        zelvo::VideoCallModel& bobsCall = bobs_->root().context().video;
        return until([&] { return clickOn(*alices_, QStringLiteral("Appel audio")); }) &&
               until([&] { return bobsCall.sounds().ringing(); }) &&
               until([&] { return clickOn(*bobs_, QStringLiteral("Répondre sans caméra")); }) &&
               until([&] { return bobsCall.context().room && alicesCall.context().room && others() == 1; });
    }
    // A visitor comes into Alice's room, with a camera or without; true once her room has them.
    bool arrive(int number, bool camera = false)
    {
        const std::shared_ptr<zelvo::MediaRoom>& room = alices_->root().context().video.context().room;
        if (!room) return false;
        zelvo::MediaRoomClient::Connection connection;
        for (const auto& asked : testing::InProcessMediaRoomClient::shared().connections()) {
            if (asked.identity == room->localParticipant().identity) connection = asked;
        }
        connection.identity = QStringLiteral("visitor-%1").arg(number);
        connection.camera = camera;
        visitors_.push_back(testing::runTask(testing::InProcessMediaRoomClient::shared().connect(connection, {})));
        return until([&] { return others() == visitors_.size() + 1; });
    }
    // The visitor who came last leaves; true once Alice's room no longer has them.
    bool leave()
    {
        if (visitors_.empty()) return false;
        testing::runTask(visitors_.back()->leave());
        visitors_.pop_back();
        return until([&] { return others() == visitors_.size() + 1; });
    }
    // The clock moves `span` in steps of a second, the event loop running at each.
    void pass(std::chrono::seconds span)
    {
        for (auto moved = std::chrono::seconds(0); moved < span; moved += std::chrono::seconds(1)) {
            clock_.advance(std::chrono::seconds(1));
            testing::drainEvents(2);
            settle();
        }
    }
    void idleRound()
    {
        clock_.advance(std::chrono::milliseconds(100));
        testing::drainEvents(5);
        settle();
    }
    bool stillInCall()
    {
        return alices_->root().context().video.context().room && bobs_->root().context().video.context().room;
    }
    testing::DesktopProfile& alices() { return *alices_; }
    bool until(const std::function<bool()>& condition)
    {
        const bool reached = testing::processEventsUntil(
            [&] {
                clock_.advance(std::chrono::milliseconds(100));
                return condition();
            },
            std::chrono::seconds(30));
        settle();
        return reached;
    }
    // What the application's event loop does each time it comes back to its top, which these
    // loops of their own never reach: the objects let go meanwhile (a view's delegates of the
    // participants before) are deleted.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private:
    std::size_t others()
    {
        const std::shared_ptr<zelvo::MediaRoom>& room = alices_->root().context().video.context().room;
        return room ? room->remoteParticipants().size() : 0;
    }
    static bool clickOn(testing::DesktopProfile& profile, const QString& text)
    {
        QQuickItem* found = testing::clickable(&profile.window(), text);
        return found && found->isEnabled() && QMetaObject::invokeMethod(found, "clicked");
    }

    zelvo::PatternCameraSource aliceCamera_;
    testing::SetRelayClock relayClock_;
    testing::Relay relay_{testing::Relay::Options{.clock = relayClock_.reader()}};
    const testing::TestDevice a_ = testing::alice();
    const testing::TestDevice b_ = testing::bob();
    ManualClock clock_;
    std::unique_ptr<testing::DesktopProfile> alices_;
    std::unique_ptr<testing::DesktopProfile> bobs_;
    std::vector<std::shared_ptr<zelvo::MediaRoom>> visitors_;
};

} // namespace parlume::bench
