#include "ZelvoChat/Directory/ConversationSecurityLevel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/ClientReport.h"
#include "ZelvoChat/Security/AdvisoryCatalog.h"
#include "ZelvoChat/Security/ConversationReleaseVersions.h"
#include "ZelvoChat/Security/ConversationSecurityPresentation.h"
#include "ZelvoChat/Security/SecurityTicker.h"

namespace zelvo {

ConversationSecurity::Level conversationSecurityLevel(const ConversationDirectory& directory,
                                                      const std::vector<ConversationSecurityMember>& members,
                                                      const QDateTime& now)
{
    namespace Presentation = ConversationSecurityPresentation;
    Presentation::Inputs inputs;
    inputs.members = members;
    if (const auto& settings = directory.settings()) {
        for (const auto& contact : settings->contacts) {
            if (contact.verifiedByInvitation.value_or(false)) inputs.invitationKeys[contact.id] = contact.publicKey;
        }
    }
    if (directory.identity()) inputs.ownKey = directory.identity()->publicKeyText();
    inputs.ownReport = currentProfileClient();
    inputs.contactProfiles = &directory.contactProfiles();
    inputs.groupProfiles = &directory.groupProfiles();
    inputs.catalog = &advisoryCatalog();
    inputs.published = &ConversationReleaseVersions::shared().versions();
    return Presentation::evaluate(inputs, ConversationIdentityReview::loadReviews(directory.settingsStore()), now)
        .level;
}

ConversationSecurityWatch::ConversationSecurityWatch(ConversationDirectory& directory, QObject* context,
                                                     std::function<void()> changed)
    : ticker_(SecurityTicker::of(directory.clock()))
{
    QObject::connect(ticker_.get(), &SecurityTicker::tick, context, changed);
    QObject::connect(&ConversationReleaseVersions::shared(), &ConversationReleaseVersions::versionsChanged, context,
                     changed);
    QObject::connect(&directory, &ConversationDirectory::contactProfilesChanged, context, changed);
    QObject::connect(&directory, &ConversationDirectory::groupProfilesChanged, context, changed);
    QObject::connect(&directory.settingsStore(), &parlume::SettingsStore::changed, context,
                     [changed](const QString& key) {
                         if (key == ConversationIdentityReview::storageKey) changed();
                     });
}

ConversationSecurityWatch::~ConversationSecurityWatch() = default;

} // namespace zelvo
