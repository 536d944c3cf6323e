#include "ZelvoChat/Calls/WaitingCallChoicesModel.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

using Action = VideoCallModel::WaitingAction;
using Source = VideoCallModel::WaitingCall::Source;

WaitingCallChoicesModel::WaitingCallChoicesModel(VideoCallModel& video, QObject* parent)
    : QObject(parent), video_(video)
{
    connect(&video_, &VideoCallModel::changed, this, &WaitingCallChoicesModel::refresh);
    refresh();
}

void WaitingCallChoicesModel::refresh()
{
    std::optional<VideoCallModel::WaitingCall> next = video_.mediaRoom() ? video_.waitingCall() : std::nullopt;
    // A new waiting call always starts on the first page.
    if (!next || !call_ || next->id != call_->id) page_ = Page::actions;
    call_ = std::move(next);
    // Once the caller was proposed, there is nothing left to add: the card goes back to its first
    // page, where « Ajouter » is now off.
    if (page_ == Page::add && !addEnabled()) page_ = Page::actions;
    Q_EMIT changed();
}

void WaitingCallChoicesModel::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    Q_EMIT changed();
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

bool WaitingCallChoicesModel::holdEnabled() const
{
    // One call at a time can wait on hold, whatever kind the current and the waiting call are.
    return call_ && !video_.heldCall() && video_.mediaRoom();
}

bool WaitingCallChoicesModel::canInviteDirectly() const
{
    return call_ && video_.mediaRoom() && call_->source == Source::direct && video_.guestRoster();
}

bool WaitingCallChoicesModel::needsHostApproval() const
{
    return call_ && video_.mediaRoom() && call_->source == Source::direct &&
           !video_.isCallAdministrator(video_.mediaRoom()->localParticipant());
}

void WaitingCallChoicesModel::perform(Action action, bool camera)
{
    if (!call_ || !enabled()) return;
    parlume::detach(video_.performWaitingAction(action, *call_, camera));
}

void WaitingCallChoicesModel::showAdd()
{
    if (!showsAdd() || !addEnabled()) return;
    page_ = Page::add;
    Q_EMIT changed();
}

void WaitingCallChoicesModel::back()
{
    page_ = Page::actions;
    Q_EMIT changed();
}

void WaitingCallChoicesModel::holdAndAnswer()
{
    if (!holdEnabled() || !call_) return;
    if (call_->camera) {
        page_ = Page::cameraForHold;
        Q_EMIT changed();
        return;
    }
    perform(Action::hold, false);
}

void WaitingCallChoicesModel::replaceAndAnswer()
{
    if (!call_) return;
    if (call_->camera) {
        page_ = Page::cameraForReplace;
        Q_EMIT changed();
        return;
    }
    perform(Action::replace, false);
}

void WaitingCallChoicesModel::decline()
{
    perform(Action::decline, false);
}

void WaitingCallChoicesModel::inviteDirectly()
{
    if (canInviteDirectly()) perform(Action::invite, false);
}

void WaitingCallChoicesModel::askHost()
{
    if (needsHostApproval()) perform(Action::merge, false);
}

void WaitingCallChoicesModel::answerWithCamera(bool camera)
{
    if (page_ == Page::cameraForHold) perform(Action::hold, camera);
    if (page_ == Page::cameraForReplace) perform(Action::replace, camera);
}

} // namespace zelvo

#include "moc_WaitingCallChoicesModel.cpp"
