#include "ZelvoChat/Calls/CallWindow.h"

#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

void CallWindow::show(const VideoCallModel& call, bool classicVideo)
{
    if (shown_ != Shown::call) close();
    shown_ = Shown::call;
    classicVideo_ = classicVideo;
    aboveOthers_ = !call.state().room.has_value();
}

void CallWindow::lowerAfterRinging(const VideoCallModel& call)
{
    if (shown_ == Shown::call && call.state().room) aboveOthers_ = false;
}

void CallWindow::showGroupInvitation(const QUuid& ring)
{
    if (shown_ == Shown::groupInvitation && groupInvitationID_ == ring) return;
    close();
    shown_ = Shown::groupInvitation;
    groupInvitationID_ = ring;
}

void CallWindow::close()
{
    shown_ = Shown::none;
    classicVideo_ = false;
    aboveOthers_ = false;
    groupInvitationID_.reset();
}

} // namespace zelvo
