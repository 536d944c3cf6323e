/*
 * Turns what the caller knows about a group into verdicts and display texts. A caught send error
 * becomes a reset with its sentence, a composer text is matched against the member list, and the
 * call functions test their conditions from first to last and answer with the first that holds.
 * The functions share no state and may be called in any order.
 */
#include "ZelvoChat/GroupScreen/GroupSendRules.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Composer/ComposerText.h"
#include "ZelvoChat/Conversation/ConversationSender.h"

namespace zelvo::GroupSendRules {

using parlume::MessagingError;
using Reset = GroupSendFailure::Reset;

GroupSendFailure failure(std::exception_ptr error, bool scheduled)
{
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const MessagingError& messaging) {
        if (messaging.is(MessagingError::Case::invalidMessage)) return {Reset::message, tooLongText};
        if (messaging.is(MessagingError::Case::invalidFile)) return {Reset::message, messaging.description()};
        if (messaging.isRelayStatus(410)) return {Reset::expired, expiredText};
        // Without a send date, 404 and 422 fall through to Reset::none, so the message stays for
        // its retry.
        if (scheduled && messaging.isRelayStatus(404)) return {Reset::scheduled, scheduleUnsupportedText};
        if (scheduled && messaging.isRelayStatus(422)) return {Reset::scheduled, scheduleRefusedText};
    } catch (...) {
        // Any other failure resets nothing and is said in the plain send failure text below.
    }
    return {Reset::none, sendFailureText(error)};
}

std::vector<QUuid> mentionedMembers(const std::vector<QUuid>& members, const std::map<QUuid, ComposerMention>& mentions,
                                    const QString& text)
{
    std::vector<QUuid> mentioned;
    // A mention of someone outside `members` is dropped.
    for (const QUuid& member : members)
        if (const auto found = mentions.find(member); found != mentions.end() && isMentioned(found->second, text))
            mentioned.push_back(member);
    return mentioned;
}

std::optional<QString> callUnavailability(bool receivedThread, std::size_t members, const VideoCallModel::State& call)
{
    // Tested before the count, so an unloaded thread with 0 members reads as checking, not as too
    // few.
    if (!receivedThread) return checkingMembersText;
    if (members < 2) return tooFewMembersText;
    if (call.checkingAvailability) return checkingCallsText;
    if (!call.available) return callsUnavailableText;
    if (call.activeCallID || call.working) return callRunningText;
    return std::nullopt;
}

std::optional<QString> callDetail(bool receivedThread, std::size_t members, bool groupCall)
{
    if (receivedThread && members < 2) return tooFewMembersDetailText;
    if (groupCall) return groupCallText;
    return std::nullopt;
}

} // namespace zelvo::GroupSendRules
