/*
 * Connects the workspace root, the directory, the settings and the call model to the views. Their
 * signals are gathered into contentChanged, columnChanged and detailChanged, after which the views
 * ask again and the answers are read from the current state. User actions are passed on to the
 * root's covers, sheets, panels and focus. Work that runs as a coroutine holds a token of this
 * object's lifetime, and its failures end up as the root's contact error.
 */
#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

WorkspaceContent::WorkspaceContent(ConversationList& root, WorkspaceServices services, QObject* parent)
    : QObject(parent), root_(root), directory_(root.context().directory), services_(std::move(services))
{
    // The row menu and the onboarding receive this object before its constructor has finished: the
    // references and services are set, but securityWatch_ is still null.
    rowMenu_ = new WorkspaceRowMenu(*this, this);
    onboarding_ = new WorkspaceOnboarding(*this, this);
    const auto content = [this] { Q_EMIT contentChanged(); };
    // A column change also tells detailChanged, since the call state and the open panel are inputs
    // of both.
    const auto column = [this] {
        Q_EMIT columnChanged();
        Q_EMIT detailChanged();
    };
    const auto detail = [this] { Q_EMIT detailChanged(); };
    connect(&directory_, &ConversationDirectory::needsOnboardingChanged, this, content);
    connect(&directory_, &ConversationDirectory::settingsChanged, this, content);
    connect(&directory_, &ConversationDirectory::settingsChanged, this, detail);
    connect(&root_, &ConversationList::invitationLinkChanged, this, content);
    connect(&root_.context().settings, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        // Other settings keys are ignored here; of the stored settings, this one alone moves
        // contentChanged.
        if (key == enrollmentRelayKey) Q_EMIT contentChanged();
    });
    // The header's security level.
    securityWatch_ = std::make_unique<ConversationSecurityWatch>(directory_, this, detail);
    connect(&root_, &ConversationList::selectionChanged, this, &WorkspaceContent::selectionChanged);
    connect(&root_, &ConversationList::chatPanelChanged, this, column);
    connect(&root_.context().video, &VideoCallModel::stateChanged, this, column);
    // The braced list needs one common signal type, so a signal with other parameters has to be
    // connected separately.
    for (const auto signal :
         {&ConversationDirectory::groupsChanged, &ConversationDirectory::contactProfilesChanged,
          &ConversationDirectory::friendStatusChanged, &ConversationDirectory::chatPresentationsChanged,
          &ConversationDirectory::conversationMutesChanged, &ConversationDirectory::changingMuteChanged})
        connect(&directory_, signal, this, detail);
    connect(&root_, &ConversationList::showPreferencesChanged, this, [this] {
        // Opening the preferences takes the keyboard focus from the conversation's text field.
        if (!root_.covers().showPreferences()) return;
        // A counter rather than a flag: every opening gives a new value (0, 1, 2), so QML sees a
        // change each time without anything being reset. Closing returns above and leaves it as it
        // is.
        ++focusReleases_;
        Q_EMIT focusReleasesChanged();
    });
    // The selection observer runs once when the content first shows.
    root_.context().video.setSelectedScreenshotConversation(root_.selection());
}

WorkspaceContent::~WorkspaceContent()
{
    // Runs before the members are destroyed, so a coroutine that resumes later finds its token
    // cancelled and stops before it touches this object.
    lifetime_.cancel();
}

parlume::SettingsStore& WorkspaceContent::store() const
{
    return root_.context().settings;
}

void WorkspaceContent::selectionChanged()
{
    // In-call screenshots go to the conversation on screen. The root itself closes the panels of
    // other conversations when the selection moves.
    root_.context().video.setSelectedScreenshotConversation(root_.selection());
    Q_EMIT columnChanged();
    Q_EMIT detailChanged();
}

// ----- Workspace layout -------------------------------------------------------------------------

void WorkspaceContent::openPreferences()
{
    root_.covers().setShowPreferences(true);
}

void WorkspaceContent::goBack()
{
    root_.covers().setShowPreferences(false);
}

void WorkspaceContent::addFriend()
{
    root_.sheets().setSheet(WorkspaceSheet::of(WorkspaceSheet::Kind::friends));
}

void WorkspaceContent::openProfile()
{
    root_.sheets().setSheet(WorkspaceSheet{.kind = WorkspaceSheet::Kind::profile, .returnToFriends = false});
}

void WorkspaceContent::openAssistant()
{
    // A missing assistantClient callback and one that gives no client both count as not offered,
    // and the call then does nothing.
    if (offersAssistant()) root_.sheets().setSheet(WorkspaceSheet::of(WorkspaceSheet::Kind::assistant));
}

void WorkspaceContent::newChat()
{
    root_.panels().openNewChatPanel();
}

void WorkspaceContent::returnToChat()
{
    root_.workspaceFocus().activate();
}

std::optional<QUuid> WorkspaceContent::activeCallChat() const
{
    return root_.context().video.state().activeCallConversationID;
}

bool WorkspaceContent::offersGroupOptions(const QUuid& group) const
{
    return acceptedGroupWith(group).has_value();
}

// ----- Detail column ----------------------------------------------------------------------------

bool WorkspaceContent::showsPane() const
{
    return root_.selection().has_value();
}

bool WorkspaceContent::paneCovered() const
{
    return root_.panels().chatPanel().has_value();
}

bool WorkspaceContent::showsPlaceholder() const
{
    // With neither selection nor panel the placeholder shows. With a panel but no selection only
    // the panel shows, and with both the pane stays present but covered.
    return !root_.selection() && !root_.panels().chatPanel();
}

bool WorkspaceContent::showsSecondaryPanel() const
{
    return paneCovered();
}

bool WorkspaceContent::radioAvailable() const
{
    return !root_.context().video.state().activeCallID;
}

// ----- Shared look-ups --------------------------------------------------------------------------

std::optional<parlume::DeviceProfile> WorkspaceContent::activeProfile(const QUuid& id) const
{
    if (directory_.context().stoppedStatus(id)) return std::nullopt;
    const auto& profiles = directory_.profiles().contactProfiles();
    const auto found = profiles.find(id);
    return found == profiles.end() ? std::nullopt : std::optional(found->second);
}

QString WorkspaceContent::shownTitle(const parlume::ConversationSettings::Contact& contact) const
{
    return directory_.names().shownName(contact);
}

std::optional<VerifiedGroup> WorkspaceContent::acceptedGroupWith(const QUuid& id) const
{
    for (const auto& group : directory_.context().groups())
        if (group.id() == id && group.accepted) return group;
    return std::nullopt;
}

QCoro::Task<void> WorkspaceContent::runReported(std::function<QCoro::Task<void>()> action)
{
    // The token and the action, taken by value, live in the coroutine's frame and stay valid if
    // this object goes away during the wait.
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before reportFailure because that uses members. On cancellation this throws and the
    // captured failure is dropped; otherwise the failure is reported and the caller sees a normal
    // completion.
    lifetime.throwIfCancelled();
    if (failure) reportFailure(failure);
}

void WorkspaceContent::reportFailure(std::exception_ptr failure)
{
    const auto& settings = directory_.context().settings();
    // Without account settings the message is built with an empty relay address.
    root_.setContactError(relayErrorMessage(failure, settings ? settings->relayConfiguration().address : QString()));
}

} // namespace zelvo

#include "moc_WorkspaceContent.cpp"
