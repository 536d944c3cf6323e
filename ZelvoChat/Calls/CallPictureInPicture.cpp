/*
 * Decides where the floating video stands and how large it is. `show`, `toggleExpanded` and
 * `panelMoved` work out a frame, `setFrame` records it with its animation flag, and `changed` then
 * lets the window follow. The compact, sharing, expanded and undocked frames are kept apart so
 * that the panel can return to the one it left, while the docked strip has two frames of its own.
 * `close` forgets them all; what lasts is the placement `rememberPlacement` stores, which `open`
 * reads back for an undocked panel.
 */
#include "ZelvoChat/Calls/CallPictureInPicture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallFloatingGeometry.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "ZelvoChat/Platform/CallDesktopScreens.h"

namespace zelvo {

using namespace callfloating;

namespace {

std::vector<DockScreen> applicationScreens()
{
    std::vector<DockScreen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    return screens;
}

} // namespace

// `desktopDrop_` is built from the members `desktop_` and `clock_`, the `desktop` parameter being
// moved from by then, so both must stay declared before it.
CallPictureInPicture::CallPictureInPicture(CallDesktopScreens& screens, parlume::SettingsStore* settings,
                                           QObject* parent, std::shared_ptr<DesktopWindowList> desktop,
                                           parlume::ContinuousClock* clock, FloatingDockPress::Screens dockScreens)
    : QObject(parent), screens_(screens), settings_(settings), desktop_(std::move(desktop)),
      clock_(clock ? *clock : parlume::ContinuousClock::system()),
      dockScreens_(dockScreens ? std::move(dockScreens) : FloatingDockPress::Screens(applicationScreens)),
      desktopDrop_(new FloatingDesktopWindowDrop(desktop_, clock_, QCoreApplication::applicationPid(), this))
{}

FloatingDockPress& CallPictureInPicture::dockPress()
{
    if (!dockPress_) {
        dockPress_ = new FloatingDockPress(desktop_, dockScreens_, clock_, this);
        connect(dockPress_, &FloatingDockPress::pressChanged, this, &CallPictureInPicture::dockPressChanged);
    }
    return *dockPress_;
}

void CallPictureInPicture::updateDockPressMonitor()
{
    // `expanded()` answers for the docked or the undocked size, whichever holds now. The other
    // branch tests the pointer because `dockPress()` would make a watch just to stop it.
    if (open_ && expanded())
        dockPress().start();
    else if (dockPress_)
        // Collapsed during a press: back on top at once, with the change the caller announces.
        dockPress_->stop();
}

void CallPictureInPicture::dockPressChanged(bool pressed)
{
    // Announced first, so that `belowOthers` is read again before the window is asked to come
    // forward. A press that ends once the video is closed or collapsed raises nothing.
    Q_EMIT changed();
    if (!pressed && open_ && expanded()) Q_EMIT raiseRequested();
}

CallPictureInPicture::~CallPictureInPicture()
{
    removeShareSmoke();
}

bool CallPictureInPicture::placesWindow() const
{
    return screens_.placesWindows();
}
// A docked strip 120 wide gives 120; one 300 wide still gives 176.
double CallPictureInPicture::minimumWidth() const
{
    // A narrow strip would otherwise be widened past its place at the screen's edge.
    return docked_ && portraitDock_ ? std::min(frame_.width(), minimumPanelWidth) : minimumPanelWidth;
}
double CallPictureInPicture::minimumHeight() const
{
    return docked_ && portraitDock_ ? std::min(frame_.height(), minimumPanelHeight) : minimumPanelHeight;
}

std::optional<CallScreenInfo> CallPictureInPicture::panelScreen() const
{
    return screens_.screenOf(frame_);
}

// Leaves `changed` to the caller, which can finish its other state first and announce everything
// at once.
void CallPictureInPicture::setFrame(const QRectF& frame, bool animated)
{
    frame_ = frame;
    setAnimates(animated && !screens_.reduceMotion());
}

void CallPictureInPicture::setAnimates(bool animates)
{
    if (animates_ == animates) return;
    animates_ = animates;
    Q_EMIT animatesChanged();
}

void CallPictureInPicture::show(const FloatingVideoContent& content, bool animated)
{
    content_ = content;
    // An open panel for which no screen is found is placed afresh, like a closed one.
    const std::optional<CallScreenInfo> screen = open_ ? panelScreen() : std::nullopt;
    if (!open_ || !screen) {
        // Without an active screen `open` returns early, hence the test of `open_` before the drop
        // watch is attached.
        open(content);
        // The drop target is the panel where it stands now, moved or resized since.
        if (open_) desktopDrop_->attach([this] { return open_ ? std::optional<QRectF>(frame_) : std::nullopt; });
        updateDockPressMonitor();
        Q_EMIT changed();
        return;
    }
    const QRectF visible = screen->visible;
    if (content.docked) {
        if (!docked_) {
            // Saved only on the way into the dock: once docked, `frame_` is the strip, and saving
            // it would lose the place to return to.
            undockedFrame_ = frame_;
            docked_ = true;
        }
        updateDockedFrames(content.tileCount, content.shareAspect, content.camerasOnly, animated);
        updateDockPressMonitor();
        Q_EMIT changed();
        return;
    }
    std::optional<QRectF> target;
    if (docked_) {
        docked_ = false;
        portraitExpanded_ = false;
        portraitDock_.reset();
        portraitFull_.reset();
        // Taken out as it is used, so the next docking saves a new one.
        target = std::exchange(undockedFrame_, std::nullopt);
    }
    if (wideStage_ != content.wideStage) {
        // A large frame kept for the other stage shape no longer fits. Only an expanded panel
        // changes size now; a small one gets the new default when it next expands.
        expandedFrame_.reset();
        if (expanded_) target = defaultLargeFrame(visible, verticalStack_, content.wideStage);
        wideStage_ = content.wideStage;
    }
    if ((sharing_ != content.sharing || verticalStack_ != content.verticalStack) && !expanded_) {
        const QRectF current = target.value_or(frame_);
        // `sharing_` still holds the old state here, so a panel that starts sharing saves its
        // frame as the compact one before the sharing one is looked up. Frames of a vertical stack
        // are not saved.
        if (!verticalStack_) (sharing_ ? sharingFrame_ : compactFrame_) = current;
        const std::optional<QRectF>& saved = content.sharing ? sharingFrame_ : compactFrame_;
        const QSizeF size = content.verticalStack ? defaultSmallFrame(visible, content.sharing, true).size()
                            : saved               ? saved->size()
                                                  : defaultSmallFrame(visible, content.sharing, false).size();
        // Keeps the bottom right corner in place: with right 1000 and bottom 700, a new size of
        // 300 by 200 starts at 700, 500, before `keptInside` adjusts it.
        target = keptInside(
            {current.right() - size.width(), current.bottom() - size.height(), size.width(), size.height()}, visible);
    }
    sharing_ = content.sharing;
    verticalStack_ = content.verticalStack;
    if (target && *target != frame_) setFrame(*target, animated);
    updateDockPressMonitor();
    Q_EMIT changed();
}

void CallPictureInPicture::open(const FloatingVideoContent& content)
{
    sharing_ = content.sharing;
    verticalStack_ = content.verticalStack;
    wideStage_ = content.wideStage;
    const std::optional<CallScreenInfo> screen = screens_.activeScreen();
    if (!screen) return;
    std::optional<QRectF> frame;
    if (!content.docked && settings_) {
        const std::vector<CallScreenInfo> connected = screens_.screens();
        if (const std::optional<FloatingVideoArrangement> remembered = FloatingVideoArrangement::load(*settings_)) {
            frame = remembered->video.frameOnScreen(connected);
            const CallScreenInfo* reference = findCallScreen(connected, remembered->video.display);
            // The stored large flag wins; an arrangement without one is judged by its size on that
            // screen.
            if (frame && reference)
                expanded_ = remembered->expanded.value_or(looksExpanded(*frame, reference->visible));
        }
    }
    setFrame(frame.value_or(defaultSmallFrame(screen->visible, content.sharing, content.verticalStack)), false);
    // Must be set before the `show` below, which would otherwise call `open` again without end.
    open_ = true;
    // The docked strip is taken from the panel now standing.
    if (content.docked) show(content, false);
}

void CallPictureInPicture::updateDockedFrames(int tiles, double shareAspect, bool camerasOnly, bool animated)
{
    if (!docked_ || !open_) return;
    const std::optional<CallScreenInfo> screen = panelScreen();
    if (!screen) return;
    const DockedFrames frames = dockedFrames(screen->visible, tiles, shareAspect, camerasOnly);
    portraitDock_ = frames.strip;
    // With cameras only there is no full-height frame, so the expanded state is dropped before
    // `applyPortraitFrame` chooses by it.
    portraitFull_ = camerasOnly ? std::nullopt : frames.full;
    if (!portraitFull_) portraitExpanded_ = false;
    applyPortraitFrame(animated);
}

void CallPictureInPicture::applyPortraitFrame(bool animated)
{
    const std::optional<QRectF>& chosen = portraitExpanded_ ? portraitFull_ : portraitDock_;
    if (chosen) setFrame(*chosen, animated);
}

bool CallPictureInPicture::reducesMotion() const
{
    return screens_.reduceMotion();
}

void CallPictureInPicture::toggleExpanded()
{
    if (!open_) return;
    const std::optional<CallScreenInfo> screen = panelScreen();
    if (!screen) return;
    if (docked_) {
        if (!portraitFull_) return;
        portraitExpanded_ = !portraitExpanded_;
        applyPortraitFrame(true);
        updateDockPressMonitor();
        Q_EMIT changed();
        return;
    }
    const QRectF visible = screen->visible;
    // A reference to the slot of the current sharing state: it is read when shrinking and
    // overwritten when growing.
    std::optional<QRectF>& small = sharing_ ? sharingFrame_ : compactFrame_;
    std::optional<QRectF> target;
    if (expanded_) {
        expandedFrame_ = frame_;
        if (!verticalStack_) target = small;
    } else {
        if (!verticalStack_) small = frame_;
        target = expandedFrame_;
    }
    expanded_ = !expanded_;
    // A remembered frame wholly outside the visible area gives way to the default, picked by the
    // `expanded_` just flipped; one partly outside is moved by `keptInside`.
    if (target && !target->intersects(visible)) target.reset();
    if (!target)
        target = expanded_ ? defaultLargeFrame(visible, verticalStack_, wideStage_)
                           : defaultSmallFrame(visible, sharing_, verticalStack_);
    const QRectF placed = keptInside(*target, visible);
    if (placed != frame_) setFrame(placed, true);
    updateDockPressMonitor();
    Q_EMIT changed();
}

void CallPictureInPicture::announceRemoteShare(const std::optional<QString>& share)
{
    if (share == remoteShare_) return;
    // Recorded even while closed or with reduced motion, so the same share causes no late nudge.
    // Going from one share straight to another counts as a start.
    remoteShare_ = share;
    if (!open_ || screens_.reduceMotion()) return;
    // Up and a little left for a share that starts, a small drop for one that ends.
    if (share) {
        showShareSmoke();
        Q_EMIT shareNudge(true, -5, -17, 380);
    } else {
        Q_EMIT shareNudge(false, 0, 3, 200);
    }
}

void CallPictureInPicture::showShareSmoke()
{
    // A newer share's puff replaces the one still shown: only the newest timer clears it.
    removeShareSmoke();
    smoke_.emplace();
    smokeStarted_ = clock_.now();
    parlume::detach(clearShareSmoke(smoke_->token()));
    Q_EMIT changed();
}

QCoro::Task<void> CallPictureInPicture::clearShareSmoke(parlume::CancellationToken token)
{
    // Cancelled (a newer puff, the video closed or gone): nothing of this object is touched.
    if (!co_await clock_.trySleep(smokeDuration, token)) co_return;
    removeShareSmoke();
    Q_EMIT changed();
}

double CallPictureInPicture::smokeElapsed() const
{
    // With no puff shown this gives 0.5, so a reader sees one that has run its course.
    if (!smoke_) return std::chrono::duration<double>(smokeDuration).count();
    return std::chrono::duration<double>(clock_.now() - smokeStarted_).count();
}

void CallPictureInPicture::removeShareSmoke()
{
    if (!smoke_) return;
    smoke_->cancel();
    smoke_.reset();
}

void CallPictureInPicture::close()
{
    desktopDrop_->detach();
    removeShareSmoke();
    remoteShare_.reset();
    expanded_ = docked_ = portraitExpanded_ = wideStage_ = sharing_ = verticalStack_ = false;
    portraitDock_.reset();
    portraitFull_.reset();
    compactFrame_.reset();
    sharingFrame_.reset();
    expandedFrame_.reset();
    undockedFrame_.reset();
    setAnimates(false);
    // Cleared before the monitor update, which then stops the watch. The old value keeps a
    // repeated `close` from announcing a change here.
    const bool wasOpen = std::exchange(open_, false);
    updateDockPressMonitor();
    if (wasOpen) Q_EMIT changed();
}

void CallPictureInPicture::panelMoved(double x, double y, double width, double height)
{
    const QRectF moved(x, y, width, height);
    // The window's report of a frame set here equals `frame_` and ends here; going on would switch
    // the animation off and announce again.
    if (!open_ || moved == frame_ || moved.isEmpty()) return;
    setFrame(moved, false);
    Q_EMIT changed();
}

void CallPictureInPicture::rememberPlacement()
{
    if (!open_ || !settings_) return;
    const std::optional<CallScreenInfo> screen = panelScreen();
    if (!screen) return;
    const std::optional<FloatingVideoPlacement> placement = FloatingVideoPlacement::of(frame_, *screen);
    if (!placement) return;
    // `expanded_` describes the undocked panel, so a docked one is stored as small.
    FloatingVideoArrangement{*placement, expanded_ && !docked_}.save(*settings_);
}

} // namespace zelvo

#include "moc_CallPictureInPicture.cpp"
