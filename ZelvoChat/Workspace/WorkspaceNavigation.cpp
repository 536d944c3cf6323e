// The workspace root's navigation: conversations opened from notifications, the in-app notice,
// call-backs, wizzes and deep links, created and archived conversations, and removals.

#include "ZelvoChat/Workspace/WorkspaceNavigation.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

namespace {

// Turns the outcome of removeConversation into what the user sees, because confirmRemoval starts
// this task without awaiting it and nobody else would catch a failure. The id and token are taken
// by value since the task outlives its caller.
QCoro::Task<void> runRemoval(ConversationList& root, QUuid conversation, parlume::CancellationToken lifetime)
{
    try {
        co_await parlume::guarded(lifetime, root.navigation().removeConversation(conversation));
    } catch (const parlume::CancelledError&) {
        // Another removal was running, or the root went: this one ends silently.
    } catch (const parlume::MessagingError& error) {
        root.setContactError(error.description());
    } catch (...) {
        // Other failures carry no text meant for the user.
        root.setContactError(ConversationList::removalFailedText);
    }
}

} // namespace

// An accepted group is enough on its own and is tested before the stopped status, so a stopped
// status only rules out contacts. A group not yet accepted falls through to the contact test, and
// missing settings mean false.
bool WorkspaceNavigation::canOpenConversation(const QUuid& conversation) const
{
    if (root_.context_.directory.needsOnboarding()) return false;
    for (const VerifiedGroup& group : root_.context_.directory.context().groups())
        if (group.id() == conversation && group.accepted) return true;
    if (root_.context_.directory.context().stoppedStatus(conversation)) return false;
    const auto& settings = root_.context_.directory.context().settings();
    if (!settings) return false;
    return std::any_of(settings->contacts.begin(), settings->contacts.end(),
                       [&](const auto& contact) { return contact.id == conversation; });
}

// Two tokens guard the waits: `token` ends this one navigation quietly, while the root's lifetime
// throws. Returning early leaves the request set; only finishNotificationNavigation clears it.
QCoro::Task<void>
WorkspaceNavigation::followNotificationNavigation(std::optional<MessageNotificationNavigation::Request> wanted,
                                                  std::optional<parlume::RelayConfiguration> account, bool ready,
                                                  parlume::CancellationToken token)
{
    // The request waits until the window is active and an account is configured.
    if (!ready || !wanted || !account) co_return;
    // Request, services and lifetime token are copied before the first suspension, so checking
    // after a wait whether the root still lasts does not itself go through root_.
    const MessageNotificationNavigation::Request request = *wanted;
    const ConversationList::NavigationServices services = root_.environment_.navigationServices;
    const parlume::CancellationToken lifetime = root_.lifetime_.token();

    std::optional<QUuid> chat;
    QString failure;
    if (request.destination.kind == MessageNotificationNavigation::Destination::Kind::chat) {
        chat = request.destination.id;
        failure = ConversationList::unavailableConversationText;
    } else {
        failure = ConversationList::outdatedNotificationText;
        // Tells a look-up that finished without finding a conversation from one that never
        // finished; both leave `chat` empty but need different texts.
        bool lookedUp = false;
        try {
            if (services.conversationOfMessage) {
                chat = co_await services.conversationOfMessage(request.destination.id, *account, token);
                lookedUp = true;
            }
        } catch (...) {
            // A look-up that fails leaves the notification's failure set above: « outdated ».
        }
        // The catch above also swallows a cancellation thrown by the look-up, so both tokens are
        // tested here, the lifetime first, before root_ is used again.
        lifetime.throwIfCancelled();
        if (token.isCancelled()) co_return;
        // Reached when the look-up service is absent or threw: lookupFailedText replaces the text
        // set earlier. outdatedNotificationText remains only for a look-up that completed with no
        // conversation.
        if (!lookedUp) {
            chat.reset();
            failure = ConversationList::lookupFailedText;
        }
    }

    if (chat) {
        // The device may not hold the conversation yet: the offline directory, the account and the
        // groups catch up in turn until it can be opened.
        using Stage = std::function<QCoro::Task<void>(parlume::CancellationToken)>;
        ConversationDirectory* directory = &root_.context_.directory;
        // A service supplied by the environment takes the place of the directory's own refresh,
        // stage by stage.
        const std::array<Stage, 3> stages{
            services.restoreOfflineDirectory ? services.restoreOfflineDirectory : Stage([directory](auto t) {
                return directory->history().restoreOfflineDirectory(t);
            }),
            services.refreshAccount ? services.refreshAccount
                                    : Stage([directory](auto t) { return directory->access().refreshAccount(t); }),
            services.refreshGroups ? services.refreshGroups
                                   : Stage([directory](auto t) { return directory->groupSync().refreshGroups(t); }),
        };
        // The test precedes each stage, so a conversation already held runs none of them, and one
        // that appears after the account refresh skips the groups. What the third stage brings is
        // judged by finishNotificationNavigation.
        for (const Stage& stage : stages) {
            lifetime.throwIfCancelled();
            if (token.isCancelled()) co_return;
            if (canOpenConversation(*chat)) break;
            try {
                co_await stage(token);
            } catch (...) {
                // A failed refresh is not reported: the decision is taken on what the directory holds.
            }
        }
    }
    lifetime.throwIfCancelled();
    if (token.isCancelled()) co_return;
    // A newer click, or the account changing meanwhile, leaves the request to the newer task.
    if (root_.navigation_.request() != request) co_return;
    if (root_.configuration() != account) co_return;
    finishNotificationNavigation(chat, failure);
}

void WorkspaceNavigation::finishNotificationNavigation(std::optional<QUuid> chat, const QString& failure)
{
    // Tested again because the stages may have run out without success; `failure` is shown only
    // when the conversation still cannot be opened.
    if (chat && canOpenConversation(*chat))
        openConversation(*chat);
    else
        root_.setContactError(failure);
    // The request is used up on success and failure alike, so the same click is not followed
    // twice.
    root_.navigation_.setRequest(std::nullopt);
}

// The flag selects both what closes and in which order: with it, video and image go before the
// sheet; without it, the sheet goes first and the image presenter is left alone.
void WorkspaceNavigation::closeCovering(bool photoViewer)
{
    root_.covers_.setShowPreferences(false);
    if (photoViewer) {
        AttachmentVideoPresenter::shared().dismiss();
        root_.videoExpanded_ = false;
        AttachmentImagePresenter::shared().close();
        root_.sheets_.setSheet(std::nullopt);
    } else {
        root_.sheets_.setSheet(std::nullopt);
        AttachmentVideoPresenter::shared().dismiss();
        root_.videoExpanded_ = false;
    }
    root_.panels_.setChatPanel(std::nullopt);
}

void WorkspaceNavigation::openConversation(const QUuid& conversation)
{
    closeCovering(false);
    root_.setSelection(conversation);
    root_.reading_.inViewMayHaveChanged();
    root_.workspaceFocus_.activate();
}

// Differs from openConversation in also closing the image presenter. callbackConversation arrives
// here.
void WorkspaceNavigation::focusConversation(const QUuid& conversation)
{
    closeCovering(true);
    root_.setSelection(conversation);
    root_.reading_.inViewMayHaveChanged();
    root_.workspaceFocus_.activate();
}

void WorkspaceNavigation::wizzConversation(const QUuid& conversation)
{
    // Keyboard focus stays where the user has it: a password being typed elsewhere must not land
    // in the composer. The conversation shows, the window comes up and asks for attention.
    closeCovering(true);
    root_.setSelection(conversation);
    root_.reading_.inViewMayHaveChanged();
    root_.workspaceFocus_.raiseWithoutFocus();
}

// Gives a link only when the kept text parses. handleDeepLink stores the text before testing it,
// so text that is no invitation can be present and yields nothing here.
std::optional<parlume::FriendInvitationLink> WorkspaceNavigation::storedInvitation() const
{
    const QUrl url(root_.invitationLink_.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    try {
        return parlume::FriendInvitationLink::fromURL(url);
    } catch (...) {
        return std::nullopt;
    }
}

void WorkspaceNavigation::profileSaved(bool returnToFriends)
{
    if (returnToFriends) root_.sheets_.setSheet(ConversationList::Sheet::of(ConversationList::Sheet::Kind::friends));
}

// Unlike the other ways to open a conversation, this neither dismisses the video and image
// presenters nor activates the window.
void WorkspaceNavigation::openCreatedConversation(const QUuid& conversation)
{
    root_.context_.directory.presentations().revealConversation(conversation);
    root_.sheets_.setSheet(std::nullopt);
    root_.covers_.setShowPreferences(false);
    root_.panels_.setChatPanel(std::nullopt);
    root_.setSelection(conversation);
}

// A toggle: a conversation with no archived value counts as not archived, so the first call
// archives it and the next brings it back.
void WorkspaceNavigation::archiveConversation(const QUuid& conversation)
{
    const bool archived = root_.context_.directory.presentations().presentation(conversation).archived.value_or(false);
    root_.context_.directory.presentations().setArchived(!archived, std::nullopt, conversation);
}

void WorkspaceNavigation::openDeepLink(const QString& link)
{
    // Until the account is read, whether it exists (onboarding or friends sheet) and who its
    // contacts are (key verification) is unknown.
    if (root_.context_.directory.loading()) {
        root_.waitingLinks_.append(link);
        return;
    }
    handleDeepLink(link);
}

void WorkspaceNavigation::openWaitingLinks()
{
    if (root_.context_.directory.loading()) return;
    // The queue is emptied before the first link is handled, so a link appended meanwhile lands in
    // a fresh list instead of disturbing this loop. Links are handled in order of arrival.
    for (const QString& link : std::exchange(root_.waitingLinks_, {}))
        handleDeepLink(link);
}

void WorkspaceNavigation::handleDeepLink(const QString& link)
{
    const QUrl url(link);
    if (url.scheme() != QLatin1String("parlume")) return;
    const QString host = url.host();
    // Ends here without effect; falling through would store the link as a friend invitation.
    if (host == QLatin1String("coffre")) return;
    if (host == QLatin1String("associer")) {
        root_.sheets_.setSheet(ConversationList::Sheet{.kind = ConversationList::Sheet::Kind::linkDevice,
                                                       .text = url.toString(QUrl::FullyEncoded)});
        qCInfo(lcShell) << "A link opened the device-link sheet";
        return;
    }
    if (host == QLatin1String("verifier-cle")) {
        const auto verification = IdentityVerificationLink::fromText(link);
        const auto& settings = root_.context_.directory.context().settings();
        // The link must parse, the settings must be present and a contact must have the link's
        // device as its id. The order matters, as the search reads both earlier values.
        const bool known = verification && settings &&
                           std::any_of(settings->contacts.begin(), settings->contacts.end(),
                                       [&](const auto& contact) { return contact.id == verification->device; });
        if (!known) {
            root_.setContactError(ConversationList::unknownVerificationLinkText);
            return;
        }
        root_.sheets_.setSheet(
            ConversationList::Sheet{.kind = ConversationList::Sheet::Kind::verifyIdentity, .link = verification});
        return;
    }

    // Any other link is a friend invitation; its text is kept for the friends sheet or the
    // onboarding either way.
    root_.setInvitationLink(url.toString(QUrl::FullyEncoded));
    bool valid = true;
    try {
        parlume::FriendInvitationLink::fromURL(url);
    } catch (...) {
        valid = false;
    }
    // Only a valid invitation without a configured account closes the sheet, leaving the
    // onboarding uncovered. An invalid link opens the friends sheet even without an account.
    if (!root_.configured() && valid) {
        root_.sheets_.setSheet(std::nullopt);
        qCInfo(lcShell) << "A link brought an invitation for the onboarding";
    } else {
        root_.sheets_.setSheet(ConversationList::Sheet::of(ConversationList::Sheet::Kind::friends));
        qCInfo(lcShell) << "A link opened the friends sheet";
    }
}

QCoro::Task<void> WorkspaceNavigation::removeConversation(QUuid conversation)
{
    // Thrown before the flag is set and outside the try, so a second call cannot clear the flag of
    // the removal still running. runRemoval ignores this exception.
    if (root_.removalInProgress_) throw parlume::CancelledError();
    root_.removalInProgress_ = true;
    const parlume::CancellationToken lifetime = root_.lifetime_.token();
    // Copied into the coroutine so the callable lasts through its own suspension.
    const auto remove = root_.environment_.removeConversation;
    try {
        // Thrown inside the try so that the flag is released; runRemoval then shows
        // removalFailedText.
        if (!remove) throw std::runtime_error("conversation removal is not available");
        co_await remove(conversation);
    } catch (...) {
        // Once the lifetime is cancelled the root may be gone, so its flag is left untouched.
        if (!lifetime.isCancelled()) root_.removalInProgress_ = false;
        throw;
    }
    lifetime.throwIfCancelled();
    // The inbox forgets the conversation only when both hooks exist and removedThrough returns a
    // value for it.
    if (root_.environment_.removedThrough && root_.environment_.inbox.forgetConversation) {
        if (const auto through = root_.environment_.removedThrough(conversation))
            root_.environment_.inbox.forgetConversation(conversation, *through);
    }
    // The user may have selected another conversation during the wait; that selection stays.
    if (root_.selection_ == conversation) root_.setSelection(std::nullopt);
    root_.removalInProgress_ = false;
}

void WorkspaceNavigation::confirmRemoval(const QUuid& conversation)
{
    root_.chatToRemove_.reset();
    // The task runs at once up to its first suspension, and dropping the returned QCoro task does
    // not stop it.
    runRemoval(root_, conversation, root_.lifetime_.token());
}

const std::optional<QUuid>& WorkspaceNavigation::chatToRemove() const
{
    return root_.chatToRemove_;
}

// Only records the choice, replacing an earlier one; nothing is removed before confirmRemoval.
void WorkspaceNavigation::requestRemoval(const QUuid& conversation)
{
    root_.chatToRemove_ = conversation;
}

void WorkspaceNavigation::cancelRemoval()
{
    root_.chatToRemove_.reset();
}

bool WorkspaceNavigation::removalInProgress() const
{
    return root_.removalInProgress_;
}

void WorkspaceNavigation::shakeForWizz()
{
    if (root_.reduceWizzMotion_) return;
    // The counter is the fallback for when the window did not shake. It goes up each time, say
    // from 3 to 4, so repeated wizzes give distinct values.
    if (root_.workspaceFocus_.shakeWindow()) return;
    ++root_.wizzShake_;
    Q_EMIT root_.wizzShakeChanged();
}

bool WorkspaceNavigation::reduceWizzMotion() const
{
    return root_.reduceWizzMotion_;
}

void WorkspaceNavigation::setReduceWizzMotion(bool reduce)
{
    root_.reduceWizzMotion_ = reduce;
}

void WorkspaceNavigation::callbackConversation(const QVariant& object)
{
    // The exact type is required because toUuid would also convert a string; a null id is dropped
    // as well.
    if (object.typeId() != QMetaType::QUuid) return;
    const QUuid conversation = object.toUuid();
    if (conversation.isNull()) return;
    focusConversation(conversation);
}

} // namespace zelvo
