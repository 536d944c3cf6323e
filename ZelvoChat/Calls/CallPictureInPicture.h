#pragma once

// The floating video of a connected call: a small panel above the other windows that grows and
// shrinks, shows a shared screen beside the cameras, docks as a portrait strip at the top right
// for « Meurtrières » and comes back where the user remembered it. This object decides the
// panel's frame and state; the view's window binds to them and reports the user's moves.

#include <QObject>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

#include "ZelvoChat/Calls/CallWindowPlacements.h"
#include "ZelvoChat/Calls/FloatingDockPress.h"
#include "ZelvoChat/Platform/DesktopWindowList.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class CallDesktopScreens;
class FloatingDesktopWindowDrop;

// What the room shows in the floating video now.
struct FloatingVideoContent {
    bool sharing = false;
    bool docked = false;
    bool verticalStack = false;
    bool wideStage = false;
    int tileCount = 0;
    // The shared screen's width over height; 0 without a share.
    double shareAspect = 0;
    bool camerasOnly = true;
    bool operator==(const FloatingVideoContent&) const = default;
};

class CallPictureInPicture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call room's windows")
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
    Q_PROPERTY(QRectF frame READ frame NOTIFY changed)
    // The last frame change runs as an animation. Told apart from `changed`, and before
    // it: the view reads it before it follows the new frame.
    Q_PROPERTY(bool animates READ animates NOTIFY animatesChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool docked READ docked NOTIFY changed)
    Q_PROPERTY(bool sharing READ sharing NOTIFY changed)
    // Expanding does something: not while docked with cameras only.
    Q_PROPERTY(bool canExpand READ canExpand NOTIFY changed)
    // The window may stay above the others and be placed (not under Wayland).
    Q_PROPERTY(bool placesWindow READ placesWindow NOTIFY changed)
    // A press on a panel or a task bar lasts: the expanded video steps below the other windows.
    Q_PROPERTY(bool belowOthers READ belowOthers NOTIFY changed)
    // The short puff around the video as another participant's share starts.
    Q_PROPERTY(bool smokeShown READ smokeShown NOTIFY changed)
    // 176 by 90, or the docked strip's own size where it is smaller.
    Q_PROPERTY(double minimumWidth READ minimumWidth NOTIFY changed)
    Q_PROPERTY(double minimumHeight READ minimumHeight NOTIFY changed)

public:
    // `desktop` the other windows and the presses on them, none where they cannot be seen;
    // `dockScreens` the screens with their panels, the application's by default.
    CallPictureInPicture(CallDesktopScreens& screens, parlume::SettingsStore* settings, QObject* parent = nullptr,
                         std::shared_ptr<DesktopWindowList> desktop = desktopWindowList(),
                         parlume::ContinuousClock* clock = nullptr, FloatingDockPress::Screens dockScreens = {});
    ~CallPictureInPicture() override;

    bool isOpen() const { return open_; }
    QRectF frame() const { return frame_; }
    bool animates() const { return animates_; }
    // The large size: the docked full-height frame while docked.
    bool expanded() const { return docked_ ? portraitExpanded_ : expanded_; }
    bool docked() const { return docked_; }
    bool sharing() const { return sharing_; }
    bool canExpand() const { return open_ && (!docked_ || portraitFull_.has_value()); }
    bool placesWindow() const;
    double minimumWidth() const;
    double minimumHeight() const;
    const FloatingVideoContent& content() const { return content_; }
    std::optional<QString> remoteShare() const { return remoteShare_; }
    // The watch of other applications' windows dropped onto the panel, told where the panel
    // stands while it is open.
    FloatingDesktopWindowDrop* desktopDrop() const { return desktopDrop_; }
    bool belowOthers() const { return dockPress_ && dockPress_->pressed(); }
    bool smokeShown() const { return smoke_.has_value(); }
    static constexpr std::chrono::milliseconds smokeDuration{500};
    // Seconds on the floating video's clock since the puff started; none shown: its whole length.
    double smokeElapsed() const;
    // The watch of presses on panels, made on first use.
    FloatingDockPress& dockPress();

    // Opens the panel or follows what it shows.
    void show(const FloatingVideoContent& content, bool animated);
    // The docked strip for `tiles` cameras beside a share of `shareAspect` (its size is now known).
    void updateDockedFrames(int tiles, double shareAspect, bool camerasOnly, bool animated);
    // « Agrandir ou réduire la vidéo flottante ».
    Q_INVOKABLE void toggleExpanded();
    // The desktop asks for reduced motion: the content changes without its entrance.
    Q_INVOKABLE bool reducesMotion() const;
    // The remote share now shown: a change nudges the panel (unless motion is reduced).
    void announceRemoteShare(const std::optional<QString>& share);
    Q_INVOKABLE void close();
    // The user moved or resized the window.
    Q_INVOKABLE void panelMoved(double x, double y, double width, double height);
    // Stores where the panel stands, and whether it is large, for the next calls.
    void rememberPlacement();

Q_SIGNALS:
    void changed();
    void animatesChanged();
    // A remote share started (`started`) or ended: the view shakes the panel by this offset
    // and back over `milliseconds`.
    void shareNudge(bool started, double dx, double dy, int milliseconds);
    // A press on a panel ended while the video is expanded: it comes to the front again.
    void raiseRequested();

private:
    std::optional<CallScreenInfo> panelScreen() const;
    void setFrame(const QRectF& frame, bool animated);
    void setAnimates(bool animates);
    void applyPortraitFrame(bool animated);
    void open(const FloatingVideoContent& content);
    // Presses on panels are watched exactly while the video is open and expanded.
    void updateDockPressMonitor();
    void dockPressChanged(bool pressed);
    void showShareSmoke();
    QCoro::Task<void> clearShareSmoke(parlume::CancellationToken token);
    void removeShareSmoke();

    CallDesktopScreens& screens_;
    parlume::SettingsStore* settings_;
    FloatingVideoContent content_;
    bool open_ = false;
    QRectF frame_;
    bool animates_ = false;
    bool expanded_ = false;
    bool sharing_ = false;
    bool verticalStack_ = false;
    bool wideStage_ = false;
    bool docked_ = false;
    bool portraitExpanded_ = false;
    std::optional<QRectF> compactFrame_;
    std::optional<QRectF> sharingFrame_;
    std::optional<QRectF> expandedFrame_;
    std::optional<QRectF> portraitDock_;
    std::optional<QRectF> portraitFull_;
    std::optional<QRectF> undockedFrame_;
    std::optional<QString> remoteShare_;
    std::shared_ptr<DesktopWindowList> desktop_;
    parlume::ContinuousClock& clock_;
    FloatingDockPress::Screens dockScreens_;
    FloatingDesktopWindowDrop* desktopDrop_;
    FloatingDockPress* dockPress_ = nullptr;
    // The puff's timer while it shows.
    std::optional<parlume::CancellationSource> smoke_;
    parlume::ContinuousClock::Instant smokeStarted_{};
};

} // namespace zelvo
