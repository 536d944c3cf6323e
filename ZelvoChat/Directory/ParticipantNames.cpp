// The names, pseudonyms and avatars the views show for the account, its contacts and the members
// of its groups, and the contacts in the order the lists show them.

#include "ZelvoChat/Directory/ParticipantNames.h"

#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Directory/ContactProfiles.h"
#include "ZelvoChat/Directory/ConversationPresentations.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/NameCollation.h"

#include <algorithm>

namespace zelvo {

using parlume::DeviceProfile;

ParticipantNames::ParticipantNames(const DirectoryContext& context, const ConversationPresentations& presentations,
                                   const ContactProfiles& profiles)
    : context_(context), presentations_(presentations), profiles_(profiles)
{}

std::optional<QString> ParticipantNames::groupMemberName(const QUuid& id) const
{
    for (const auto& group : context_.groups()) {
        for (const auto& member : group.details.group.members) {
            if (member.id == id) return member.name;
        }
    }
    return std::nullopt;
}

std::optional<QString> ParticipantNames::participantName(const QUuid& id) const
{
    if (const ChatPresentation shown = presentations_.presentation(id); shown.customTitle) return shown.customTitle;
    if (!context_.stoppedStatus(id)) {
        if (const DeviceProfile* profile = profiles_.profileOf(id)) {
            if (profile->displayName && !profile->displayName->isEmpty()) return profile->displayName;
        } else if (const auto cached = context_.cachedIdentities().find(id);
                   cached != context_.cachedIdentities().end() && cached->second.name) {
            return cached->second.name;
        }
    }
    if (context_.settings()) {
        const auto& contacts = context_.settings()->contacts;
        const auto contact = std::find_if(contacts.begin(), contacts.end(), [&](const auto& c) { return c.id == id; });
        if (contact != contacts.end()) return profileName(*contact);
    }
    return groupMemberName(id);
}

ComposerMention ParticipantNames::mention(const QUuid& id, const QString& fallbackName) const
{
    ComposerMention mention{id, participantName(id).value_or(fallbackName), std::nullopt};
    // A contact's own profile decides, even without a pseudonym; a group profile only stands in.
    if (const auto contact = profiles_.contactProfiles().find(id); contact != profiles_.contactProfiles().end())
        mention.handle = contact->second.pseudo;
    else if (const auto member = profiles_.groupProfiles().find(id); member != profiles_.groupProfiles().end())
        mention.handle = member->second.pseudo;
    return mention;
}

QString ParticipantNames::profileName(const parlume::ConversationSettings::Contact& contact) const
{
    if (!context_.stoppedStatus(contact.id)) {
        const auto published = profiles_.contactProfiles().find(contact.id);
        if (published != profiles_.contactProfiles().end()) {
            // A published profile decides, even with an empty name; without a name the cached one
            // is older than it and does not count.
            if (published->second.displayName) return *published->second.displayName;
        } else {
            const auto cached = context_.cachedIdentities().find(contact.id);
            if (cached != context_.cachedIdentities().end() && cached->second.name) return *cached->second.name;
        }
    }
    if (!contact.name.isEmpty()) return contact.name;
    return parlume::uuidText(contact.id);
}

QString ParticipantNames::authorName(const QUuid& author) const
{
    std::optional<QString> raw;
    if (context_.settings() && author == context_.settings()->device) {
        // The account's own display name, else its pseudonym; a blank display name falls back to
        // the pseudonym too, rather than leaving the account's own messages unnamed.
        raw = parlume::MessageContent::authorExcerpt(ownDisplayName());
        if (!raw) raw = context_.ownPseudo();
    } else if (const DeviceProfile* profile = profiles_.profileOf(author); profile && profile->displayName) {
        raw = profile->displayName;
    } else if (const auto cached = context_.cachedIdentities().find(author);
               cached != context_.cachedIdentities().end() && cached->second.name) {
        raw = cached->second.name;
    } else {
        const Contact* contact = nullptr;
        if (context_.settings()) {
            for (const auto& c : context_.settings()->contacts) {
                if (c.id == author) {
                    contact = &c;
                    break;
                }
            }
        }
        raw = contact ? std::optional(profileName(*contact)) : groupMemberName(author);
    }
    return parlume::MessageContent::authorExcerpt(raw).value_or(unknownAuthorText);
}

std::optional<QByteArray> ParticipantNames::avatar(const QUuid& id) const
{
    if (context_.stoppedStatus(id)) return std::nullopt;
    if (context_.settings() && id == context_.settings()->device) return ownAvatar();
    if (const DeviceProfile* profile = profiles_.profileOf(id)) return profile->avatar;
    if (const auto cached = context_.cachedIdentities().find(id); cached != context_.cachedIdentities().end())
        return cached->second.avatar;
    return std::nullopt;
}

std::optional<QByteArray> ParticipantNames::ownAvatar() const
{
    if (context_.ownProfile()) return context_.ownProfile()->avatar;
    if (!context_.settings()) return std::nullopt;
    const auto cached = context_.cachedIdentities().find(context_.settings()->device);
    return cached == context_.cachedIdentities().end() ? std::nullopt : cached->second.avatar;
}

std::optional<QString> ParticipantNames::ownDisplayName() const
{
    if (context_.ownProfile()) return context_.ownProfile()->displayName;
    if (!context_.settings()) return std::nullopt;
    const auto cached = context_.cachedIdentities().find(context_.settings()->device);
    return cached == context_.cachedIdentities().end() ? std::nullopt : cached->second.name;
}

QString ParticipantNames::shownName(const Contact& contact) const
{
    if (const ChatPresentation shown = presentations_.presentation(contact.id); shown.customTitle)
        return *shown.customTitle;
    return profileName(contact);
}

bool ParticipantNames::contactPrecedes(const Contact& first, const Contact& second) const
{
    return NameCollation::compare(shownName(first), shownName(second)) < 0;
}

std::optional<ParticipantNames::Contact> ParticipantNames::activeContact(const QUuid& id) const
{
    if (context_.stoppedStatus(id)) return std::nullopt;
    return contact(id);
}

std::optional<ParticipantNames::Contact> ParticipantNames::contact(const QUuid& id) const
{
    if (!context_.settings()) return std::nullopt;
    const auto found = std::ranges::find(context_.settings()->contacts, id, &Contact::id);
    if (found == context_.settings()->contacts.end()) return std::nullopt;
    return *found;
}

std::vector<ParticipantNames::Contact> ParticipantNames::activeContacts() const
{
    if (!context_.settings()) return {};
    std::vector<Contact> active;
    for (const auto& contact : context_.settings()->contacts) {
        if (!context_.stoppedStatus(contact.id)) active.push_back(contact);
    }
    // One name and one collation key per contact, rather than two lookups per comparison.
    std::vector<QString> names;
    names.reserve(active.size());
    for (const auto& contact : active)
        names.push_back(shownName(contact));
    std::vector<Contact> sorted;
    sorted.reserve(active.size());
    for (const std::size_t position : NameCollation::order(names))
        sorted.push_back(std::move(active[position]));
    return sorted;
}

} // namespace zelvo
