#pragma once

// The header of the group screen: the group's picture, the call buttons with the line under the
// title, and the security band and menu entry the other members' keys give. A part of the screen,
// which forwards its properties here: the header keeps nothing of its own and reads the screen's
// thread and group afresh each time it is asked, so it never lags behind a page.

#include "ZelvoChat/Calls/ConversationCallButtons.h"
#include "ZelvoChat/GroupScreen/GroupComposerState.h"
#include "ZelvoChat/GroupScreen/GroupThreadState.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/ConversationSecurity.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

namespace zelvo {

class ConversationDirectory;
class VideoCallModel;
struct GroupAvatarPicture;

class GroupConversationHeader {
public:
    // What the header reads of its screen.
    struct Screen {
        ConversationDirectory* directory = nullptr;
        // The call model whose state the call buttons follow; none: calls are unavailable.
        VideoCallModel* video = nullptr;
        // Starts or joins the group's call; none: the call model is told group calls cannot start.
        std::function<QCoro::Task<void>(VerifiedGroup, GroupCallStart)> startGroupCall;
        const GroupThreadState* state = nullptr;
        // The group as the directory holds it now, this device and the date.
        std::function<VerifiedGroup()> group;
        std::function<QUuid()> device;
        std::function<QDateTime()> now;
        // The advisory catalogue the level rates systems against; none: the protocol library's own.
        const std::optional<ConversationSecurity::Catalog>* advisoryCatalog = nullptr;
    };

    explicit GroupConversationHeader(Screen screen) : screen_(std::move(screen)) {}

    GroupAvatarPicture avatar() const;
    // The call buttons are usable when nothing says why they are not.
    bool callsEnabled() const { return callHelp().isEmpty(); }
    bool callJoining() const { return screen_.state->groupCall.has_value(); }
    QString callHelp() const;
    // The three above, as the buttons take them: a running call of the group is joined.
    ConversationCallButtons callButtons() const { return {callsEnabled(), callJoining(), callHelp()}; }
    QString callDetail() const;
    // The other members as the security reviews see them, and their lowest level.
    std::vector<ConversationSecurityMember> securityMembers() const;
    // The members' identities and every participant's reported software, rated now.
    ConversationSecurity::Level securityLevel() const;
    // A call button: the call starts (or joins the running one) in the background; nothing while
    // the buttons are not usable.
    void startCall(bool camera) const;

private:
    Screen screen_;
};

} // namespace zelvo
