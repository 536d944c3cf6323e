/*
 * Turns the state of a call, read through a set of optional functions, into what the controls over
 * its floating video show, and passes the user's choices back the same way. Hover, width and the
 * open panel are stored here; the call's state is read afresh at each query, so a view learns of a
 * change only when changed() is emitted. forShell() therefore ties the signals of the call's
 * objects to refresh(). A change of the share travels from its controller to this object and on to
 * the sharing panel.
 */
#include "ZelvoChat/Calls/FloatingCallChromeModel.h"

#include "ZelvoChat/Calls/CallOwnMedia.h"

#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CallScreenshots.h"
#include "ZelvoChat/Calls/FloatingCallSharing.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"

namespace zelvo {

// call_ is declared before sharing_ and so is already filled when the panel copies two functions
// from it. Building the panel here also connects it to the controller ahead of the connection
// below, and direct slots run in connection order.
FloatingCallChromeModel::FloatingCallChromeModel(ScreenShareController& share, Call call, QObject* parent)
    : QObject(parent), share_(share), call_(std::move(call)),
      sharing_(new FloatingCallSharing(share_, call_.room, call_.listWindows, *this))
{
    connect(&share_, &ScreenShareController::changed, this, &FloatingCallChromeModel::changed);
    // The sharing panel reads the call and the share through the chrome.
    connect(this, &FloatingCallChromeModel::changed, sharing_, &FloatingCallSharing::changed);
}

// The sharing panel is a QObject child, deleted after this object's own members are gone, so its
// destructor must not use the chrome.
FloatingCallChromeModel::~FloatingCallChromeModel() = default;

// The functions keep references, so the controls, the video model and the screenshots must outlive
// the chrome, which the shell owns as its parent. listWindows stays empty, which selects the share
// controller's own listing.
FloatingCallChromeModel* FloatingCallChromeModel::forShell(VideoCallViewModel& shell, VideoCallModel& video,
                                                           ScreenShareControlsModel& controls,
                                                           ScreenShareController& share, CallScreenshots& screenshots)
{
    CallRoomWindows* windows = shell.room()->windows();
    Call call;
    call.room = [&controls] { return controls.room(); };
    call.cameraOn = [&shell] { return shell.ownMedia()->cameraOn(); };
    call.connecting = [&video] { return video.context().connecting; };
    call.toggleCamera = [&shell] { shell.ownMedia()->toggleCamera(); };
    call.showMicrophoneEffects = [&shell] { shell.microphoneEffects()->openWindow(); };
    call.noiseReduction = [&video] { return int(video.capture().noiseReduction()); };
    call.setNoiseReduction = [&video](int level) {
        video.capture().setNoiseReduction(MicrophoneNoiseReduction(level));
    };
    call.floatedShare = [windows] { return windows->showsShare() ? windows->share().identity : QString(); };
    call.capturing = [&screenshots] { return screenshots.capturingScreen(); };
    call.capture = [&screenshots](const QString& identity) { screenshots.capture(identity); };
    call.docked = [windows] { return windows->floatingVideo()->docked(); };
    auto* chrome = new FloatingCallChromeModel(share, std::move(call), &shell);
    connect(&shell, &VideoCallViewModel::changed, chrome, &FloatingCallChromeModel::refresh);
    connect(&screenshots, &CallScreenshots::changed, chrome, &FloatingCallChromeModel::refresh);
    connect(windows, &CallRoomWindows::floatingChanged, chrome, &FloatingCallChromeModel::refresh);
    CallPictureInPicture* floating = windows->floatingVideo();
    chrome->sharingPanel()->setDesktopDrop(floating->desktopDrop());
    connect(floating, &CallPictureInPicture::changed, chrome, [chrome, floating] {
        // Closing forgot the drop's action: the opening that follows arms it again.
        if (!floating->isOpen())
            chrome->reset();
        else if (!floating->desktopDrop()->accepts())
            chrome->sharingPanel()->armDesktopDrop();
        // Needed even after reset(), which emits nothing when there was nothing to clear, while
        // docked() or the floated share may have changed.
        chrome->refresh();
    });
    return chrome;
}

void FloatingCallChromeModel::setHovered(bool hovered)
{
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    Q_EMIT changed();
}

void FloatingCallChromeModel::setVideoWidth(double width)
{
    if (videoWidth_ == width) return;
    videoWidth_ = width;
    Q_EMIT changed();
}

bool FloatingCallChromeModel::showsBackButton() const
{
    return panel_ == participants || panel_ == camera || panel_ == audio || panel_ == sharing;
}

// An undocked video gets the resize handle even when it floats a share; a docked one gets the
// toggle with a share and nothing without.
int FloatingCallChromeModel::sizeControl() const
{
    const bool docked = call_.docked && call_.docked();
    if (docked && showsScreenshot()) return portraitToggle;
    return docked ? noSizeControl : resizeHandle;
}

bool FloatingCallChromeModel::screenshotEnabled() const
{
    // A missing room function counts as no room, whereas a missing capturing function counts as no
    // capture under way.
    const bool roomExists = call_.room && call_.room() != nullptr;
    return showsScreenshot() && roomExists && !(call_.capturing && call_.capturing());
}

bool FloatingCallChromeModel::showsBanner() const
{
    return share_.state() == ScreenShareController::State::sharing && share_.error().has_value();
}

QString FloatingCallChromeModel::cameraSwitchTitle() const
{
    const bool on = call_.cameraOn && call_.cameraOn();
    return on ? QStringLiteral("Couper ma caméra") : QStringLiteral("Activer ma caméra");
}

QStringList FloatingCallChromeModel::noiseReductionTitles() const
{
    // The size of this list bounds chooseNoiseReduction(): four titles admit levels 0 to 3, which
    // forShell() casts to MicrophoneNoiseReduction. Titles and enumerators must therefore stay in
    // step.
    return {QStringLiteral("Sans"), QStringLiteral("Faible"), QStringLiteral("Normal"), QStringLiteral("Élevé")};
}

void FloatingCallChromeModel::togglePanel(int panel)
{
    // Accepts 0 (more) to 5 (sharing); none, being -1, is refused. With camera (3) open,
    // togglePanel(3) closes it, while togglePanel(4) switches straight to audio.
    if (panel < more || panel > sharing) return;
    panel_ = panel_ == panel ? none : panel;
    Q_EMIT changed();
}

void FloatingCallChromeModel::showPanel(int panel)
{
    if (panel < more || panel > sharing || panel_ == panel) return;
    panel_ = panel;
    Q_EMIT changed();
}

void FloatingCallChromeModel::panelDismissed()
{
    if (panel_ == none) return;
    panel_ = none;
    Q_EMIT changed();
}

void FloatingCallChromeModel::showMicrophoneEffects()
{
    // The popup goes before the window comes, which would otherwise open under it.
    panelDismissed();
    if (call_.showMicrophoneEffects) call_.showMicrophoneEffects();
}

void FloatingCallChromeModel::toggleCamera()
{
    if (!cameraSwitchEnabled()) return;
    panelDismissed();
    if (call_.toggleCamera) call_.toggleCamera();
}

void FloatingCallChromeModel::chooseNoiseReduction(int level)
{
    // Without a getter noiseReduction() is -1, so no valid level is taken for the current one.
    if (level < 0 || level >= noiseReductionTitles().size() || level == noiseReduction()) return;
    if (call_.setNoiseReduction) call_.setNoiseReduction(level);
    Q_EMIT changed();
}

void FloatingCallChromeModel::takeScreenshot()
{
    if (!screenshotEnabled()) return;
    panelDismissed();
    if (call_.capture) call_.capture(floatedShare());
}

void FloatingCallChromeModel::reset()
{
    // Called in a statement of its own: inside the && chain below, a hovered video would
    // short-circuit it and leave the panel's state uncleared.
    const bool sharingWasSet = sharing_->reset();
    const bool fresh = !hovered_ && panel_ == none && !sharingWasSet;
    hovered_ = false;
    panel_ = none;
    if (!fresh) Q_EMIT changed();
}

} // namespace zelvo
