/*
 * Answers what the header shows by reading the screen's pointers and callbacks on each call, with
 * nothing cached, so a change of state shows only once `changed` makes the bindings ask again.
 * Call availability and the line under the title come from the group send rules, and the security
 * level is rated over the member list built here. Starting a call goes through the same
 * availability check as the buttons.
 */
#include "ZelvoChat/GroupScreen/GroupConversationHeader.h"

#include "ZelvoChat/Directory/ConversationSecurityWatch.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/ApplicationError.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/GroupScreen/GroupSendRules.h"
#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"

namespace zelvo {

GroupAvatarPicture GroupConversationHeader::avatar() const
{
    if (!screen_.directory) return {};
    const GroupAvatarLayout::Options options{.size = 29,
                                             .stackedFor = screen_.device(),
                                             .cascading = false,
                                             .ownID = GroupAvatarLayout::ownID(*screen_.directory),
                                             .at = screen_.now()};
    return GroupAvatarLayout::of(screen_.group(), *screen_.directory, options);
}

QString GroupConversationHeader::callHelp() const
{
    const GroupThreadState& state = *screen_.state;
    // Without a call model a default state stands in, so the rules still weigh the thread and the
    // member count.
    const VideoCallModel::State call = screen_.video ? screen_.video->state() : VideoCallModel::State{};
    // The empty string means usable: `callsEnabled()` tests only for that, so a reason must never
    // be empty text.
    return GroupSendRules::callUnavailability(state.receivedThread, state.members.size(), call).value_or(QString());
}

QString GroupConversationHeader::callDetail() const
{
    const GroupThreadState& state = *screen_.state;
    return GroupSendRules::callDetail(state.receivedThread, state.members.size(), state.groupCall.has_value())
        .value_or(QString());
}

std::vector<ConversationSecurityMember> GroupConversationHeader::securityMembers() const
{
    if (!screen_.directory) return {};
    return groupSecurityMembers(screen_.group().details, *screen_.directory);
}

ConversationSecurity::Level GroupConversationHeader::securityLevel() const
{
    const ConversationDirectory* directory = screen_.directory;
    // With no directory there are no members to rate, so the level falls back to review.
    if (!directory) return ConversationSecurity::Level::review;
    return conversationSecurityLevel(*directory, securityMembers(),
                                     screen_.now ? screen_.now() : QDateTime::currentDateTimeUtc(),
                                     screen_.advisoryCatalog);
}

void GroupConversationHeader::startCall(bool camera) const
{
    if (!callsEnabled()) return;
    // What the call starts with is taken now; the start runs on without the screen.
    const GroupCallStart start{screen_.state->sequence, screen_.state->changed, camera};
    // The lambda captures nothing: by-value parameters live in the coroutine's frame, while
    // captures would die with the temporary lambda once the coroutine suspends.
    parlume::detach([](VerifiedGroup group, GroupCallStart from,
                       std::function<QCoro::Task<void>(VerifiedGroup, GroupCallStart)> starter,
                       VideoCallModel* video) -> QCoro::Task<void> {
        if (starter) {
            co_await starter(std::move(group), from);
        } else if (video) {
            video->setError(ApplicationError::groupCallsUnavailableText);
        }
    }(screen_.group(), start, screen_.startGroupCall, screen_.video));
}

} // namespace zelvo
