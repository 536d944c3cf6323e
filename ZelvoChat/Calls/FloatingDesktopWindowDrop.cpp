#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"

#include <QCoroFuture>
#include <QLineF>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

namespace {

using Entry = DesktopWindowList::Entry;

double distance(QPointF a, QPointF b)
{
    return QLineF(a, b).length();
}

// Ordinary and big enough to be shared.
bool shareable(const Entry& window)
{
    return window.normal && window.bounds.width() >= FloatingDesktopWindowDrop::minimumWidth &&
           window.bounds.height() >= FloatingDesktopWindowDrop::minimumHeight;
}

bool sameSize(const QRectF& a, const QRectF& b)
{
    return std::abs(a.width() - b.width()) <= FloatingDesktopWindowDrop::sizeSlack &&
           std::abs(a.height() - b.height()) <= FloatingDesktopWindowDrop::sizeSlack;
}

bool sameFrame(const QRectF& a, const QRectF& b)
{
    const double slack = FloatingDesktopWindowDrop::sizeSlack;
    return std::abs(a.x() - b.x()) <= slack && std::abs(a.y() - b.y()) <= slack && sameSize(a, b);
}

std::optional<Entry> shareableWindow(const DesktopWindowList& desktop, std::uint32_t id)
{
    std::optional<Entry> found = desktop.window(id);
    if (!found || found->id != id || !shareable(*found)) return std::nullopt;
    return found;
}

// One attempt at putting a dropped window back: finished with its notice, or another is due.
struct RestoreStep {
    bool finished = true;
    std::optional<QString> notice;
};

RestoreStep restoreStep(DesktopWindowList& desktop, const Entry& window, QPointF corner, bool last)
{
    // The user took the window again: it stays where they put it.
    if (desktop.leftButtonDown()) return {};
    const std::optional<Entry> now = shareableWindow(desktop, window.id);
    if (!now || now->owner != window.owner) return {true, FloatingDesktopWindowDrop::restoreFailedText};
    if (distance(now->bounds.topLeft(), corner) <= FloatingDesktopWindowDrop::sizeSlack) return {};
    // Moved or resized since the drop: left alone.
    if (!sameSize(now->bounds, window.bounds) ||
        distance(now->bounds.topLeft(), window.bounds.topLeft()) > FloatingDesktopWindowDrop::followSlack)
        return {};
    // Two windows of the application in the same frame: which one moves is not sure.
    std::vector<Entry> twins;
    for (const Entry& each : desktop.stacking())
        if (each.owner == window.owner && sameFrame(each.bounds, now->bounds)) twins.push_back(each);
    if (twins.size() == 1 && twins.front().id == window.id) {
        if (desktop.leftButtonDown()) return {};
        if (desktop.move(window.id, corner)) return {};
    }
    if (last) return {true, FloatingDesktopWindowDrop::restoreFailedText};
    return {false, std::nullopt};
}

} // namespace

FloatingDesktopWindowDrop::FloatingDesktopWindowDrop(std::shared_ptr<DesktopWindowList> desktop,
                                                     parlume::ContinuousClock& clock, std::int64_t ownProcess,
                                                     QObject* parent)
    : QObject(parent), desktop_(std::move(desktop)), clock_(clock), ownProcess_(ownProcess)
{}

FloatingDesktopWindowDrop::~FloatingDesktopWindowDrop()
{
    if (polling_) polling_->cancel();
}

void FloatingDesktopWindowDrop::attach(Panel panel)
{
    const bool watched = watches();
    panel_ = std::move(panel);
    watchingMayChange(watched);
}

void FloatingDesktopWindowDrop::detach()
{
    const bool watched = watches();
    endDrag();
    accept_ = {};
    panel_ = {};
    watchingMayChange(watched);
}

void FloatingDesktopWindowDrop::setAccept(Accept accept)
{
    const bool watched = watches();
    accept_ = std::move(accept);
    // Without an action nothing is followed, not even a drag under way.
    if (!accept_) endDrag();
    watchingMayChange(watched);
}

void FloatingDesktopWindowDrop::watchingMayChange(bool watched)
{
    if (watched == watches()) return;
    // The presses of every application are watched only while one can be dropped here.
    if (watches()) {
        pressWatch_ = desktop_->watchPresses([this](bool down, QPointF point) {
            if (down)
                mouseDown(point);
            else
                mouseUp(point);
        });
    } else {
        pressWatch_.reset();
    }
    Q_EMIT watchingChanged();
}

void FloatingDesktopWindowDrop::endDrag()
{
    drag_.reset();
    if (polling_) polling_->cancel();
    polling_.reset();
    setTargeted(false);
}

void FloatingDesktopWindowDrop::setTargeted(bool targeted)
{
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    Q_EMIT targetedChanged();
}

void FloatingDesktopWindowDrop::mouseDown(QPointF point)
{
    endDrag();
    if (!watches()) return;
    const std::optional<QRectF> panel = panel_();
    // A press on the floating video itself is the user's, for the video.
    if (!panel || panel->contains(point)) return;
    for (const Entry& window : desktop_->stacking()) {
        if (!shareable(window) || !window.bounds.contains(point)) continue;
        // The frontmost window under the press decides.
        if (window.owner == ownProcess_) return;
        const double band = std::min(window.bounds.height() / 3, titleBand);
        if (point.y() - window.bounds.top() <= band) {
            drag_ = Drag{window, point};
            polling_.emplace();
            parlume::detach(polling(polling_->token()));
        }
        return;
    }
}

void FloatingDesktopWindowDrop::mouseUp(QPointF point)
{
    release(point);
}

void FloatingDesktopWindowDrop::poll()
{
    if (!drag_) return;
    const QPointF point = desktop_->pointer();
    if (desktop_->leftButtonDown())
        setTargeted(dropTarget(point).has_value());
    else
        release(point); // a release the press watch did not report
}

QCoro::Task<void> FloatingDesktopWindowDrop::polling(parlume::CancellationToken token)
{
    while (co_await clock_.trySleep(pollInterval, token))
        poll();
}

std::optional<Entry> FloatingDesktopWindowDrop::dropTarget(QPointF point) const
{
    if (!drag_ || !panel_) return std::nullopt;
    const std::optional<QRectF> panel = panel_();
    if (!panel || !panel->contains(point)) return std::nullopt;
    const std::optional<Entry> now = shareableWindow(*desktop_, drag_->window.id);
    if (!now || now->owner != drag_->window.owner) return std::nullopt;
    // Moved, not resized, and along with the pointer.
    if (!sameSize(now->bounds, drag_->window.bounds)) return std::nullopt;
    const QPointF moved = now->bounds.topLeft() - drag_->window.bounds.topLeft();
    if (std::hypot(moved.x(), moved.y()) < minimumMove) return std::nullopt;
    if (distance(moved, point - drag_->origin) > followSlack) return std::nullopt;
    return Entry{now->id, drag_->window.owner, now->bounds, true};
}

void FloatingDesktopWindowDrop::release(QPointF point)
{
    if (!drag_) return;
    const QPointF corner = drag_->window.bounds.topLeft();
    const std::optional<Entry> target = dropTarget(point);
    // Whichever of the release and the poll comes first delivers the drop; the other finds none.
    endDrag();
    if (!target || !accept_) return;
    // The restore outlives this watch, and talks to the window server on a connection of its own.
    std::shared_ptr<DesktopWindowList> own = desktop_->ownConnection();
    Restore restoring = [desktop = own ? std::move(own) : desktop_, window = *target, corner, &clock = clock_] {
        return restore(desktop, window, corner, clock);
    };
    accept_(target->id, target->owner, std::move(restoring));
}

QCoro::Task<std::optional<QString>> FloatingDesktopWindowDrop::restore(std::shared_ptr<DesktopWindowList> desktop,
                                                                       Entry window, QPointF corner,
                                                                       parlume::ContinuousClock& clock,
                                                                       parlume::CancellationToken token)
{
    for (int attempt = 1;; ++attempt) {
        if (token.isCancelled()) co_return std::nullopt;
        // The window server's answers are waited for away from the main thread.
        const bool last = attempt >= restoreAttempts;
        const RestoreStep step = co_await QtConcurrent::run(
            [desktop, window, corner, last] { return restoreStep(*desktop, window, corner, last); });
        if (step.finished) co_return step.notice;
        if (!co_await clock.trySleep(restoreInterval, token)) co_return std::nullopt;
    }
}

} // namespace zelvo
