#include "ZelvoChat/Calls/FloatingCallChromeModel.h"

#include "ZelvoChat/Calls/CallOwnMedia.h"

#include <QPointer>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/FloatingWindowShareDrag.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CallScreenshots.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"

namespace zelvo {

FloatingCallChromeModel::FloatingCallChromeModel(ScreenShareController& share, Call call, QObject* parent)
    : QObject(parent), share_(share), call_(std::move(call))
{
    connect(&share_, &ScreenShareController::changed, this, [this] {
        if (armedFor_ != share_.state()) armDesktopDrop();
        Q_EMIT changed();
    });
}

FloatingCallChromeModel::~FloatingCallChromeModel()
{
    if (listing_) listing_->cancel();
}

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
    chrome->setDesktopDrop(floating->desktopDrop());
    connect(floating, &CallPictureInPicture::changed, chrome, [chrome, floating] {
        // Closing forgot the drop's action: the opening that follows arms it again.
        if (!floating->isOpen())
            chrome->reset();
        else if (!floating->desktopDrop()->accepts())
            chrome->armDesktopDrop();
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

int FloatingCallChromeModel::sizeControl() const
{
    const bool docked = call_.docked && call_.docked();
    if (docked && showsScreenshot()) return portraitToggle;
    return docked ? noSizeControl : resizeHandle;
}

bool FloatingCallChromeModel::screenshotEnabled() const
{
    const bool roomExists = call_.room && call_.room() != nullptr;
    return showsScreenshot() && roomExists && !(call_.capturing && call_.capturing());
}

bool FloatingCallChromeModel::showsBanner() const
{
    return share_.state() == ScreenShareController::State::sharing && share_.error().has_value();
}

bool FloatingCallChromeModel::canShareAudio() const
{
    const std::shared_ptr<ScreenShareRoom> room = call_.room ? call_.room() : nullptr;
    return room && room->mayPublishData();
}

void FloatingCallChromeModel::setWithAudio(bool withAudio)
{
    if (withAudio_ == withAudio || (withAudio && !canShareAudio())) return;
    withAudio_ = withAudio;
    armDesktopDrop();
    Q_EMIT changed();
}

void FloatingCallChromeModel::setDesktopDrop(FloatingDesktopWindowDrop* drop)
{
    if (desktopDrop_) disconnect(desktopDrop_, nullptr, this, nullptr);
    desktopDrop_ = drop;
    if (!drop) return;
    connect(drop, &FloatingDesktopWindowDrop::targetedChanged, this,
            [this] { setDesktopDropTargeted(desktopDrop_->targeted()); });
    armDesktopDrop();
}

void FloatingCallChromeModel::armDesktopDrop()
{
    armedFor_ = share_.state();
    if (!desktopDrop_) return;
    if (share_.state() != ScreenShareController::State::idle) {
        // No desktop window is taken while a share chooses, starts, runs or stops.
        desktopDrop_->setAccept({});
        desktopDrop_->endDrag();
        return;
    }
    // The sound choice of this moment (a change arms the drop again), the call's room as it is at
    // the drop: one that connected since the arming is the one to share into.
    desktopDrop_->setAccept([share = QPointer<ScreenShareController>(&share_), room = call_.room, audio = withAudio_](
                                std::uint32_t window, std::int64_t owner, FloatingDesktopWindowDrop::Restore restore) {
        if (!share) return false;
        return share->share(window, owner, room ? room() : nullptr, audio, std::move(restore));
    });
}

QList<FloatingWindowRow> FloatingCallChromeModel::windows() const
{
    QList<FloatingWindowRow> rows;
    if (!windows_) return rows;
    for (const auto& choice : *windows_)
        rows.append({choice.id.toString(QUuid::WithoutBraces), choice.title, choice.application,
                     QString::fromUtf8(parlume::FloatingWindowShareDrag{choice.id}.encoded())});
    return rows;
}

void FloatingCallChromeModel::setWindowDropTargeted(bool targeted)
{
    if (windowDropTargeted_ == targeted) return;
    windowDropTargeted_ = targeted;
    Q_EMIT changed();
}

void FloatingCallChromeModel::setDesktopDropTargeted(bool targeted)
{
    if (desktopDropTargeted_ == targeted) return;
    desktopDropTargeted_ = targeted;
    Q_EMIT changed();
}

QString FloatingCallChromeModel::cameraSwitchTitle() const
{
    const bool on = call_.cameraOn && call_.cameraOn();
    return on ? QStringLiteral("Couper ma caméra") : QStringLiteral("Activer ma caméra");
}

QStringList FloatingCallChromeModel::noiseReductionTitles() const
{
    return {QStringLiteral("Sans"), QStringLiteral("Faible"), QStringLiteral("Normal"), QStringLiteral("Élevé")};
}

QString FloatingCallChromeModel::windowMimeType() const
{
    return parlume::FloatingWindowShareDrag::mimeType;
}

void FloatingCallChromeModel::togglePanel(int panel)
{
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

void FloatingCallChromeModel::chooseSource(int kind)
{
    if (kind < 0 || kind > 2 || !showsShareSources()) return;
    panelDismissed();
    const auto source = kind == 0   ? ScreenShareSource::window
                        : kind == 1 ? ScreenShareSource::application
                                    : ScreenShareSource::display;
    share_.choose(source, call_.room ? call_.room() : nullptr, withAudio_);
}

void FloatingCallChromeModel::listWindows()
{
    if (!offersWindowList()) return;
    if (listing_) listing_->cancel();
    listing_.emplace();
    windows_.reset();
    windowsError_.reset();
    Q_EMIT changed();
    parlume::detach(runListing(listing_->token()));
}

QCoro::Task<void> FloatingCallChromeModel::runListing(parlume::CancellationToken token)
{
    try {
        auto listed =
            co_await parlume::guarded(token, call_.listWindows ? call_.listWindows() : share_.windowChoices());
        windows_ = std::move(listed);
    } catch (const parlume::CancelledError&) {
        // A newer listing replaced this one, or the chrome went: its outcome is nobody's.
        co_return;
    } catch (...) {
        windowsError_ = listingFailedText;
    }
    Q_EMIT changed();
}

bool FloatingCallChromeModel::dropWindow(const QString& payload, bool fromHere)
{
    // Another program may drop anything under our type: only a row of this list counts.
    if (!fromHere || !windows_) return false;
    const auto drag = parlume::FloatingWindowShareDrag::fromData(payload.toUtf8());
    if (!drag) return false;
    const bool listed =
        std::any_of(windows_->begin(), windows_->end(), [&](const auto& choice) { return choice.id == drag->id; });
    if (!listed || !share_.share(drag->id, call_.room ? call_.room() : nullptr, withAudio_)) return false;
    panel_ = none;
    windows_.reset();
    windowDropTargeted_ = false;
    Q_EMIT changed();
    return true;
}

void FloatingCallChromeModel::reset()
{
    if (listing_) listing_->cancel();
    listing_.reset();
    const bool fresh = !hovered_ && panel_ == none && !withAudio_ && !windowDropTargeted_ && !desktopDropTargeted_ &&
                       !windows_ && !windowsError_;
    hovered_ = false;
    panel_ = none;
    withAudio_ = false;
    windowDropTargeted_ = false;
    desktopDropTargeted_ = false;
    windows_.reset();
    windowsError_.reset();
    if (!fresh) Q_EMIT changed();
}

ShareSourceTitles FloatingCallChromeModel::sourceTitles() const
{
    return {ScreenShareControlsModel::windowText, ScreenShareControlsModel::applicationText,
            ScreenShareControlsModel::displayText, ScreenShareControlsModel::audioText};
}

} // namespace zelvo
