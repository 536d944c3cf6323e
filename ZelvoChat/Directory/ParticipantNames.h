#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"

namespace zelvo {

class ContactProfiles;
class ConversationPresentations;
class DirectoryContext;

// What the composer inserts when the user names a participant.
struct ComposerMention {
    QUuid id;
    QString name;
    // The participant's pseudonym, when a profile gives one.
    std::optional<QString> handle;

    bool operator==(const ComposerMention&) const = default;
};

// The names, pseudonyms and avatars the views show for the account, its contacts and the members
// of its groups, each from the first source that has one (custom title, published profile, cached
// identity, stored name, group roster), and the contacts in the order the lists show them. It only
// reads: the presentation records, the profiles and the context's account.
class ParticipantNames {
public:
    using Contact = parlume::ConversationSettings::Contact;

    static inline const QString unknownAuthorText = QStringLiteral("Auteur inconnu");

    ParticipantNames(const DirectoryContext& context, const ConversationPresentations& presentations,
                     const ContactProfiles& profiles);

    std::optional<QString> participantName(const QUuid& id) const;
    // The participant's name (else `fallbackName`) and the pseudonym of its contact profile, else
    // of its group profile.
    ComposerMention mention(const QUuid& id, const QString& fallbackName) const;
    // The contact's profile name, else its cached identity's, else its stored name, else its id.
    QString profileName(const Contact& contact) const;
    // Never empty: "Auteur inconnu" when no source names the author.
    QString authorName(const QUuid& author) const;
    std::optional<QByteArray> avatar(const QUuid& id) const;
    std::optional<QByteArray> ownAvatar() const;
    std::optional<QString> ownDisplayName() const;
    // The contacts not stopped, sorted by shown name (stable).
    std::vector<Contact> activeContacts() const;
    // One of them, found without sorting the others.
    std::optional<Contact> activeContact(const QUuid& id) const;
    // A contact of the account, active or stopped.
    std::optional<Contact> contact(const QUuid& id) const;
    bool contactPrecedes(const Contact& first, const Contact& second) const;
    // The name the lists show a contact under: its custom title, else its profile name.
    QString shownName(const Contact& contact) const;

private:
    std::optional<QString> groupMemberName(const QUuid& id) const;

    const DirectoryContext& context_;
    const ConversationPresentations& presentations_;
    const ContactProfiles& profiles_;
};

} // namespace zelvo
