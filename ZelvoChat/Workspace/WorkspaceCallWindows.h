#pragma once

// The call windows of the workspace root: the call window shown, raised or closed as the call
// model's state changes (classic video or the room, a group ring, a call waiting), the call error
// while no call runs, and a call that ended recorded in its conversation. It works on the root's
// state; made with the root and gone with it.

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Calls/CallWindow.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace zelvo {

class ConversationList;

// The call the inbox shows as running: a started call of this device, with its conversation.
struct WorkspaceCallActivity {
    QUuid session;
    QUuid chat;
    parlume::RelayConfiguration configuration;
    bool operator==(const WorkspaceCallActivity&) const = default;
};

class WorkspaceCallWindows {
public:
    explicit WorkspaceCallWindows(ConversationList& root) : root_(root) {}

    void videoChanged(const VideoCallModel::State& previous);
    std::optional<WorkspaceCallActivity> inboxCallActivity() const;
    // A call that ended (not put on hold, same account) is recorded in its conversation.
    void callActivityMayHaveChanged();
    void applyClassicVideoChoice();
    void updateCallWindow();
    void waitingCallChanged(const std::optional<QUuid>& waiting);
    // The call model's error waits while a call is in progress.
    bool showsCallError() const;
    void dismissCallError();
    // Whether the classic video window is the call's window now.
    bool activeClassicVideo() const;
    CallWindow& callWindow();
    void setCallWindow(std::unique_ptr<CallWindow> window);

private:
    ConversationList& root_;
};

} // namespace zelvo
