#include "ZelvoChat/Calls/WaitingCallChoicesModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/CallJoin.h"

#include <cmath>
#include <numbers>

namespace zelvo {

using Action = VideoCallModel::WaitingAction;
using Source = VideoCallModel::WaitingCall::Source;
using Choice = WaitingCallChoicesModel::Choice;

const QColor WaitingCallChoicesModel::green = QColor::fromRgbF(0.73f, 0.92f, 0.77f);
const QColor WaitingCallChoicesModel::orange = QColor::fromRgbF(0.96f, 0.82f, 0.66f);
const QColor WaitingCallChoicesModel::red = QColor::fromRgbF(0.73f, 0.13f, 0.24f);
const QColor WaitingCallChoicesModel::cyan = QColor::fromRgbF(0.74f, 0.89f, 0.90f);
const QColor WaitingCallChoicesModel::dim = QColor::fromRgbF(1, 1, 1, 0.15f);

namespace {

WaitingCallTile tile(Choice choice, QString caption, QString longTitle, QString symbol, bool dark, QColor fill,
                     bool enabled = true)
{
    return {static_cast<int>(choice),
            std::move(caption),
            std::move(longTitle),
            std::move(symbol),
            dark ? QColor(Qt::black) : QColor(Qt::white),
            std::move(fill),
            enabled};
}

WaitingCallTile backTile()
{
    return tile(Choice::back, QStringLiteral("Retour"), QStringLiteral("Retour"), QStringLiteral("chevron-left"), false,
                WaitingCallChoicesModel::dim);
}

// The step response of a spring of `response` seconds' period damped to `damping` of critical,
// at `t` seconds: 0 at the start, settling on 1.
double springAt(double t)
{
    constexpr double response = 0.42;
    constexpr double damping = 0.76;
    const double natural = 2 * std::numbers::pi / response;
    const double damped = natural * std::sqrt(1 - damping * damping);
    const double decay = std::exp(-damping * natural * t);
    return 1 - decay * (std::cos(damped * t) + damping * natural / damped * std::sin(damped * t));
}

qreal springProgress(qreal progress)
{
    // The curve ends where the spring is within a thousandth of rest: exactly at rest there.
    if (progress >= 1) return 1;
    return springAt(progress * WaitingCallChoicesModel::entranceDuration() / 1000.0);
}

} // namespace

WaitingCallChoicesModel::WaitingCallChoicesModel(VideoCallModel& video, QObject* parent)
    : QObject(parent), video_(video)
{
    connect(&video_, &VideoCallModel::changed, this, &WaitingCallChoicesModel::refresh);
    refresh();
}

void WaitingCallChoicesModel::refresh()
{
    std::optional<VideoCallModel::WaitingCall> next =
        video_.context().room ? video_.context().waitingCall : std::nullopt;
    // A new waiting call always starts on the first page.
    if (!next || !call_ || next->id != call_->id) page_ = Page::actions;
    call_ = std::move(next);
    // Once the caller was proposed there is nothing left to add: the card goes back to its first
    // page, where « Ajouter » is now off.
    const bool proposed = call_ && !addEnabled();
    if (proposed && !proposed_) page_ = Page::actions;
    proposed_ = proposed;
    Q_EMIT changed();
}

void WaitingCallChoicesModel::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    Q_EMIT changed();
}

QEasingCurve WaitingCallChoicesModel::entranceCurve()
{
    QEasingCurve curve;
    curve.setCustomType(&springProgress);
    return curve;
}

QString WaitingCallChoicesModel::subtitle() const
{
    if (!call_) return {};
    switch (page_) {
    case Page::actions:
        return call_->camera ? QStringLiteral("Appel vidéo entrant") : QStringLiteral("Appel audio entrant");
    case Page::add:
        return QStringLiteral("Ajouter à l’appel en cours");
    case Page::cameraForHold:
        return QStringLiteral("Mettre en attente et répondre");
    case Page::cameraForReplace:
        return QStringLiteral("Raccrocher et répondre");
    }
    return {};
}

AvatarPicture WaitingCallChoicesModel::avatar() const
{
    // The call model keeps no picture of the caller: the initials of the call's title.
    if (!call_) return {};
    return AvatarPicture::of(std::nullopt, call_->title);
}

QList<WaitingCallTile> WaitingCallChoicesModel::tiles() const
{
    QList<WaitingCallTile> out;
    if (!call_) return out;
    switch (page_) {
    case Page::actions:
        if (showsAdd())
            out.append(tile(Choice::add, QStringLiteral("Ajouter"), QStringLiteral("Ajouter à l’appel en cours"),
                            QStringLiteral("person-badge-plus"), false, dim, addEnabled()));
        out.append(tile(Choice::hold, QStringLiteral("Attente et répondre"),
                        QStringLiteral("Mettre en attente et répondre"), QStringLiteral("pause-circle"), true, green,
                        holdEnabled()));
        out.append(tile(Choice::replace, QStringLiteral("Quitter et répondre"),
                        QStringLiteral("Raccrocher et répondre"), QStringLiteral("phone-arrow-right"), true, orange));
        out.append(tile(Choice::decline, QStringLiteral("Refuser"), QStringLiteral("Refuser"),
                        QStringLiteral("phone-down-fill"), false, red));
        break;
    case Page::add:
        out.append(backTile());
        if (canInviteDirectly())
            out.append(tile(Choice::inviteDirectly, QStringLiteral("Inviter directement"),
                            QStringLiteral("Inviter directement"), QStringLiteral("person-badge-plus"), true, cyan));
        if (needsHostApproval())
            out.append(tile(Choice::askHost, QStringLiteral("Demander à l’hôte"), QStringLiteral("Demander à l’hôte"),
                            QStringLiteral("paperplane"), false, dim));
        break;
    case Page::cameraForHold:
    case Page::cameraForReplace:
        out.append(backTile());
        out.append(tile(Choice::withCamera, QStringLiteral("Avec caméra"), QStringLiteral("Avec caméra"),
                        QStringLiteral("video-fill"), true, green));
        out.append(tile(Choice::withoutCamera, QStringLiteral("Sans caméra"), QStringLiteral("Sans caméra"),
                        QStringLiteral("video-slash"), false, dim));
        break;
    }
    return out;
}

bool WaitingCallChoicesModel::holdEnabled() const
{
    // One call at a time can wait on hold, whatever kind the current and the waiting call are; a
    // call without the access to join it again could not be resumed.
    return call_ && !video_.context().heldCall && video_.context().room && video_.joins().hasResumeGrant();
}

bool WaitingCallChoicesModel::canInviteDirectly() const
{
    return call_ && video_.context().room && call_->source == Source::direct && video_.context().guestRoster;
}

bool WaitingCallChoicesModel::needsHostApproval() const
{
    return call_ && video_.context().room && call_->source == Source::direct &&
           !video_.context().isCallAdministrator(video_.context().room->localParticipant());
}

void WaitingCallChoicesModel::perform(Action action, bool camera)
{
    if (!call_ || !enabled()) return;
    parlume::detach(video_.waitingCalls().performWaitingAction(action, *call_, camera));
}

void WaitingCallChoicesModel::show(Page page)
{
    page_ = page;
    Q_EMIT changed();
}

void WaitingCallChoicesModel::choose(int choice)
{
    if (!enabled()) return;
    const QList<WaitingCallTile> shown = tiles();
    const auto pressed = std::find_if(shown.begin(), shown.end(), [&](const auto& t) { return t.choice == choice; });
    if (pressed == shown.end() || !pressed->enabled) return;
    const bool camera = call_->camera;
    switch (static_cast<Choice>(choice)) {
    case Choice::add:
        return show(Page::add);
    case Choice::back:
        return show(Page::actions);
    case Choice::hold:
        return camera ? show(Page::cameraForHold) : perform(Action::hold, false);
    case Choice::replace:
        return camera ? show(Page::cameraForReplace) : perform(Action::replace, false);
    case Choice::decline:
        return perform(Action::decline, false);
    case Choice::inviteDirectly:
        return perform(Action::invite, false);
    case Choice::askHost:
        return perform(Action::merge, false);
    case Choice::withCamera:
    case Choice::withoutCamera:
        return perform(page_ == Page::cameraForHold ? Action::hold : Action::replace,
                       choice == int(Choice::withCamera));
    }
}

} // namespace zelvo

#include "moc_WaitingCallChoicesModel.cpp"
