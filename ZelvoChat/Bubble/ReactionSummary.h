#pragma once

// The two read-only views of a message's reactions, both derived from the occurrences the bubble
// displays (per participant, per emoji, one time per choice, this device's pending change
// applied): the summary that hangs on the bubble's lower edge, the author's reactions apart from
// everybody else's, and the groups the reaction details list, each emoji with the people who
// chose it.

#include "ZelvoChat/Conversation/MessageDecorations.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

struct MessageReactionStickers {
    struct Group {
        QString emoji;
        int count = 0;
        bool operator==(const Group&) const = default;
    };
    // The reaction the stickers animate; `revision` tells two stamps of one emoji apart.
    struct Stamp {
        QString emoji;
        bool byAuthor = false;
        int revision = 0;
        bool operator==(const Stamp&) const = default;
    };

    std::vector<Group> author;
    std::vector<Group> others;
    bool outgoing = false;
    std::optional<Stamp> stamp;

    bool operator==(const MessageReactionStickers&) const = default;

    // None when nobody reacted (not an empty summary). Each list in plain text order of its emoji;
    // the others' counts are added up over every participant but the author.
    static std::optional<MessageReactionStickers> of(const std::map<QUuid, MessageDecorations::Occurrences>& displayed,
                                                     const QUuid& author, bool outgoing);

    // The least width of the bubble's content with stickers under it: room for both sides, or one.
    double contentMinimumWidth() const { return !author.empty() && !others.empty() ? 114 : 68; }
};

struct ReactionPerson {
    QUuid device;
    QString name;
    QByteArray photo;
    std::vector<MessageDecorations::Time> times;
    bool operator==(const ReactionPerson&) const = default;
};

struct ReactionGroup {
    QString emoji;
    std::vector<ReactionPerson> people;
    bool operator==(const ReactionGroup&) const = default;
};

struct ReactionPersonLook {
    QString name;
    QByteArray photo;
};

// A participant's name and photo; none: the participant is not known.
using ReactionPersonLookup = std::function<std::optional<ReactionPersonLook>(const QUuid&)>;

inline const QString unknownReactionPerson = QStringLiteral("Participant");

// Per emoji (plain text order), the people who chose it at least once; without a look-up every
// person is « Participant ».
std::vector<ReactionGroup> reactionGroups(const std::map<QUuid, MessageDecorations::Occurrences>& displayed,
                                          const ReactionPersonLookup& lookup);
// Names as a French reader sorts them (case, accents and digits as numbers), equal names by the
// upper-case text of their ids.
bool reactionPersonPrecedes(const ReactionPerson& a, const ReactionPerson& b);
std::vector<ReactionPerson> sortedReactionPeople(std::vector<ReactionPerson> people);

} // namespace zelvo
