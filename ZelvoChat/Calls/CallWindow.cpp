#include "ZelvoChat/Calls/CallWindow.h"

#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

namespace {

// A call from someone else that nobody answered yet; the user's own call never comes above the
// others, it is in front already.
bool ringsIn(const VideoCallModel& call)
{
    return call.context().incoming && call.state().activeCallState == QLatin1String("ringing") && !call.state().room;
}

} // namespace

void CallWindow::show(const VideoCallModel& call, bool classicVideo)
{
    if (shown_ != Shown::call) close();
    shown_ = Shown::call;
    classicVideo_ = classicVideo;
    aboveOthers_ = ringsIn(call);
}

void CallWindow::lowerAfterRinging(const VideoCallModel& call)
{
    if (shown_ == Shown::call && !ringsIn(call)) aboveOthers_ = false;
}

void CallWindow::showGroupInvitation(const QUuid& ring)
{
    if (shown_ == Shown::groupInvitation && groupInvitationID_ == ring) return;
    close();
    shown_ = Shown::groupInvitation;
    groupInvitationID_ = ring;
    // It rings until it is answered or ignored: nothing lowers it.
    aboveOthers_ = true;
}

void CallWindow::close()
{
    shown_ = Shown::none;
    classicVideo_ = false;
    aboveOthers_ = false;
    groupInvitationID_.reset();
}

} // namespace zelvo
