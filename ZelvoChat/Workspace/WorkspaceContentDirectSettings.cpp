#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

WorkspaceContent::DirectSettings WorkspaceContent::directSettings(const Contact& contact) const
{
    DirectSettings settings;
    settings.id = contact.id;
    settings.active = !directory_.context().stoppedStatus(contact.id).has_value();
    settings.profile = activeProfile(contact.id);
    settings.name = shownTitle(contact);
    if (settings.profile && settings.profile->pseudo && !settings.profile->pseudo->isEmpty())
        settings.handleLine = QLatin1Char('@') + *settings.profile->pseudo;
    if (settings.active) settings.durationModel = directory_.conversationModels().model(contact);
    // Only a well-formed key can be compared with the one the contact shows.
    const auto key = parlume::decodeBase64Strict(QStringView(contact.publicKey));
    settings.showsKeyVerification = settings.active && key && key->size() == 32;
    settings.showsSharingDetails = settings.active;
    settings.member = SecurityMember{.id = contact.id, .name = settings.name, .key = contact.publicKey};
    settings.actions = settingsActions(contact.id);
    return settings;
}

} // namespace zelvo
