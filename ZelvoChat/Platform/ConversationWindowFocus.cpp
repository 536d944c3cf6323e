/*
 * Works out from the window, the application's state, the screen lock and the open popups whether
 * the user sees and uses one window, and publishes the answer as three flags. Signals and expose
 * events lead to refresh, which reads everything anew and emits just what changed, so no handler
 * needs to know what happened before. The window's connections and those of its popups are kept in
 * two lists, because popups come and go while the window stays. The shake runs as a coroutine
 * beside this and shares shaking_ with shakeWindow.
 */
#include "ZelvoChat/Platform/ConversationWindowFocus.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <array>
#include <chrono>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/linux/ScreenLockWatch.h"
#include "ZelvoChat/Platform/linux/WindowAttention.h"

namespace zelvo {

namespace {

// The item that holds a Quick Controls window's open popups and dialogs, made with the first one;
// none before that or for another kind of window.
QQuickItem* overlayOf(QWindow* window)
{
    // A null window gives null here too, as qobject_cast passes null through, so callers need not
    // check first.
    const auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick || !quick->contentItem()) return nullptr;
    const auto items = quick->contentItem()->childItems();
    const auto overlay = std::find_if(items.begin(), items.end(),
                                      [](const QQuickItem* item) { return item->inherits("QQuickOverlay"); });
    return overlay == items.end() ? nullptr : *overlay;
}

} // namespace

// The shake's moves from the starting left edge, in points, one every 43 ms.
struct ShakeSteps {
    // The tracker and the window are held weakly because either may go during a sleep. The clock
    // is a plain reference and must outlive the run.
    static QCoro::Task<void> run(QPointer<ConversationWindowFocus> focus, QPointer<QWindow> window, QRect start,
                                 int lower, int upper, parlume::ContinuousClock& clock,
                                 parlume::CancellationToken token)
    {
        static constexpr std::array offsets{-8, 8, -6, 5, -3, 0};
        QPoint expected = start.topLeft();
        for (const int offset : offsets) {
            // The user moving or resizing the window, or hiding it, ends the shake where it is.
            if (token.isCancelled() || !window || !window->isVisible() || window->windowState() != Qt::WindowNoState ||
                window->position() != expected || window->size() != start.size())
                break;
            // From a left edge of 100 with room on both sides, the window goes to 92, 108, 94,
            // 105, 97 and back to 100.
            window->setPosition(std::clamp(start.x() + offset, lower, upper), start.y());
            // Read back, not computed: a clamped move would otherwise look like the user's at the
            // next step and end the shake.
            expected = window->position();
            co_await clock.trySleep(std::chrono::milliseconds(43), token);
        }
        if (focus) focus->shaking_ = false;
    }
};

ConversationWindowFocus::ConversationWindowFocus(QObject* parent) : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ConversationWindowFocus::refresh);
}

ConversationWindowFocus::~ConversationWindowFocus()
{
    lifetime_.cancel();
}

void ConversationWindowFocus::setWindow(QWindow* window)
{
    // Setting the same window again must not connect its signals a second time.
    if (window_ == window) return;
    for (const auto& connection : windowConnections_)
        disconnect(connection);
    windowConnections_.clear();
    window_ = window;
    if (window) {
        const auto refresh = [this] { this->refresh(); };
        // When destroyed is emitted the weak pointer already reads null, so that refresh turns all
        // three flags false.
        windowConnections_ = {
            connect(window, &QWindow::activeChanged, this, refresh),
            connect(window, &QWindow::visibleChanged, this, refresh),
            connect(window, &QWindow::windowStateChanged, this, refresh),
            connect(window, &QObject::destroyed, this, refresh),
        };
        // The overlay comes with the first popup.
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->contentItem())
            windowConnections_.push_back(connect(quick->contentItem(), &QQuickItem::childrenChanged, this,
                                                 &ConversationWindowFocus::watchSheets));
        // Exposure has no signal of its own: it comes with the window's expose events.
        window->installEventFilter(this);
    }
    watchSheets();
    refresh();
}

void ConversationWindowFocus::followScreenLock(QDBusConnection bus)
{
    delete screenLock_;
    screenLock_ = new ScreenLockWatch(std::move(bus), this);
    connect(screenLock_, &ScreenLockWatch::lockedChanged, this, &ConversationWindowFocus::refresh);
    refresh();
}

void ConversationWindowFocus::setApplicationActive(std::function<bool()> active)
{
    // A change in the function's answer has no signal of its own; it is asked again at each
    // refresh.
    applicationActive_ = std::move(active);
    refresh();
}

void ConversationWindowFocus::watchSheets()
{
    // Runs again whenever the overlay or its children change, so the old connections go first;
    // otherwise each pass would add another refresh per popup.
    for (const auto& connection : sheetConnections_)
        disconnect(connection);
    sheetConnections_.clear();
    if (QQuickItem* overlay = overlayOf(window_)) {
        sheetConnections_.push_back(
            connect(overlay, &QQuickItem::childrenChanged, this, &ConversationWindowFocus::watchSheets));
        for (QQuickItem* item : overlay->childItems())
            sheetConnections_.push_back(connect(item, &QQuickItem::visibleChanged, this, [this] { refresh(); }));
    }
    refresh();
}

bool ConversationWindowFocus::screenLocked() const
{
    return screenLock_ && screenLock_->locked();
}

bool ConversationWindowFocus::hasOpenSheet() const
{
    const QQuickItem* overlay = overlayOf(window_);
    if (!overlay) return false;
    // A modal popup or dialog is the sheet; tooltips, menus and popovers are not.
    const auto items = overlay->childItems();
    // parent() is the QObject parent, the popup that carries the modal property; the item's visual
    // parent is the overlay. The visibility test leaves out popups that are closed but still
    // exist.
    return std::any_of(items.begin(), items.end(), [](const QQuickItem* item) {
        return item->isVisible() && item->parent() && item->parent()->property("modal").toBool();
    });
}

bool ConversationWindowFocus::windowHasFocus() const
{
    const bool active =
        applicationActive_ ? applicationActive_() : QGuiApplication::applicationState() == Qt::ApplicationActive;
    // visibleNow comes before isActive because it also proves that window_ is not null.
    return active && visibleNow() && window_->isActive();
}

bool ConversationWindowFocus::visibleNow() const
{
    return window_ && window_->isVisible() && window_->windowState() != Qt::WindowMinimized && window_->isExposed() &&
           !screenLocked();
}

void ConversationWindowFocus::refresh()
{
    // Each flag is stored before its signal, so a handler that reads it gets the new value.
    // Opening a modal dialog over the focused window turns isFocused false, while canPresentBanner
    // stays true because it leaves sheets out.
    const bool visible = visibleNow();
    if (visible != visibleOnScreen_) {
        visibleOnScreen_ = visible;
        Q_EMIT isVisibleOnScreenChanged();
    }
    const bool hasFocus = windowHasFocus();
    const bool focused = hasFocus && !hasOpenSheet();
    if (focused != focused_) {
        focused_ = focused;
        Q_EMIT isFocusedChanged();
    }
    if (hasFocus != canPresentBanner_) {
        canPresentBanner_ = hasFocus;
        Q_EMIT canPresentBannerChanged();
    }
}

bool ConversationWindowFocus::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the window handles the event; queued, the refresh comes after that
    // handling. The comparison ignores a window set earlier, which still has this filter.
    if (watched == window_ && event->type() == QEvent::Expose)
        QMetaObject::invokeMethod(this, &ConversationWindowFocus::refresh, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void ConversationWindowFocus::activate(const QByteArray& activationToken)
{
    bringWindowForward(window_, activationToken);
}

void ConversationWindowFocus::raiseWithoutFocus()
{
    if (!window_) return;
    // A window mapped again would take focus from the window manager; this marks it as shown
    // without the user's action, so focus stays where it is.
    window_->setProperty("_q_showWithoutActivating", true);
    if (window_->windowState() == Qt::WindowMinimized) window_->showNormal();
    window_->show();
    // Cleared again at once, so that a later show, such as one from the user's own action, may
    // take focus.
    window_->setProperty("_q_showWithoutActivating", false);
    window_->raise();
    // Zero keeps the alert until the window becomes active.
    window_->alert(0);
}

bool ConversationWindowFocus::shakeWindow()
{
    // A Wayland client cannot place its own window.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
    if (!window_ || !window_->isVisible() || window_->windowState() != Qt::WindowNoState) return false;
    const QScreen* screen = window_->screen();
    if (!screen) return false;
    const QRect area = screen->availableGeometry();
    const QRect frame = window_->geometry();
    if (frame.width() >= area.width()) return false;
    // Tested after the conditions above: if the window can no longer move, the answer is false
    // even while a shake is ending.
    if (shaking_) return true;
    // The limits keep the shake within the screen's available area. With an area from 0 to 1919
    // and a window 800 wide at 500, they are 0 and 1120; right() is the last pixel, hence the + 1.
    // A window already past an edge widens the range to its own position, so the last step can
    // still put it back.
    const int lower = std::min(area.left(), frame.left());
    const int upper = std::max(area.right() + 1 - frame.width(), frame.left());
    // Set before the run starts, since the run clears it at its end and may get there before
    // returning.
    shaking_ = true;
    parlume::ContinuousClock& clock = clock_ ? *clock_ : parlume::ContinuousClock::system();
    // Eager: the first move happens now, the rest on the clock.
    ShakeSteps::run(this, window_, frame, lower, upper, clock, lifetime_.token());
    return true;
}

} // namespace zelvo

#include "moc_ConversationWindowFocus.cpp"
