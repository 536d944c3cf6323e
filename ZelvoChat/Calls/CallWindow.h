#pragma once

#include <QUuid>

#include <optional>

namespace zelvo {

class VideoCallModel;

// The owner of the separate call window and of the group-call invitation window: at most one of
// them is open. Until the call views exist it keeps the state the workspace reconciles, so the
// rules that open, close and raise them hold already.
class CallWindow {
public:
    enum class Shown {
        none,
        call,
        groupInvitation,
    };

    virtual ~CallWindow() = default;

    Shown shown() const { return shown_; }
    bool isOpen() const { return shown_ != Shown::none; }
    bool classicVideo() const { return classicVideo_; }
    const std::optional<QUuid>& groupInvitationID() const { return groupInvitationID_; }
    // While a call rings the window stays above the others; after that it is an ordinary window.
    bool aboveOthers() const { return aboveOthers_; }
    int raised() const { return raised_; }

    // Opens the call window (closing the invitation window first); nothing when already open.
    virtual void show(const VideoCallModel& call, bool classicVideo);
    // Returns the window to the normal level once the call no longer rings.
    virtual void lowerAfterRinging(const VideoCallModel& call);
    virtual void showGroupInvitation(const QUuid& ring);
    virtual void close();
    virtual void raise() { ++raised_; }

private:
    Shown shown_ = Shown::none;
    bool classicVideo_ = false;
    bool aboveOthers_ = false;
    std::optional<QUuid> groupInvitationID_;
    int raised_ = 0;
};

} // namespace zelvo
