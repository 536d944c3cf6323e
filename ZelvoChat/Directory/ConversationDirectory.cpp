#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

ConversationDirectory::ConversationDirectory(Environment environment, QObject* parent)
    : QObject(parent), context_(std::move(environment))
{
    forwardSignals();
    storedAccount_.loadStoredAccount();
}

ConversationDirectory::~ConversationDirectory() = default;

void ConversationDirectory::forwardSignals()
{
    const auto forward = [this](const auto* part, auto signal, auto mine) { connect(part, signal, this, mine); };
    // The context's first, each before anything else that listens, so that the directory's
    // signals come in the order the state changes.
    forward(&context_, &DirectoryContext::settingsChanged, &ConversationDirectory::settingsChanged);
    forward(&context_, &DirectoryContext::connectionErrorChanged, &ConversationDirectory::connectionErrorChanged);
    forward(&context_, &DirectoryContext::setupConnectionErrorChanged,
            &ConversationDirectory::setupConnectionErrorChanged);
    forward(&context_, &DirectoryContext::setupCredentialRejectedChanged,
            &ConversationDirectory::setupCredentialRejectedChanged);
    forward(&context_, &DirectoryContext::needsOnboardingChanged, &ConversationDirectory::needsOnboardingChanged);
    forward(&context_, &DirectoryContext::ownPseudoChanged, &ConversationDirectory::ownPseudoChanged);
    forward(&context_, &DirectoryContext::friendStatusChanged, &ConversationDirectory::friendStatusChanged);
    forward(&context_, &DirectoryContext::ownProfileChanged, &ConversationDirectory::ownProfileChanged);
    forward(&context_, &DirectoryContext::groupsChanged, &ConversationDirectory::groupsChanged);
    forward(&context_, &DirectoryContext::offlineDirectoryChanged, &ConversationDirectory::offlineDirectoryChanged);
    forward(&context_, &DirectoryContext::cachedIdentitiesChanged, &ConversationDirectory::cachedIdentitiesChanged);

    forward(&storedAccount_, &StoredAccount::loadingChanged, &ConversationDirectory::loadingChanged);
    forward(&presentations_, &ConversationPresentations::chatPresentationsChanged,
            &ConversationDirectory::chatPresentationsChanged);
    forward(&friends_, &FriendRequests::respondingToFriendRequestsChanged,
            &ConversationDirectory::respondingToFriendRequestsChanged);
    forward(&profiles_, &ContactProfiles::contactProfilesChanged, &ConversationDirectory::contactProfilesChanged);
    forward(&profiles_, &ContactProfiles::groupProfilesChanged, &ConversationDirectory::groupProfilesChanged);
    forward(&mutes_, &ConversationMutes::conversationMutesChanged, &ConversationDirectory::conversationMutesChanged);
    forward(&mutes_, &ConversationMutes::changingMuteChanged, &ConversationDirectory::changingMuteChanged);
    forward(&meetingNotes_, &PrivateMeetingNotes::privateMeetingNotesChanged,
            &ConversationDirectory::privateMeetingNotesChanged);
    forward(&appearances_, &SharedAppearances::appearanceErrorsChanged,
            &ConversationDirectory::appearanceErrorsChanged);
}

} // namespace zelvo

#include "moc_ConversationDirectory.cpp"
