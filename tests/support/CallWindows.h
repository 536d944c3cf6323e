#pragma once

// What the call tests' two-profile fixtures share: a profile's window shown on its relay, and a
// wait that moves the profiles' clock, since a call's passes, rings and grace periods run on it.

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSize>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"

namespace parlume::testing {

// Waits for `condition` while `clock` moves 100 ms at each look, for 30 s of the machine's time at
// most.
inline bool untilOnClock(ManualClock& clock, const std::function<bool()>& condition)
{
    using namespace std::chrono_literals;
    return processEventsUntil(
        [&] {
            clock.advance(100ms);
            return condition();
        },
        30s);
}

// Waits for `condition` while `clock` keeps the pace of the machine's time, for `limit` at most:
// for what media through the servers must do on the clock (a voice heard for a while, a call kept
// up), which a clock racing ahead of a loaded machine would see come by fits or time out.
inline bool untilAtRealPace(ManualClock& clock, const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QElapsedTimer real;
    real.start();
    qint64 moved = 0;
    return processEventsUntil(
        [&] {
            const qint64 now = real.elapsed();
            clock.advance(std::chrono::milliseconds(now - moved));
            moved = now;
            return condition();
        },
        limit);
}

// `device`'s application with `account`, its window shown at `size` once its event stream is
// connected; its calls meet in `media` (the in-process room when none) and capture `camera` (the
// machine's cameras when none). `relayNow` is the relay's date, so that send times and expiries
// agree.
inline std::unique_ptr<DesktopProfile> startShownProfile(const TestDevice& device,
                                                         const std::optional<ConversationSettings>& account,
                                                         ManualClock& clock, qint64 relayNow, QSize size,
                                                         zelvo::MediaRoomClient* media = nullptr,
                                                         zelvo::CameraSource* camera = nullptr)
{
    auto profile = std::make_unique<DesktopProfile>(
        device, account, clock, QDateTime::fromSecsSinceEpoch(relayNow, Qt::UTC), std::function<bool()>{}, nullptr,
        media, true, OwnDesktopParts{}, OutsideServices{.camera = camera});
    EXPECT_TRUE(processEventsUntil([&] { return profile->directory().context().relayEvents().connected(); }));
    profile->window().resize(size);
    profile->window().show();
    return profile;
}

// Outside the classic mode the workspace's banner holds the room of a call unseen once it exists,
// the call floating: the user of `profile` takes it into the workspace (« Afficher l’appel »), for
// the rest of the call. True once the workspace shows the room, at once when it shows it already.
inline bool showCallRoom(DesktopProfile& profile, ManualClock& clock)
{
    const QString show = QStringLiteral("Afficher l’appel");
    const auto inView = [&] { return drawnOne(profile.window(), QStringLiteral("callRoomView")) != nullptr; };
    if (!untilOnClock(clock, [&] { return clickable(&profile.window(), show) != nullptr || inView(); })) return false;
    return inView() || click(&profile.window(), show);
}

// The floating video of the call `call` while it shows (the profiles of a program share its windows).
inline QQuickWindow* floatingVideoOf(const QObject* call)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("floatingCallVideo") && window->isVisible() &&
            window->property("call").value<QObject*>() == call)
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

} // namespace parlume::testing
