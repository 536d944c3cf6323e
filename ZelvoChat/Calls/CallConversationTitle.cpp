/*
 * Looks up the shown title of a call's conversation in the directory and hooks one callback to the
 * signals after which that title may read differently. The lookup keeps no state, so whoever shows
 * the title runs it again each time the callback fires.
 */
#include "ZelvoChat/Calls/CallConversationTitle.h"

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

QString callConversationTitle(const ConversationDirectory& directory, const std::optional<QUuid>& chat)
{
    if (!chat) return {};
    // A custom title set to nothing names nothing: the group's or the contact's name shows.
    if (const auto custom = directory.presentations().presentation(*chat).customTitle; custom && !custom->isEmpty())
        return *custom;
    // Groups are searched before contacts, and a group that matches returns its title even when
    // that is empty.
    for (const VerifiedGroup& group : directory.context().groups())
        if (group.id() == *chat) return group.details.group.title;
    if (const auto& settings = directory.context().settings())
        for (const auto& contact : settings->contacts)
            if (contact.id == *chat) return directory.names().profileName(contact);
    return {};
}

void followCallTitle(QObject* receiver, VideoCallModel& video, ConversationDirectory& directory,
                     const std::function<void()>& changed)
{
    // The receiver is the context object of each connection, so Qt drops them when it is
    // destroyed.
    QObject::connect(&video, &VideoCallModel::stateChanged, receiver, changed);
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::groupsChanged,
          &ConversationDirectory::chatPresentationsChanged, &ConversationDirectory::contactProfilesChanged})
        QObject::connect(&directory, signal, receiver, changed);
}

} // namespace zelvo
