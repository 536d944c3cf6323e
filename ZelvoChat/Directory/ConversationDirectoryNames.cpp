/*
 * Chooses the name and picture shown for a person, and sorts the contacts by name. The sources are
 * tried from the most to the least direct: a contact's profile, a group profile, the cached
 * identity, the contact's saved name, then the member name in a group. An id with a stopped status
 * skips the published and cached sources in participantName and avatar. The setters signal only
 * real changes, and the lookups read the maps afresh on each call.
 */
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Directory/NameCollation.h"

#include <algorithm>

namespace zelvo {

using parlume::DeviceProfile;

void ConversationDirectory::setContactProfile(const QUuid& contact, std::optional<DeviceProfile> profile)
{
    // No profile means removal; removing an absent one or setting an equal one stays silent.
    const auto found = contactProfiles_.find(contact);
    if (!profile) {
        if (found == contactProfiles_.end()) return;
        contactProfiles_.erase(found);
    } else {
        if (found != contactProfiles_.end() && found->second == *profile) return;
        contactProfiles_[contact] = std::move(*profile);
    }
    Q_EMIT contactProfilesChanged();
}

void ConversationDirectory::setGroupProfiles(std::map<QUuid, DeviceProfile> profiles)
{
    if (groupProfiles_ == profiles) return;
    groupProfiles_ = std::move(profiles);
    Q_EMIT groupProfilesChanged();
}

// The pointer leads into one of the two maps, so it must be used before a setter erases the entry
// or replaces the map, and not kept across a co_await.
const DeviceProfile* ConversationDirectory::profileOf(const QUuid& id) const
{
    if (const auto contact = contactProfiles_.find(id); contact != contactProfiles_.end()) return &contact->second;
    if (const auto member = groupProfiles_.find(id); member != groupProfiles_.end()) return &member->second;
    return nullptr;
}

std::optional<QString> ConversationDirectory::groupMemberName(const QUuid& id) const
{
    // The first group in groups_ that lists the id decides, even if another group holds a
    // different name.
    for (const auto& group : groups_) {
        for (const auto& member : group.details.group.members) {
            if (member.id == id) return member.name;
        }
    }
    return std::nullopt;
}

std::optional<QString> ConversationDirectory::participantName(const QUuid& id) const
{
    // A title chosen on this device wins over everything, also for a stopped id.
    if (const ChatPresentation shown = presentation(id); shown.customTitle) return shown.customTitle;
    if (!stoppedStatus(id)) {
        // The cached name is tried only when there is no profile at all. A profile without a
        // usable display name leads on to the settings' contact, then to the groups.
        if (const DeviceProfile* profile = profileOf(id)) {
            if (profile->displayName && !profile->displayName->isEmpty()) return profile->displayName;
        } else if (const auto cached = cachedIdentities_.find(id);
                   cached != cachedIdentities_.end() && cached->second.name) {
            return cached->second.name;
        }
    }
    if (settings_) {
        const auto& contacts = settings_->contacts;
        const auto contact = std::find_if(contacts.begin(), contacts.end(), [&](const auto& c) { return c.id == id; });
        if (contact != contacts.end()) return profileName(*contact);
    }
    return groupMemberName(id);
}

// Custom titles play no part here. Unlike in participantName, a profile without a display name
// still lets the cached name through, while a display name that is present ends the search even
// when empty.
QString ConversationDirectory::authorName(const QUuid& author) const
{
    std::optional<QString> raw;
    if (settings_ && author == settings_->device) {
        // The account's own display name, else its pseudonym; a blank display name falls back to
        // the pseudonym too, rather than leaving the account's own messages unnamed.
        raw = parlume::MessageContent::authorExcerpt(ownDisplayName());
        if (!raw) raw = ownPseudo();
    } else if (const DeviceProfile* profile = profileOf(author); profile && profile->displayName) {
        raw = profile->displayName;
    } else if (const auto cached = cachedIdentities_.find(author);
               cached != cachedIdentities_.end() && cached->second.name) {
        raw = cached->second.name;
    } else {
        const Contact* contact = nullptr;
        if (settings_) {
            for (const auto& c : settings_->contacts) {
                if (c.id == author) {
                    contact = &c;
                    break;
                }
            }
        }
        raw = contact ? std::optional(profileName(*contact)) : groupMemberName(author);
    }
    // Each source passes through the same excerpt, and a name that yields none becomes
    // unknownAuthorText, so the caller always gets a text.
    return parlume::MessageContent::authorExcerpt(raw).value_or(unknownAuthorText);
}

std::optional<QByteArray> ConversationDirectory::avatar(const QUuid& id) const
{
    if (stoppedStatus(id)) return std::nullopt;
    if (settings_ && id == settings_->device) return ownAvatar();
    // A known profile decides even without a picture: the cached one may be what the person has
    // since removed.
    if (const DeviceProfile* profile = profileOf(id)) return profile->avatar;
    if (const auto cached = cachedIdentities_.find(id); cached != cachedIdentities_.end()) return cached->second.avatar;
    return std::nullopt;
}

std::optional<QByteArray> ConversationDirectory::ownAvatar() const
{
    // Once the own profile is loaded the cache no longer counts, so a removed avatar does not come
    // back from it.
    if (ownProfile_) return ownProfile_->avatar;
    if (!settings_) return std::nullopt;
    const auto cached = cachedIdentities_.find(settings_->device);
    return cached == cachedIdentities_.end() ? std::nullopt : cached->second.avatar;
}

std::optional<QString> ConversationDirectory::ownDisplayName() const
{
    // Same rule as for the own avatar: the cached name serves only until ownProfile_ is set.
    if (ownProfile_) return ownProfile_->displayName;
    if (!settings_) return std::nullopt;
    const auto cached = cachedIdentities_.find(settings_->device);
    return cached == cachedIdentities_.end() ? std::nullopt : cached->second.name;
}

namespace {
QString sortName(const ConversationDirectory& directory, const ConversationDirectory::Contact& contact)
{
    // The custom title takes part in the order too, so a renamed contact is sorted under its new
    // title.
    if (const ChatPresentation shown = directory.presentation(contact.id); shown.customTitle) return *shown.customTitle;
    return directory.profileName(contact);
}
} // namespace

bool ConversationDirectory::contactPrecedes(const Contact& first, const Contact& second) const
{
    // Equal names precede each other in neither direction, as a sort's comparison requires.
    return NameCollation::compare(sortName(*this, first), sortName(*this, second)) < 0;
}

std::optional<ConversationDirectory::Contact> ConversationDirectory::activeContact(const QUuid& id) const
{
    if (!settings_ || stoppedStatus(id)) return std::nullopt;
    const auto found = std::ranges::find(settings_->contacts, id, &Contact::id);
    if (found == settings_->contacts.end()) return std::nullopt;
    // A copy, which stays valid when settings_ is replaced later.
    return *found;
}

std::vector<ConversationDirectory::Contact> ConversationDirectory::activeContacts() const
{
    if (!settings_) return {};
    std::vector<Contact> active;
    for (const auto& contact : settings_->contacts) {
        if (!stoppedStatus(contact.id)) active.push_back(contact);
    }
    // One name and one collation key per contact, rather than two lookups per comparison.
    std::vector<QString> names;
    names.reserve(active.size());
    // names[i] must belong to active[i], because the order below comes back as positions in this
    // list.
    for (const auto& contact : active)
        names.push_back(sortName(*this, contact));
    std::vector<Contact> sorted;
    sorted.reserve(active.size());
    // Each position may occur only once, since its contact is moved out. With active {Zoe, Ada}
    // and positions {1, 0}, the result is {Ada, Zoe}.
    for (const std::size_t position : NameCollation::order(names))
        sorted.push_back(std::move(active[position]));
    return sorted;
}

} // namespace zelvo
