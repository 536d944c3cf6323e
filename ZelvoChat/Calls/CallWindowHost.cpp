#include "ZelvoChat/Calls/CallWindowHost.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Platform/linux/WindowAttention.h"

#include <QGuiApplication>

#include <tuple>

namespace zelvo {

CallWindowHost::CallWindowHost(VideoCallModel& video, QObject* parent) : QObject(parent), video_(video) {}

void CallWindowHost::show(const VideoCallModel& call, bool classicVideo)
{
    const auto before = std::tuple(shown(), CallWindow::classicVideo(), aboveOthers());
    CallWindow::show(call, classicVideo);
    apply();
    if (before != std::tuple(shown(), CallWindow::classicVideo(), aboveOthers())) Q_EMIT changed();
}

void CallWindowHost::lowerAfterRinging(const VideoCallModel& call)
{
    const bool above = aboveOthers();
    CallWindow::lowerAfterRinging(call);
    if (above == aboveOthers()) return;
    apply();
    Q_EMIT changed();
}

void CallWindowHost::showGroupInvitation(const QUuid& ring)
{
    const std::optional<QUuid> before = groupInvitationID();
    CallWindow::showGroupInvitation(ring);
    apply();
    if (before != groupInvitationID()) Q_EMIT changed();
}

void CallWindowHost::close()
{
    const bool wasOpen = isOpen();
    CallWindow::close();
    fullScreen_ = false;
    apply();
    if (wasOpen) Q_EMIT changed();
}

void CallWindowHost::raise()
{
    CallWindow::raise();
    // A waiting call: the window comes forward, still without taking the keyboard.
    if (window_ && window_->isVisible()) {
        window_->raise();
        requestWindowAttention(window_);
    }
}

void CallWindowHost::attach(QWindow* window)
{
    if (window_ == window) return;
    window_ = window;
    apply();
    Q_EMIT windowChanged();
}

bool CallWindowHost::userClose()
{
    if (showsGroupInvitation()) {
        const std::optional<parlume::GroupRing>& ring = video_.context().groupRing;
        if (ring && groupInvitationID() == ring->id) video_.groups().clearGroupRing();
        close();
        return false;
    }
    if (showsCall() && video_.state().activeCallID) {
        // Leaving, never ending the call for everyone: the window goes once the call has.
        parlume::detach(video_.hangUps().hangUp(true));
        return false;
    }
    close();
    return true;
}

void CallWindowHost::windowStateChanged()
{
    setFullScreen(window_ && isOpen() && (window_->windowStates() & Qt::WindowFullScreen));
}

void CallWindowHost::setFullScreen(bool fullScreen)
{
    if (fullScreen_ == fullScreen) return;
    fullScreen_ = fullScreen;
    Q_EMIT changed();
}

void CallWindowHost::apply()
{
    if (!window_) return;
    window_->setFlag(Qt::WindowStaysOnTopHint, aboveOthers());
    if (!isOpen()) {
        if (window_->windowStates() & Qt::WindowFullScreen) window_->setWindowStates(Qt::WindowNoState);
        const bool hadFocus = window_->isActive();
        window_->hide();
        // The keyboard goes back where it was before the call came, as the user left it.
        if (hadFocus && returnFocus_ && returnFocus_->isVisible()) returnFocus_->requestActivate();
        return;
    }
    if (window_->isVisible()) return;
    // A window that takes no keyboard (a floating video) is no place to give it back to.
    if (QWindow* focused = QGuiApplication::focusWindow();
        focused != window_ && !(focused && focused->flags().testFlag(Qt::WindowDoesNotAcceptFocus)))
        returnFocus_ = focused;
    if (aboveOthers()) {
        // Shown without the user's action: the window manager leaves the focus where it is.
        window_->setProperty("_q_showWithoutActivating", true);
        window_->show();
        window_->setProperty("_q_showWithoutActivating", false);
        window_->raise();
        requestWindowAttention(window_);
    } else {
        // The user's own call: the window comes forward with the keyboard.
        window_->show();
        window_->raise();
        window_->requestActivate();
    }
}

} // namespace zelvo
