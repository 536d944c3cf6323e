#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class ScreenLockWatch;

// Whether the user is looking at the workspace window: the transcript marks messages read only
// while the window is focused, the inbox chooses between the in-app notice and a desktop
// notification by it. A locked screen covers the window: without that, messages arriving behind
// the lock would be marked read unseen. An open popup or dialog of the window counts as a sheet
// attached to it. The window is held weakly: none before it is known or after it closed.
class ConversationWindowFocus : public QObject {
    Q_OBJECT
    // The window is active with no sheet open over it, and it has focus.
    Q_PROPERTY(bool isFocused READ isFocused NOTIFY isFocusedChanged)
    // Shown, not minimised, exposed, and the screen not locked.
    Q_PROPERTY(bool isVisibleOnScreen READ isVisibleOnScreen NOTIFY isVisibleOnScreenChanged)
    // The window has focus, a sheet open or not.
    Q_PROPERTY(bool canPresentBanner READ canPresentBanner NOTIFY canPresentBannerChanged)

public:
    explicit ConversationWindowFocus(QObject* parent = nullptr);
    ~ConversationWindowFocus() override;

    QWindow* window() const { return window_; }
    void setWindow(QWindow* window);
    // Follows the screensaver of this session bus; the screen reads as unlocked until then.
    void followScreenLock(QDBusConnection bus);
    // The clock the shake sleeps on; the machine's when none is set.
    void setClock(parlume::ContinuousClock* clock) { clock_ = clock; }
    // Whether the application is the active one; the GUI application's state when empty.
    void setApplicationActive(std::function<bool()> active);

    bool isFocused() const { return focused_; }
    bool isVisibleOnScreen() const { return visibleOnScreen_; }
    bool canPresentBanner() const { return canPresentBanner_; }
    // The application is active, the window is visible on screen and it is the active window.
    bool windowHasFocus() const;
    bool screenLocked() const;
    // A popup or dialog of the window is open.
    bool hasOpenSheet() const;
    // Reads the window's state again and publishes what changed.
    void refresh();

    // The user's own action (a notification, the in-app notice): the window comes forward with
    // keyboard focus, restored when minimised, with the action's activation token when the
    // desktop gave one.
    void activate(const QByteArray& activationToken = {});
    // Something from outside (a peer's wizz, a waiting call): the window is shown and raised and
    // asks for attention, but never takes keyboard focus from another application.
    void raiseWithoutFocus();
    // Shakes the window itself (about 258 ms, six small moves) when it can move: shown, in its
    // normal state, narrower than its screen, and on a desktop where a client may move its window
    // (not Wayland). False otherwise, and the caller shakes the content instead. True without a
    // second shake while one runs.
    bool shakeWindow();
    bool isShaking() const { return shaking_; }

Q_SIGNALS:
    void isFocusedChanged();
    void isVisibleOnScreenChanged();
    void canPresentBannerChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct ShakeSteps;
    void watchSheets();
    bool visibleNow() const;

    QPointer<QWindow> window_;
    std::vector<QMetaObject::Connection> windowConnections_;
    std::vector<QMetaObject::Connection> sheetConnections_;
    ScreenLockWatch* screenLock_ = nullptr;
    parlume::ContinuousClock* clock_ = nullptr;
    std::function<bool()> applicationActive_;
    bool focused_ = false;
    bool visibleOnScreen_ = false;
    bool canPresentBanner_ = false;
    bool shaking_ = false;
    // Cancelled first when the tracker goes: a running shake stops at its next step.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
