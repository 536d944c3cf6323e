/*
 * Turns the desktop's mouse presses into a pressChanged(true) and pressChanged(false) pair around
 * a left press on a panel or dock. Presses come in through the watch that start installs, and
 * dockPressCounts decides which of them matter. While a press runs, check_ holds its cancellation
 * source and doubles as the pressed state, set in begin and cleared in end. The press watch, the
 * application's event filter and the polling coroutine all report a release through released.
 */
#include "ZelvoChat/Calls/FloatingDockPress.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

bool dockPressCounts(QPointF point, const std::vector<DockScreen>& screens, const std::function<bool()>& onDockWindow)
{
    const auto screen = std::find_if(screens.begin(), screens.end(),
                                     [&](const DockScreen& each) { return each.frame.contains(point); });
    if (screen == screens.end()) return false;
    const QRectF& visible = screen->visible;
    // The strips along the bottom, left and right where a panel keeps its place.
    if (point.y() >= visible.bottom() || point.x() < visible.left() || point.x() >= visible.right()) return true;
    // What is left lies inside the visible frame or above it; the distance to the top edge is not
    // measured. On a 1920 by 1080 frame a press at (900, 1000) is 80 from the bottom, so the dock
    // windows are asked about; one at (900, 800) is 280 away and is refused without asking.
    const QRectF& frame = screen->frame;
    const double fromEdge = std::min({frame.right() - point.x(), point.x() - frame.left(), frame.bottom() - point.y()});
    if (fromEdge >= dockEdgeStrip) return false;
    return onDockWindow && onDockWindow();
}

FloatingDockPress::FloatingDockPress(std::shared_ptr<DesktopWindowList> desktop, Screens screens,
                                     parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), desktop_(std::move(desktop)), screens_(std::move(screens)), clock_(clock)
{}

FloatingDockPress::~FloatingDockPress()
{
    end();
}

void FloatingDockPress::start()
{
    if (!desktop_ || watch_) return;
    watch_ = desktop_->watchPresses([this](bool down, QPointF point) {
        if (down)
            mouseDown(point);
        else
            mouseUp();
    });
}

void FloatingDockPress::stop()
{
    watch_.reset();
    end();
}

bool FloatingDockPress::onDockWindow(QPointF point) const
{
    const std::vector<DesktopWindowList::Entry> windows = desktop_->stacking();
    return std::any_of(windows.begin(), windows.end(), [&](const DesktopWindowList::Entry& window) {
        return window.dock && window.bounds.contains(point);
    });
}

void FloatingDockPress::mouseDown(QPointF point)
{
    if (pressed() || !desktop_) return;
    if (!dockPressCounts(point, screens_ ? screens_() : std::vector<DockScreen>{}, [&] { return onDockWindow(point); }))
        return;
    begin();
}

void FloatingDockPress::mouseUp()
{
    released();
}

void FloatingDockPress::begin()
{
    // Released already by the time the press is read: nothing to step aside for.
    if (!desktop_->leftButtonDown()) return;
    // Set before the signal goes out, so a slot that asks pressed() gets true.
    check_.emplace();
    QCoreApplication::instance()->installEventFilter(this);
    parlume::detach(checking(check_->token()));
    Q_EMIT pressChanged(true);
}

void FloatingDockPress::end()
{
    // The destructor and stop call this whether or not a press runs.
    if (!check_) return;
    check_->cancel();
    check_.reset();
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

void FloatingDockPress::released()
{
    // Each of the three ways a release comes checks that the press still runs: one end, told once.
    if (!pressed()) return;
    // Cleared before the signal, so a slot that asks pressed() gets false.
    end();
    Q_EMIT pressChanged(false);
}

bool FloatingDockPress::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        released();
    // The release is only observed: the base returns false, so the event still reaches its
    // receiver.
    return QObject::eventFilter(watched, event);
}

QCoro::Task<void> FloatingDockPress::checking(parlume::CancellationToken token)
{
    while (co_await clock_.trySleep(releaseCheck, token)) {
        if (!desktop_->leftButtonDown()) {
            released();
            co_return;
        }
    }
}

} // namespace zelvo
