/*
 * Builds everything the detail column shows for one conversation and starts or joins its calls.
 * conversationDetail tries the groups first, then the contacts, and falls back to the unavailable
 * placeholder. A join request marks the chat in requestingCallJoin_, which the detail reads as
 * joinRequested, and sendJoinRequest clears the mark once the request has succeeded or failed.
 * detailChanged is emitted at both ends so that the views read the detail again.
 */
#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

namespace {

icu::UnicodeString unicode(const QString& text)
{
    // The length counts UTF-16 code units, as ICU expects, and the constructor copies them, so the
    // result does not depend on the QString staying alive.
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

// The names as a French list ("a, b et c"); none when the formatter gives nothing.
std::optional<QString> frenchList(const std::vector<QString>& names)
{
    // ICU calls do nothing when handed a failed status, so it has to start as U_ZERO_ERROR and is
    // checked after each step.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(icu::Locale("fr"), status));
    if (U_FAILURE(status) || !formatter) return std::nullopt;
    std::vector<icu::UnicodeString> items;
    items.reserve(names.size());
    for (const auto& name : names)
        items.push_back(unicode(name));
    icu::UnicodeString joined;
    formatter->format(items.data(), int32_t(items.size()), joined, status);
    if (U_FAILURE(status) || joined.isEmpty()) return std::nullopt;
    // ICU's buffer need not be null-terminated, hence the explicit length. The text is copied
    // before joined is destroyed.
    return QString::fromUtf16(joined.getBuffer(), joined.length());
}

} // namespace

bool WorkspaceContent::groupClientBuilds() const
{
    const auto& settings = directory_.context().settings();
    if (!settings) return false;
    try {
        // The client refuses a relay address or credential it cannot use.
        const parlume::GroupClient client(settings->relayConfiguration());
        return true;
    } catch (...) {
        return false;
    }
}

WorkspaceContent::Detail WorkspaceContent::conversationDetail(const QUuid& chat) const
{
    Detail detail;
    detail.chat = chat;
    const auto& groups = directory_.context().groups();
    const auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& entry) { return entry.id() == chat; });
    // The trial client comes last in the condition, so it is built only for a group that was found
    // while an identity exists. Acceptance is not required here, unlike in acceptedGroupWith.
    if (group != groups.end() && directory_.context().identity() && groupClientBuilds()) {
        detail.kind = Detail::Kind::group;
        detail.group = *group;
        return detail;
    }

    // Anything else is looked up among the contacts: a group id names none.
    const auto unavailable = [&] {
        // The kind keeps its default, unavailable, because it is set to direct only after both
        // look-ups below have succeeded. A direct detail therefore has both a contact and a model.
        detail.title = unavailableConversationTitle;
        detail.symbol = unavailableConversationSymbol;
        return detail;
    };
    const auto contact = directory_.names().contact(chat);
    if (!contact) return unavailable();
    auto model = directory_.conversationModels().model(*contact);
    if (!model) return unavailable();

    detail.kind = Detail::Kind::direct;
    detail.contact = contact;
    detail.model = std::move(model);
    detail.stopped = directory_.context().stoppedStatus(chat).has_value();
    detail.profile = activeProfile(chat);
    detail.presentation = directory_.presentations().presentation(chat);
    detail.title = shownTitle(*contact);
    detail.ownName = directory_.names().ownDisplayName().value_or(ownNameFallback);
    if (const auto& status = directory_.context().friendStatus(); status && status->calls) {
        for (const auto& call : *status->calls) {
            if (call.peer != chat) continue;
            // The first call listed with this contact is used; later ones are ignored.
            detail.activeCall = call;
            break;
        }
    }
    detail.participants = callParticipantsText(detail.activeCall);
    const auto& video = root_.context().video.state();
    // The local mark covers the time until the relay's own status reports the request.
    // sendJoinRequest refreshes the account before it clears the mark, so the state need not drop
    // in between.
    detail.joinRequested =
        (detail.activeCall && detail.activeCall->joinRequested.value_or(false)) || requestingCallJoin_.contains(chat);
    detail.canRequestJoin =
        detail.activeCall && detail.activeCall->canRequestJoin.value_or(false) && !video.activeCallID;
    detail.showsConversationActions = !detail.stopped;
    // A callsAvailable callback, when given, replaces the call model's own flag.
    const bool available = services_.callsAvailable ? services_.callsAvailable() : video.available;
    // The call of this conversation runs on another device of the account: the buttons join it here.
    detail.callButtons.joining =
        video.activeCallID && video.offeredOnOtherDevice && video.activeCallConversationID == std::optional(chat);
    // Example: during a call with B on this device, A's buttons are disabled. If A's own call runs
    // on another device, joining is true and they are enabled, unless calls are unavailable or the
    // model is working.
    detail.callButtons.enabled = available && (!video.activeCallID || detail.callButtons.joining) && !video.working;
    if (detail.profile) detail.carPlayUntil = detail.profile->carPlayUntil;
    detail.members = {SecurityMember{.id = chat, .name = detail.title, .key = contact->publicKey}};
    detail.securityLevel = conversationSecurityLevel(directory_, {{chat, detail.title, contact->publicKey}},
                                                     root_.context().currentDate(), services_.advisoryCatalog);
    return detail;
}

std::optional<QString> WorkspaceContent::callParticipantsText(const std::optional<ActiveCall>& call) const
{
    if (!call || !call->with || call->with->empty()) return std::nullopt;
    std::vector<QString> names;
    // Someone the user does not know and the relay does not name is still someone: without them
    // the list would be empty and the call could not be joined.
    for (const auto& person : *call->with) {
        // The directory's name for a person goes before the one sent with the call. A name of only
        // spaces counts as missing.
        const QString name = directory_.names().participantName(person.peer).value_or(person.name);
        names.push_back(name.trimmed().isEmpty() ? unnamedParticipantText : name);
    }
    return frenchList(names);
}

void WorkspaceContent::requestCallJoin(const QUuid& chat)
{
    if (requestingCallJoin_.contains(chat)) return;
    const auto& settings = directory_.context().settings();
    if (!settings) return;
    const auto configuration = settings->relayConfiguration();
    // Marked before the coroutine is created, because a QCoro task starts running at once. With no
    // request service it fails without suspending and erases the mark right away; a later insert
    // would leave the chat marked and block further requests.
    requestingCallJoin_.insert(chat);
    Q_EMIT detailChanged();
    parlume::detach(sendJoinRequest(configuration, chat));
}

QCoro::Task<void> WorkspaceContent::sendJoinRequest(parlume::RelayConfiguration configuration, QUuid chat)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    // The callbacks are copied into the frame so that they outlive this object if it is destroyed
    // during a wait.
    const auto request = services_.requestCallJoin;
    const auto refresh = services_.refreshAccount;
    bool failed = false;
    try {
        if (!request) throw std::runtime_error("join requests are not available");
        co_await request(configuration, chat);
        // Checked before directory_ may be used below. The handler catches this throw as well, so
        // the check after it is what ends a cancelled request before the root is touched.
        lifetime.throwIfCancelled();
        if (refresh)
            co_await refresh();
        else
            co_await directory_.access().refreshAccount();
    } catch (...) {
        failed = true;
    }
    lifetime.throwIfCancelled();
    if (failed) root_.setContactError(joinRequestFailedText);
    requestingCallJoin_.erase(chat);
    Q_EMIT detailChanged();
}

void WorkspaceContent::startCall(const QUuid& chat, bool camera)
{
    // The conversation's call runs on another device: joined here, the microphone muted.
    const auto& video = root_.context().video.state();
    // The same condition as callButtons.joining in conversationDetail; the two must agree, or a
    // button shown as joining would place a new call.
    if (video.activeCallID && video.offeredOnOtherDevice && video.activeCallConversationID == std::optional(chat)) {
        parlume::detach(root_.context().video.joins().joinOnThisDevice(camera, false));
        return;
    }
    const auto& settings = directory_.context().settings();
    if (!settings) return;
    for (const Contact& contact : settings->contacts) {
        if (contact.id == chat) return startCall(contact, camera);
    }
}

// Goes straight to a new call. The check for a call running on another device is in the overload
// that takes an id, so callers that may need to join should use that one.
void WorkspaceContent::startCall(const Contact& contact, bool camera)
{
    // The call model reports its own failures.
    if (services_.startDirectCall)
        services_.startDirectCall(contact, camera);
    else
        parlume::detach(root_.context().video.session().startDirectCall(contact, camera, directory_));
}

} // namespace zelvo
