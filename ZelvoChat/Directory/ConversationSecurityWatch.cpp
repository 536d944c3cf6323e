#include "ZelvoChat/Directory/ConversationSecurityWatch.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/ClientReport.h"
#include "ZelvoChat/Security/ConversationReleaseVersions.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/Security/ConversationSecurityPresentation.h"
#include "ZelvoChat/Security/SecurityTicker.h"

namespace zelvo {

std::vector<ConversationSecurityMember> groupSecurityMembers(const parlume::GroupDirectoryEntry::Details& details,
                                                             const ConversationDirectory& directory)
{
    std::optional<QUuid> own;
    if (const auto& settings = directory.context().settings(); settings && !settings->device.isNull())
        own = settings->device;
    return ConversationSecurityMember::members(details, own, directory.profiles().contactProfiles(),
                                               directory.profiles().groupProfiles());
}

ConversationSecurityPresentation::Evaluation
conversationSecurityEvaluation(const ConversationDirectory& directory,
                               const std::vector<ConversationSecurityMember>& members, const QDateTime& now,
                               const std::optional<ConversationSecurity::Catalog>* catalog,
                               std::optional<parlume::ConversationSecurity::Encryption> media,
                               std::optional<parlume::ConversationSecurity::Tunnel> tunnel)
{
    namespace Presentation = ConversationSecurityPresentation;
    Presentation::Inputs inputs;
    inputs.members = members;
    if (const auto& settings = directory.context().settings()) {
        for (const auto& contact : settings->contacts) {
            if (contact.verifiedByInvitation.value_or(false)) inputs.invitationKeys[contact.id] = contact.publicKey;
        }
    }
    if (directory.context().identity()) inputs.ownKey = directory.context().identity()->publicKeyText();
    inputs.ownReport = currentProfileClient();
    inputs.contactProfiles = &directory.profiles().contactProfiles();
    inputs.groupProfiles = &directory.profiles().groupProfiles();
    inputs.catalog = catalog ? catalog : &ConversationSecurity::Catalog::fromResource();
    inputs.published = &ConversationReleaseVersions::shared().versions();
    inputs.media = media;
    inputs.tunnel = tunnel;
    return Presentation::evaluate(inputs, ConversationIdentityReview::loadReviews(directory.context().settingsStore()),
                                  now);
}

ConversationSecurity::Level conversationSecurityLevel(const ConversationDirectory& directory,
                                                      const std::vector<ConversationSecurityMember>& members,
                                                      const QDateTime& now,
                                                      const std::optional<ConversationSecurity::Catalog>* catalog)
{
    return conversationSecurityEvaluation(directory, members, now, catalog).level;
}

ConversationSecurityWatch::ConversationSecurityWatch(ConversationDirectory& directory, QObject* context,
                                                     std::function<void()> changed,
                                                     ConversationSecurityControl* shownBy)
    : directory_(directory), context_(context), changed_(std::move(changed))
{
    const auto changedNow = changed_;
    QObject::connect(&ConversationReleaseVersions::shared(), &ConversationReleaseVersions::versionsChanged, context,
                     changedNow);
    QObject::connect(&directory, &ConversationDirectory::contactProfilesChanged, context, changedNow);
    QObject::connect(&directory, &ConversationDirectory::groupProfilesChanged, context, changedNow);
    QObject::connect(&directory.context().settingsStore(), &parlume::SettingsStore::changed, context,
                     [changedNow](const QString& key) {
                         if (key == ConversationIdentityReview::storageKey) changedNow();
                     });
    if (!shownBy) {
        tick(true);
        return;
    }
    QObject::connect(shownBy, &ConversationSecurityControl::shownChanged, context,
                     [this, shownBy] { tick(shownBy->shown()); });
    tick(shownBy->shown());
}

void ConversationSecurityWatch::tick(bool running)
{
    if (!running) {
        ticker_.reset();
        return;
    }
    if (ticker_) return;
    ticker_ = SecurityTicker::of(directory_.context().clock());
    QObject::connect(ticker_.get(), &SecurityTicker::tick, context_, changed_);
    // Shown again after a while: the level may have moved meanwhile.
    changed_();
}

ConversationSecurityWatch::~ConversationSecurityWatch() = default;

} // namespace zelvo
