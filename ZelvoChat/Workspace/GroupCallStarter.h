#pragma once

#include <QCoroTask>

#include <functional>

#include "ZelvoChat/GroupScreen/GroupComposerState.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace zelvo {

class ConversationList;

// The group screen's call buttons: starts or joins the group's call on the workspace's call model,
// with a group client of the account's current settings. Does nothing once the root is gone or
// while no account is set up; the call model shows every failure.
std::function<QCoro::Task<void>(VerifiedGroup, GroupCallStart)> groupCallStarter(ConversationList& root);

} // namespace zelvo
