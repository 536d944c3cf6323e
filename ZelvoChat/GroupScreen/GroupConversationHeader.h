#pragma once

// The header of the group screen: the group's picture, the call buttons with the line under the
// title, the wizz, the problem report, and the security band and menu entry the other members'
// keys give. A part of the screen, handed to the view as the screen's `header`: it keeps nothing of
// its own and reads the screen's thread and group afresh each time it is asked, so it never lags
// behind a page.

#include "ZelvoChat/Calls/ConversationCallButtons.h"
#include "ZelvoChat/GroupScreen/GroupComposerState.h"
#include "ZelvoChat/GroupScreen/GroupThreadState.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/ConversationSecurity.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace zelvo {

class ConversationDirectory;
class ConversationSecurityControl;
class VideoCallModel;
class WizzButtonModel;
struct GroupAvatarPicture;

class GroupConversationHeader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the group screen")
    // The header's picture of the group: its image, else its members' avatars stacked.
    Q_PROPERTY(zelvo::GroupAvatarPicture avatar READ avatar NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/GroupViews/GroupAvatarLayout.h")
    // The call buttons: usable, joining the group's running call, and why they are not usable.
    Q_PROPERTY(zelvo::ConversationCallButtons callButtons READ callButtons NOTIFY changed)
    // The line under the title; empty without one.
    Q_PROPERTY(QString callDetail READ callDetail NOTIFY changed)
    // The wizz: usable once the thread is known with at least two members.
    Q_PROPERTY(zelvo::WizzButtonModel* wizz READ wizz CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/WizzButtonModel.h")
    // The header's level: its bevel, the avatar's tooltip « Sécurité de la conversation · <level> »
    // and the « Plus d’actions » menu's entry « Sécurité · <level> », which opens the members'
    // identities; no menu where the screen has nowhere to show them. Assessed again every minute.
    Q_PROPERTY(zelvo::ConversationSecurityControl* security READ security CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Security/ConversationSecurityControl.h")
    Q_PROPERTY(bool showsSecurityMenu READ showsSecurityMenu CONSTANT)
    // The problem report, when the host offers one.
    Q_PROPERTY(bool offersProblemReport READ offersProblemReport CONSTANT)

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
        // The screen's wizz and level, made with its composer.
        std::function<WizzButtonModel*()> wizz;
        std::function<ConversationSecurityControl*()> security;
        // Whether the screen can show the members' identities.
        bool securityMenu = false;
        // Opens the problem report with the composer's timings; none: the host offers none.
        std::function<void()> reportProblem;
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
    Q_INVOKABLE void startCall(bool camera) const;
    WizzButtonModel* wizz() const { return screen_.wizz(); }
    ConversationSecurityControl* security() const { return screen_.security(); }
    bool showsSecurityMenu() const { return screen_.securityMenu; }
    bool offersProblemReport() const { return static_cast<bool>(screen_.reportProblem); }
    Q_INVOKABLE void reportProblem() const
    {
        if (screen_.reportProblem) screen_.reportProblem();
    }

Q_SIGNALS:
    void changed();

private:
    Screen screen_;
};

} // namespace zelvo
