#include "ZelvoChat/Workspace/ConversationWindowFocus.h"

#include <QGuiApplication>

namespace zelvo {

void ConversationWindowFocus::setWindow(QWindow* window)
{
    if (window_ == window) return;
    disconnect(activeConnection_);
    disconnect(visibleConnection_);
    disconnect(stateConnection_);
    window_ = window;
    // Hidden (to the tray) or minimised, the window has no focus even where the platform keeps it
    // marked active.
    if (window) {
        activeConnection_ = connect(window, &QWindow::activeChanged, this, [this] { updateFocus(); });
        visibleConnection_ = connect(window, &QWindow::visibleChanged, this, [this] { updateFocus(); });
        stateConnection_ = connect(window, &QWindow::windowStateChanged, this, [this] { updateFocus(); });
    }
    updateFocus();
}

bool ConversationWindowFocus::windowHasFocus() const
{
    return window_ && QGuiApplication::applicationState() == Qt::ApplicationActive && window_->isVisible() &&
           window_->windowState() != Qt::WindowMinimized && window_->isActive();
}

bool ConversationWindowFocus::canPresentBanner() const
{
    return window_ && window_->isVisible() && window_->windowState() != Qt::WindowMinimized;
}

void ConversationWindowFocus::updateFocus()
{
    const bool focused = windowHasFocus();
    if (focused == focused_) return;
    focused_ = focused;
    Q_EMIT isFocusedChanged();
}

void ConversationWindowFocus::activate()
{
    if (!window_) return;
    if (window_->windowState() == Qt::WindowMinimized) window_->showNormal();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void ConversationWindowFocus::raiseWithoutFocus()
{
    if (!window_) return;
    // A window mapped again would take focus from the window manager; this marks it as shown
    // without the user's action, so focus stays where it is.
    window_->setProperty("_q_showWithoutActivating", true);
    if (window_->windowState() == Qt::WindowMinimized) window_->showNormal();
    window_->show();
    window_->setProperty("_q_showWithoutActivating", false);
    window_->raise();
    window_->alert(0);
}

bool ConversationWindowFocus::shakeWindow()
{
    // Moving a native window is left to the in-view shake: a window manager may refuse or animate
    // moves, and the content shake reads the same.
    return false;
}

} // namespace zelvo
