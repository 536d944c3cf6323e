/*
 * Looks contacts up in the settings of a directory and puts them in name order. contactOf() is the
 * search behind accountName(); both orderings go through sortName(), so sorting a list and
 * comparing two contacts agree.
 */
#include "ZelvoChat/Calls/CallContacts.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Platform/NaturalNameOrder.h"

#include <algorithm>

namespace zelvo {

namespace {

// Contacts without a name thus still sort by differing texts instead of all being equal.
QString sortName(const parlume::ConversationSettings::Contact& contact)
{
    return contact.name.isEmpty() ? parlume::uuidText(contact.id) : contact.name;
}

} // namespace

bool contactSortsBefore(const parlume::ConversationSettings::Contact& first,
                        const parlume::ConversationSettings::Contact& second)
{
    return NaturalNameOrder()(sortName(first), sortName(second));
}

void sortContactsByName(std::vector<parlume::ConversationSettings::Contact>& contacts)
{
    const NaturalNameOrder order;
    std::stable_sort(contacts.begin(), contacts.end(),
                     [&](const auto& first, const auto& second) { return order(sortName(first), sortName(second)); });
}

void throwEnded()
{
    throw parlume::VideoCallError(parlume::VideoCallError::Case::ended);
}

const parlume::ConversationSettings::Contact* contactOf(const ConversationDirectory& directory, const QUuid& account)
{
    // Without settings there are no contacts to search. The pointer returned leads into the
    // settings' own list, so it is good only as long as that list is unchanged.
    const auto& settings = directory.context().settings();
    if (!settings) return nullptr;
    for (const auto& contact : settings->contacts) {
        if (contact.id == account) return &contact;
    }
    return nullptr;
}

std::optional<QString> accountName(const ConversationDirectory& directory, const QUuid& account)
{
    const parlume::ConversationSettings::Contact* contact = contactOf(directory, account);
    if (!contact) return std::nullopt;
    if (const auto custom = directory.presentations().presentation(contact->id).customTitle) return *custom;
    return directory.names().profileName(*contact);
}

} // namespace zelvo
