#include "ZelvoChat/Inbox/InboxProfileCardModel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxAvatar.h"

namespace zelvo {

InboxProfileCardModel::InboxProfileCardModel(ConversationDirectory& directory, std::function<QDateTime()> currentDate,
                                             std::function<void()> openProfile, QObject* parent)
    : QObject(parent), directory_(directory), currentDate_(std::move(currentDate)),
      openProfile_(std::move(openProfile)), statusEditor_(directory)
{
    for (const auto signal : {&ConversationDirectory::settingsChanged, &ConversationDirectory::ownProfileChanged,
                              &ConversationDirectory::ownPseudoChanged})
        connect(&directory_, signal, this, &InboxProfileCardModel::changed);
}

bool InboxProfileCardModel::shown() const
{
    return directory_.settings().has_value();
}

QString InboxProfileCardModel::name() const
{
    const auto& profile = directory_.ownProfile();
    if (profile && profile->displayName && !profile->displayName->trimmed().isEmpty()) return *profile->displayName;
    if (const auto pseudo = directory_.ownPseudo(); pseudo && !pseudo->isEmpty()) return *pseudo;
    return QStringLiteral("Moi");
}

QString InboxProfileCardModel::initials() const
{
    return avatarInitials(name());
}

QColor InboxProfileCardModel::avatarColor() const
{
    const auto& settings = directory_.settings();
    return zelvo::avatarColor(settings ? settings->device : QUuid());
}

QString InboxProfileCardModel::availability() const
{
    const auto& profile = directory_.ownProfile();
    return parlume::title(profile ? profile->presenceStatus(currentDate_()) : parlume::ProfilePresence::Status::none);
}

QString InboxProfileCardModel::message() const
{
    const auto& profile = directory_.ownProfile();
    if (!profile) return {};
    if (profile->presence && profile->presence->message) return *profile->presence->message;
    return profile->message.value_or(QString());
}

StatusMessage InboxProfileCardModel::styledMessage() const
{
    const auto& profile = directory_.ownProfile();
    // A presence message replaces the status, and carries no runs.
    if (!profile || (profile->presence && profile->presence->message)) return {message(), {}};
    return {message(), profile->messageStyles.value_or(std::vector<parlume::ProfileMessageStyle>{})};
}

void InboxProfileCardModel::openProfile()
{
    if (shown() && openProfile_) openProfile_();
}

} // namespace zelvo

#include "moc_InboxProfileCardModel.cpp"
