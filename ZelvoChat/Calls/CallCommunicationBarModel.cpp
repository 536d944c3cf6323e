/*
 * Follows the state of the call and decides whether its room stays unseen behind the floating
 * video. State changes, the room's windows and the user's choices update a few flags, from which
 * arm() tells the windows whether the floating video opens with the room. announce() then emits
 * changed when holdsRoom() has flipped. The user's choices last for one call ID and are cleared
 * when it changes.
 */
#include "ZelvoChat/Calls/CallCommunicationBarModel.h"

#include "ZelvoChat/Calls/CallConversationTitle.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

CallCommunicationBarModel::CallCommunicationBarModel(VideoCallModel& video, ConversationDirectory& directory,
                                                     std::function<void()> returnToChat, QObject* parent)
    : QObject(parent), video_(video), directory_(directory), returnToChat_(std::move(returnToChat))
{
    followCallTitle(this, video_, directory_, [this] { Q_EMIT changed(); });
    // Before the room's own follow-up, which reads whether a new room opens the floating video.
    connect(&video_, &VideoCallModel::stateChanged, this, &CallCommunicationBarModel::callChanged);
    // Taken without callChanged(), so a call already running is not treated as a new one at the
    // next state change.
    call_ = video_.state().activeCallID;
}

bool CallCommunicationBarModel::shown() const
{
    const auto& state = video_.state();
    return state.activeCallID.has_value() && !state.offeredOnOtherDevice;
}

QString CallCommunicationBarModel::title() const
{
    return shown() ? callConversationTitle(directory_, video_.state().activeCallConversationID) : QString();
}

void CallCommunicationBarModel::returnToChat()
{
    if (shown() && returnToChat_) returnToChat_();
}

void CallCommunicationBarModel::holdRoom(CallRoomWindows* windows)
{
    if (windows_) disconnect(windows_->floatingVideo(), nullptr, this, nullptr);
    if (windows_) disconnect(windows_, nullptr, this, nullptr);
    // Not owned: the windows must stay alive until others or null are handed in. The old ones are
    // disconnected first, so their signals no longer reach the flags.
    windows_ = windows;
    if (windows_) {
        floatingOpen_ = windows_->floatingVideo()->isOpen();
        connect(windows_->floatingVideo(), &CallPictureInPicture::changed, this,
                &CallCommunicationBarModel::floatingVideoChanged);
        connect(windows_, &CallRoomWindows::floatingVideoDismissed, this, [this] {
            dismissed_ = true;
            arm(false);
        });
    }
    arm(false);
    announce();
}

void CallCommunicationBarModel::setAllowsFloatingVideo(bool allows)
{
    if (allows == allowsFloatingVideo_) return;
    allowsFloatingVideo_ = allows;
    // Out of the classic mode during a call: the call window lets go of the room, which floats.
    arm(allows);
    announce();
}

bool CallCommunicationBarModel::holdsRoom() const
{
    return windows_ && allowsFloatingVideo_ && shown() && video_.state().room.has_value() && !roomShown_;
}

void CallCommunicationBarModel::showRoom()
{
    if (!holdsRoom()) return;
    roomShown_ = true;
    arm(false);
    // The room takes the call back from the floating video.
    windows_->floatingVideo()->close();
    announce();
}

void CallCommunicationBarModel::callChanged()
{
    // The ID also changes to none when a call ends, which clears the choices as well.
    if (video_.state().activeCallID != call_) {
        call_ = video_.state().activeCallID;
        roomShown_ = false;
        dismissed_ = false;
        arm(false);
    }
    announce();
}

void CallCommunicationBarModel::arm(bool openNow)
{
    if (!windows_) return;
    // Either roomShown_ or dismissed_ is enough to keep the video from opening with a room.
    // Opening at once also needs holdsRoom(), so a call without a room yet is left to open when
    // the room comes.
    windows_->setOpensWithRoom(allowsFloatingVideo_ && !roomShown_ && !dismissed_);
    if (openNow && windows_->opensWithRoom() && holdsRoom()) windows_->openWithRoom();
}

void CallCommunicationBarModel::floatingVideoChanged()
{
    const bool open = windows_->floatingVideo()->isOpen();
    // The exchange stores the new value and lets just a real opening or closing through, whatever
    // else the signal was sent for.
    if (open == std::exchange(floatingOpen_, open)) return;
    // The room's « Vidéo flottante »: the call floats again, the room goes unseen.
    if (open && roomShown_ && allowsFloatingVideo_) {
        roomShown_ = false;
        dismissed_ = false;
        arm(false);
        announce();
    }
}

void CallCommunicationBarModel::announce()
{
    const bool held = holdsRoom();
    if (held == std::exchange(held_, held)) return;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallCommunicationBarModel.cpp"
