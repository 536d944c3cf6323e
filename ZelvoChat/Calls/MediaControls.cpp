/*
 * Turns the live state of the call into what its two device switches and their help show, and runs
 * the changes they ask for. What a switch shows is worked out afresh on each read from the room's
 * publications and the capture's problem texts. A press either opens the help or goes through
 * `change`, which makes `enabled` refuse further actions until the work ends. An open help runs a
 * permission watch of its own, which must end with the help or with this object. `refresh`, run
 * whenever the call model changes, compares old and new problem texts to close a help no longer
 * needed.
 */
#include "ZelvoChat/Calls/MediaControls.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

#include <algorithm>
#include <functional>

namespace zelvo {

namespace {

QUrl iconNamed(const char* name)
{
    return QUrl(QStringLiteral("qrc:/zelvochat/icons/%1.svg").arg(QLatin1String(name)));
}

// Answers only authorized or denied: with this default reader the help never shows the restriction
// text and always offers a retry.
QCoro::Task<CaptureAuthorization> desktopAuthorization(VideoCallModel& video, bool camera)
{
    // The desktop asks nothing before a microphone opens; a camera's node may refuse this user.
    if (!camera) co_return CaptureAuthorization::authorized;
    auto asking = video.capture().cameraAllowed();
    const bool allowed = co_await std::move(asking);
    co_return allowed ? CaptureAuthorization::authorized : CaptureAuthorization::denied;
}

} // namespace

// Each part follows its own condition. Authorized with sources gives the chooser and the retry;
// denied gives the retry alone; restricted gives the restriction text and neither of them. The
// turn-off button looks only at `enabled`, so it can stand beside any of these.
CallDeviceHelpContent CallDeviceHelpContent::of(bool camera, const QString& issue, CaptureAuthorization permission,
                                                bool enabled, bool hasSources)
{
    CallDeviceHelpContent help;
    help.camera = camera;
    help.heading = camera ? QStringLiteral("Caméra") : QStringLiteral("Micro");
    help.issue = issue;
    if (permission == CaptureAuthorization::restricted) help.restriction = restrictedText;
    help.showsChooser = permission == CaptureAuthorization::authorized && hasSources;
    help.chooserTitle = camera ? QStringLiteral("Choisir une caméra") : QStringLiteral("Choisir un micro");
    // Trying again cannot lift what the system restricts.
    help.showsRetry = permission != CaptureAuthorization::restricted;
    help.showsTurnOff = enabled;
    help.turnOffTitle = camera ? QStringLiteral("Couper la caméra") : QStringLiteral("Couper le micro");
    return help;
}

MediaControls::MediaControls(VideoCallModel& video, MicrophoneEffectsPanelModel& effects,
                             parlume::ContinuousClock& clock, AuthorizationReader read, QObject* parent)
    : QObject(parent), video_(video), effects_(effects), clock_(clock), read_(std::move(read))
{
    // The reader holds a reference to the call model, not a copy, so the model has to outlive this
    // object.
    if (!read_) read_ = std::bind_front(desktopAuthorization, std::ref(video));
    connect(&video_, &VideoCallModel::changed, this, &MediaControls::refresh);
    connect(&effects_, &MicrophoneEffectsPanelModel::changed, this, &MediaControls::changed);
    // Without these first texts, a problem there from the start that went before any refresh would
    // not count as cleared, and its help would stay open.
    microphoneIssue_ = issueOf(Kind::audio);
    cameraIssue_ = issueOf(Kind::video);
}

MediaControls::~MediaControls()
{
    // The running change and the permission watch both wait under tokens from these sources, so
    // they are cancelled while the members still exist.
    lifetime_.cancel();
    if (helpShown_) helpShown_->cancel();
}

// Read from the room instead of remembered: no room, no publication of the kind, or only muted
// ones all count as off.
bool MediaControls::isOn(Kind kind) const
{
    const std::shared_ptr<MediaRoom>& room = video_.context().room;
    if (!room) return false;
    const std::vector<MediaTrackPublication>& publications = room->localParticipant().publications;
    return std::any_of(publications.begin(), publications.end(),
                       [kind](const MediaTrackPublication& p) { return p.kind == kind && !p.muted; });
}

// No problem becomes an empty string, which the callers here take to mean a working device.
QString MediaControls::issueOf(Kind kind) const
{
    const std::optional<QString>& issue =
        kind == Kind::audio ? video_.capture().microphoneIssue() : video_.capture().cameraIssue();
    return issue.value_or(QString());
}

// The title names what a press would do, while the icon and the accessible value tell the present
// state: a camera that is on reads « Couper la caméra » beside « Caméra activée ».
MediaControl MediaControls::controlOf(Kind kind) const
{
    const bool camera = kind == Kind::video;
    MediaControl control;
    control.on = isOn(kind);
    if (camera) {
        control.title = control.on ? QStringLiteral("Couper la caméra") : QStringLiteral("Activer la caméra");
        control.icon = iconNamed(control.on ? "video-fill" : "video-slash");
        control.accessibleValue = control.on ? QStringLiteral("Caméra activée") : QStringLiteral("Caméra coupée");
    } else {
        control.title = control.on ? QStringLiteral("Couper le micro") : QStringLiteral("Activer le micro");
        control.icon = iconNamed(control.on ? "mic-fill" : "mic-slash");
        control.accessibleValue = control.on ? QStringLiteral("Micro activé") : QStringLiteral("Micro coupé");
    }
    control.issue = issueOf(kind);
    control.showsWarning = !control.issue.isEmpty();
    control.toolTip = control.showsWarning ? control.issue : control.title;
    control.accessibleName =
        control.showsWarning ? (camera ? cameraProblemText : microphoneProblemText) : control.title;
    if (!camera && control.on) {
        // The effect is heard whatever the problem; only the dot gives way to the triangle.
        control.accessibleHint = effects_.microphoneHint();
        control.showsEffectBadge = !control.showsWarning && effects_.showsEffectDot();
    }
    return control;
}

bool MediaControls::enabled() const
{
    return !changing_ && !video_.context().connecting;
}

CallDeviceHelpContent MediaControls::help() const
{
    if (!helpFor_) return {};
    const bool camera = *helpFor_ == Kind::video;
    return CallDeviceHelpContent::of(camera, issueOf(*helpFor_), permission_, isOn(*helpFor_),
                                     camera ? camerasListed_ : microphonesListed_);
}

void MediaControls::setCamerasListed(bool listed)
{
    // An unchanged value stops here, so the view's lists may write it again without a round of
    // notifications.
    if (listed == camerasListed_) return;
    camerasListed_ = listed;
    Q_EMIT changed();
}

void MediaControls::setMicrophonesListed(bool listed)
{
    if (listed == microphonesListed_) return;
    microphonesListed_ = listed;
    Q_EMIT changed();
}

bool MediaControls::offersEffects() const
{
    return effects_.offersWindow();
}

void MediaControls::openEffects()
{
    effects_.openWindow();
}

void MediaControls::dismissHelp()
{
    // `closeHelp` signals nothing itself, so each path that uses it emits `changed` afterwards.
    closeHelp();
    Q_EMIT changed();
}

QCoro::Task<void> MediaControls::pressed(Kind kind)
{
    // A press during a change or while connecting is dropped, not kept for later.
    if (!enabled()) co_return;
    if (!issueOf(kind).isEmpty()) {
        openHelp(kind);
        co_return;
    }
    auto switching = change(switchTo(kind, !isOn(kind)));
    co_await std::move(switching);
}

QCoro::Task<void> MediaControls::retried()
{
    if (!helpFor_ || !enabled()) co_return;
    // Copied first because `closeHelp` empties `helpFor_`.
    const Kind kind = *helpFor_;
    closeHelp();
    // `isOn` is false without a room, so the room handed over here exists. A camera goes to the
    // other branch even when it is already on.
    if (kind == Kind::audio && isOn(Kind::audio)) {
        auto restarting = change(video_.capture().monitor().restartMicrophoneCapture(video_.context().room));
        co_await std::move(restarting);
    } else {
        auto switching = change(switchTo(kind, true));
        co_await std::move(switching);
    }
}

QCoro::Task<void> MediaControls::turnedOff()
{
    if (!helpFor_ || !enabled()) co_return;
    const Kind kind = *helpFor_;
    closeHelp();
    auto switching = change(switchTo(kind, false));
    co_await std::move(switching);
}

// Unlike `retried`, this needs no open help and leaves one that shows in place.
QCoro::Task<void> MediaControls::microphoneRestarted()
{
    const std::shared_ptr<MediaRoom> room = video_.context().room;
    if (!room || !enabled()) co_return;
    auto restarting = change(video_.capture().monitor().restartMicrophoneCapture(room));
    co_await std::move(restarting);
}

QCoro::Task<void> MediaControls::switchTo(Kind kind, bool enabled)
{
    return video_.capture().setCapture(kind, enabled);
}

QCoro::Task<void> MediaControls::change(QCoro::Task<void> work)
{
    // Set before the wait below, so `enabled` already refuses a second action while the first is
    // under way.
    changing_ = true;
    Q_EMIT changed();
    // The call's parts never fail to their callers: what went wrong is in their problem texts.
    co_await parlume::guarded(lifetime_.token(), std::move(work));
    changing_ = false;
    refresh();
    Q_EMIT changed();
}

// Closing first ends the watch of an earlier help, so pressing the other switch moves the help
// over instead of leaving two watches writing `permission_`.
void MediaControls::openHelp(Kind kind)
{
    closeHelp();
    helpFor_ = kind;
    // A new source for each opening: cancelling one help's watch leaves the next one's token
    // untouched.
    helpShown_.emplace();
    parlume::detach(
        watchPermission(kind, parlume::CancellationToken::combined(lifetime_.token(), helpShown_->token())));
    Q_EMIT changed();
}

// The permission goes back to undetermined so that the next help does not start with the other
// device's answer, such as a camera's denial shown for the microphone.
void MediaControls::closeHelp()
{
    if (helpShown_) helpShown_->cancel();
    helpShown_.reset();
    helpFor_.reset();
    permission_ = CaptureAuthorization::notDetermined;
}

// The first reading comes at once and the period is waited only between readings, so the help does
// not stay undetermined for two seconds. A false answer from `trySleep` ends the loop.
QCoro::Task<void> MediaControls::watchPermission(Kind kind, parlume::CancellationToken token)
{
    // Granted or taken away in the system while the help shows, the help follows within a period.
    do {
        auto reading = read_(kind == Kind::video);
        const CaptureAuthorization permission = co_await parlume::guarded(token, std::move(reading));
        if (permission != permission_) {
            permission_ = permission;
            Q_EMIT changed();
        }
    } while (co_await clock_.trySleep(permissionPeriod, token));
}

// With the camera's help open, a text going from "busy" to empty closes it, and "busy" to
// "unplugged" keeps it. Empty to empty keeps it too, since nothing was cleared.
void MediaControls::refresh()
{
    const QString microphoneIssue = issueOf(Kind::audio);
    const QString cameraIssue = issueOf(Kind::video);
    // The help of a device whose problem went closes by itself; another problem keeps it open.
    const bool cleared = (helpFor_ == Kind::audio && microphoneIssue.isEmpty() && !microphoneIssue_.isEmpty()) ||
                         (helpFor_ == Kind::video && cameraIssue.isEmpty() && !cameraIssue_.isEmpty());
    // Stored only after the comparison above, which needs the earlier texts.
    microphoneIssue_ = microphoneIssue;
    cameraIssue_ = cameraIssue;
    if (cleared) closeHelp();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_MediaControls.cpp"
