/*
 * Decides which conversation, sheet or error the workspace shows in answer to notifications,
 * in-app notices and links, and runs the removal of a conversation. A notification request is
 * resolved to a conversation, the directory is caught up until that conversation can be opened,
 * and the request is then cleared. Links that arrive while the directory is loading wait in a
 * queue and are handled later in arrival order. The notification and removal coroutines take a
 * copy of the lifetime token before they first suspend, and test it after a suspension before
 * using members again.
 */
#include "ZelvoChat/Workspace/ConversationList.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

// ----- Opening a conversation from a notification ----------------------------------------------

bool ConversationList::canOpenConversation(const QUuid& conversation) const
{
    if (directory_.needsOnboarding()) return false;
    // Accepted groups are matched before the stopped status is read, so that status never blocks
    // them. A group not yet accepted falls through to the contact checks.
    for (const VerifiedGroup& group : directory_.groups())
        if (group.id() == conversation && group.accepted) return true;
    // A stopped conversation cannot be opened even if its contact is still listed in the settings.
    if (directory_.stoppedStatus(conversation)) return false;
    const auto& settings = directory_.settings();
    if (!settings) return false;
    return std::any_of(settings->contacts.begin(), settings->contacts.end(),
                       [&](const auto& contact) { return contact.id == conversation; });
}

// The early exits leave the request in place. It is cleared only through
// finishNotificationNavigation, once the outcome is known and the request is still the current
// one.
QCoro::Task<void> ConversationList::followNotificationNavigation(NotificationNavigationScope scope,
                                                                 parlume::CancellationToken token)
{
    // The request waits until the window is active and an account is configured.
    if (!scope.ready || !scope.request || !scope.configuration) co_return;
    // This copy is compared with the current request after the suspensions, to notice that a newer
    // one has replaced it.
    const MessageNotificationNavigation::Request request = *scope.request;
    const NavigationServices services = environment_.navigationServices;
    const parlume::CancellationToken lifetime = lifetime_.token();

    std::optional<QUuid> chat;
    QString failure;
    if (request.destination.kind == MessageNotificationNavigation::Destination::Kind::chat) {
        chat = request.destination.id;
        // The failure text is chosen in advance and shown only if the conversation still cannot be
        // opened at the end.
        failure = unavailableConversationText;
    } else {
        failure = outdatedNotificationText;
        bool lookedUp = false;
        try {
            if (services.conversationOfMessage) {
                chat = co_await services.conversationOfMessage(request.destination.id, *scope.configuration, token);
                lookedUp = true;
            }
        } catch (...) {
            // A look-up that fails leaves the notification's failure set above: « outdated ».
        }
        // The lifetime comes first, because once it is cancelled no member may be touched. A
        // cancelled token only means that this task was stopped, so it returns quietly.
        lifetime.throwIfCancelled();
        if (token.isCancelled()) co_return;
        // The flag stays false both when the look-up threw and when no look-up service is set, and
        // both end with lookupFailedText. The outdated text is left for a look-up that completed
        // without finding a conversation.
        if (!lookedUp) {
            chat.reset();
            failure = lookupFailedText;
        }
    }

    if (chat) {
        // The device may not hold the conversation yet: the offline directory, the account and the
        // groups catch up in turn until it can be opened.
        using Stage = std::function<QCoro::Task<void>(parlume::CancellationToken)>;
        ConversationDirectory* directory = &directory_;
        // A service supplied by the environment replaces the directory's own step. The array order
        // is the order in which the steps are tried.
        const std::array<Stage, 3> stages{
            services.restoreOfflineDirectory ? services.restoreOfflineDirectory : Stage([directory](auto t) {
                return directory->restoreOfflineDirectory(t);
            }),
            services.refreshAccount ? services.refreshAccount
                                    : Stage([directory](auto t) { return directory->refreshAccount(t); }),
            services.refreshGroups ? services.refreshGroups
                                   : Stage([directory](auto t) { return directory->refreshGroups(t); }),
        };
        for (const Stage& stage : stages) {
            lifetime.throwIfCancelled();
            if (token.isCancelled()) co_return;
            // Testing before each stage skips needless refreshes. If the offline directory already
            // brings the conversation, for example, neither the account nor the groups are
            // refreshed. The result of the third stage is tested in finishNotificationNavigation.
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
    if (navigation_.request() != request) co_return;
    // The chat was resolved with the configuration in the scope, so it is not opened under a
    // different one.
    if (configuration() != scope.configuration) co_return;
    finishNotificationNavigation(chat, failure);
}

void ConversationList::finishNotificationNavigation(std::optional<QUuid> chat, const QString& failure)
{
    // The test is repeated here because the loop does not test after its last stage, and because
    // an empty chat must lead to the error.
    if (chat && canOpenConversation(*chat))
        openConversation(*chat);
    else
        setContactError(failure);
    // Cleared on success and on failure alike, so a request that failed is reported once and not
    // followed again.
    navigation_.setRequest(std::nullopt);
}

// Closes what may lie over the conversation: preferences, sheet, expanded video and side panel.
// Only with photoViewer set is the image viewer closed too, and the video is then dismissed before
// the sheet instead of after it.
void ConversationList::closeCovering(bool photoViewer)
{
    setShowPreferences(false);
    if (photoViewer) {
        AttachmentVideoPresenter::shared().dismiss();
        videoExpanded_ = false;
        AttachmentImagePresenter::shared().close();
        setSheet(std::nullopt);
    } else {
        setSheet(std::nullopt);
        AttachmentVideoPresenter::shared().dismiss();
        videoExpanded_ = false;
    }
    setChatPanel(std::nullopt);
}

void ConversationList::openConversation(const QUuid& conversation)
{
    closeCovering(false);
    setSelection(conversation);
    inViewMayHaveChanged();
    workspaceFocus_.activate();
}

// Differs from openConversation only in that the image viewer is closed as well.
void ConversationList::focusConversation(const QUuid& conversation)
{
    closeCovering(true);
    setSelection(conversation);
    inViewMayHaveChanged();
    workspaceFocus_.activate();
}

void ConversationList::wizzConversation(const QUuid& conversation)
{
    // Keyboard focus stays where the user has it: a password being typed elsewhere must not land
    // in the composer. The conversation shows, the window comes up and asks for attention.
    closeCovering(true);
    setSelection(conversation);
    inViewMayHaveChanged();
    workspaceFocus_.raiseWithoutFocus();
}

// ----- The in-app notice ------------------------------------------------------------------------

void ConversationList::setMessageNotice(std::optional<MessageNotice> notice)
{
    // Setting an equal notice emits no signal, so observers hear of real changes only.
    if (messageNotice_ == notice) return;
    messageNotice_ = notice;
    Q_EMIT messageNoticeChanged();
}

std::optional<ConversationList::MessageNotice> ConversationList::messageNoticeBanner() const
{
    if (!messageNotice_) return std::nullopt;
    // The notice is hidden, not cleared, while its conversation is in view. It is returned again
    // if the user moves elsewhere before it is dismissed.
    if (conversationInView() == messageNotice_->conversation) return std::nullopt;
    return messageNotice_;
}

void ConversationList::openMessageNotice(const MessageNotice& notice)
{
    dismissMessageNotice(notice);
    openConversation(notice.conversation);
}

void ConversationList::dismissMessageNotice(const MessageNotice& notice)
{
    if (environment_.inbox.dismissNotice) environment_.inbox.dismissNotice(notice.id);
    // The identifiers are compared because a newer notice may have taken the place of the one
    // being dismissed, and it must stay. The inbox is told in either case.
    if (messageNotice_ && messageNotice_->id == notice.id) setMessageNotice(std::nullopt);
}

// ----- Sheets and the workspace's own actions ---------------------------------------------------

std::optional<parlume::FriendInvitationLink> ConversationList::storedInvitation() const
{
    // Surrounding white space is dropped before strict parsing. Blank text gives an invalid URL
    // and so no invitation, as does a URL that fromURL rejects by throwing.
    const QUrl url(invitationLink_.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    try {
        return parlume::FriendInvitationLink::fromURL(url);
    } catch (...) {
        return std::nullopt;
    }
}

void ConversationList::profileSaved(bool returnToFriends)
{
    if (returnToFriends) setSheet(Sheet::of(Sheet::Kind::friends));
}

void ConversationList::openCreatedConversation(const QUuid& conversation)
{
    directory_.revealConversation(conversation);
    setSheet(std::nullopt);
    setShowPreferences(false);
    setChatPanel(std::nullopt);
    setSelection(conversation);
}

void ConversationList::archiveConversation(const QUuid& conversation)
{
    // A conversation with no stored archive state counts as not archived, so the first call
    // archives it and the next one brings it back.
    const bool archived = directory_.presentation(conversation).archived.value_or(false);
    directory_.setArchived(!archived, std::nullopt, conversation);
}

// ----- Deep links -------------------------------------------------------------------------------

void ConversationList::openDeepLink(const QString& link)
{
    // Until the account is read, whether it exists (onboarding or friends sheet) and who its
    // contacts are (key verification) is unknown.
    if (directory_.loading()) {
        waitingLinks_.append(link);
        return;
    }
    handleDeepLink(link);
}

void ConversationList::openWaitingLinks()
{
    if (directory_.loading()) return;
    // The member is emptied before the first link is handled, so a link queued meanwhile goes into
    // the new list and does not disturb this loop.
    for (const QString& link : std::exchange(waitingLinks_, {}))
        handleDeepLink(link);
}

// The host selects the action, and links of another scheme are ignored. The caller must have
// checked that the directory is no longer loading, since the key check reads the contacts and the
// invitation branch depends on whether an account is configured.
void ConversationList::handleDeepLink(const QString& link)
{
    const QUrl url(link);
    if (url.scheme() != QLatin1String("parlume")) return;
    const QString host = url.host();
    if (host == QLatin1String("coffre")) return;
    if (host == QLatin1String("associer")) {
        setSheet(Sheet{.kind = Sheet::Kind::linkDevice, .text = url.toString(QUrl::FullyEncoded)});
        qCInfo(lcShell) << "A link opened the device-link sheet";
        return;
    }
    if (host == QLatin1String("verifier-cle")) {
        const auto verification = IdentityVerificationLink::fromText(link);
        const auto& settings = directory_.settings();
        // The link must parse, the settings must be present and the device must match a contact.
        // If any of these fails, the same error is shown.
        const bool known = verification && settings &&
                           std::any_of(settings->contacts.begin(), settings->contacts.end(),
                                       [&](const auto& contact) { return contact.id == verification->device; });
        if (!known) {
            setContactError(unknownVerificationLinkText);
            return;
        }
        setSheet(Sheet{.kind = Sheet::Kind::verifyIdentity, .link = verification});
        return;
    }

    // Any other link is a friend invitation; its text is kept for the friends sheet or the
    // onboarding either way.
    setInvitationLink(url.toString(QUrl::FullyEncoded));
    // Validity only decides what is shown. Without an account, a valid invitation closes the sheet
    // and leaves the onboarding in view, while an invalid one opens the friends sheet. With an
    // account, the friends sheet opens either way.
    bool valid = true;
    try {
        parlume::FriendInvitationLink::fromURL(url);
    } catch (...) {
        valid = false;
    }
    if (!configured() && valid) {
        setSheet(std::nullopt);
        qCInfo(lcShell) << "A link brought an invitation for the onboarding";
    } else {
        setSheet(Sheet::of(Sheet::Kind::friends));
        qCInfo(lcShell) << "A link opened the friends sheet";
    }
}

// ----- Removal ----------------------------------------------------------------------------------

QCoro::Task<void> ConversationList::removeConversation(QUuid conversation)
{
    // One removal runs at a time, whatever the conversation. A second call throws CancelledError,
    // which runRemoval swallows, so the user sees no error.
    if (removalInProgress_) throw parlume::CancelledError();
    removalInProgress_ = true;
    const parlume::CancellationToken lifetime = lifetime_.token();
    const auto remove = environment_.removeConversation;
    try {
        if (!remove) throw std::runtime_error("conversation removal is not available");
        co_await remove(conversation);
    } catch (...) {
        // After the lifetime is cancelled the flag may no longer exist, so it is written only
        // while the workspace is alive. The error goes on to the caller in both cases.
        if (!lifetime.isCancelled()) removalInProgress_ = false;
        throw;
    }
    lifetime.throwIfCancelled();
    if (environment_.removedThrough && environment_.inbox.forgetConversation) {
        // The inbox is told to forget only up to the point that removedThrough gives. Without such
        // a point it is left unchanged.
        if (const auto through = environment_.removedThrough(conversation))
            environment_.inbox.forgetConversation(conversation, *through);
    }
    // The selection is read after the wait, so a conversation the user picked meanwhile stays
    // selected.
    if (selection_ == conversation) setSelection(std::nullopt);
    removalInProgress_ = false;
}

namespace {

// Nobody awaits this task, so every failure has to end here, either as a contact error or in
// silence.
QCoro::Task<void> runRemoval(ConversationList& root, QUuid conversation, parlume::CancellationToken lifetime)
{
    try {
        co_await parlume::guarded(lifetime, root.removeConversation(conversation));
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

void ConversationList::confirmRemoval(const QUuid& conversation)
{
    // The pending confirmation is cleared first, because the coroutine starts running inside the
    // call below.
    chatToRemove_.reset();
    runRemoval(*this, conversation, lifetime_.token());
}

} // namespace zelvo
