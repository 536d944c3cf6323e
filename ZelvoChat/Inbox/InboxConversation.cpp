// The sidebar's conversation lists: the latest activity of a conversation, the order, the hidden
// conversations a later message or call brings back, the search, and the four lists.

#include "ZelvoChat/Inbox/InboxSections.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <limits>
#include <numeric>

#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

namespace {

// Stands for "no time known". It lies far below real dates, so std::max replaces it as soon as one
// time is known, and a conversation with none sorts last.
constexpr double unknown = double(std::numeric_limits<std::int64_t>::min());

// The text form used as the last tie-break of the order: two conversations with equal activity and
// title still get a fixed place.
QString upperText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Dropped when it is hidden and neither a call nor a message came after its removal.
bool staysHidden(const InboxCandidate& candidate)
{
    const ChatPresentation& p = candidate.presentation;
    if (!p.hidden) return false;
    // Absent times count as 0, and the comparison below is strict: with a removal at 100, a call
    // at 100 leaves the conversation hidden and a call at 101 brings it back.
    const std::int64_t callEvent = std::max(p.lastCallAt.value_or(0), candidate.missedCallAt.value_or(0));
    if (p.removedAt.value_or(0) < callEvent) return false;
    if (!candidate.previewSequence) return true;
    // Messages are compared by sequence, not by time: removedThrough 40 covers a preview at 40,
    // while one at 41 brings the conversation back. Without removedThrough, the presence of a
    // preview is enough.
    return p.removedThrough && *p.removedThrough >= *candidate.previewSequence;
}

// The letters of a text without their case, for the search. French has no casing rules of its own
// beyond Unicode's, so the plain lower case is the French locale's, at a fraction of its cost;
// accents stay.
QString foldCase(const QString& text)
{
    return text.toLower();
}

} // namespace

QUuid InboxConversation::id() const
{
    return std::visit([](const auto& entry) { return entry.id; }, value);
}

// A custom title wins over the group's title and the contact's profile name. Only its presence is
// tested, so an empty one would be returned as it is.
QString InboxConversation::title(const ConversationDirectory& directory) const
{
    if (const auto custom = directory.presentations().presentation(id()).customTitle) return *custom;
    if (const auto* group = std::get_if<parlume::GroupChat>(&value)) return group->title;
    return directory.names().profileName(std::get<parlume::ConversationSettings::Contact>(value));
}

// Unlike title(), this looks at the entry alone: neither a custom title nor the directory's
// profile name plays a part.
QString InboxConversation::ownName() const
{
    if (const auto* group = std::get_if<parlume::GroupChat>(&value)) return group->title;
    return std::get<parlume::ConversationSettings::Contact>(value).displayName();
}

// Groups, stopped conversations and contacts without a pseudo have no handle. The sign is part of
// the result, so the pseudo "lea" is found by searching either "lea" or "@lea".
std::optional<QString> InboxConversation::handle(const ConversationDirectory& directory) const
{
    if (std::holds_alternative<parlume::GroupChat>(value)) return std::nullopt;
    if (directory.context().stoppedStatus(id())) return std::nullopt;
    const auto profile = directory.profiles().contactProfiles().find(id());
    if (profile == directory.profiles().contactProfiles().end() || !profile->second.pseudo) return std::nullopt;
    return QStringLiteral("@") + *profile->second.pseudo;
}

// Gathers for each contact and group all that sorting and filtering read, so the later steps need
// neither the directory nor the inbox.
std::vector<InboxCandidate> InboxConversation::candidates(const ConversationDirectory& directory,
                                                          const InboxNotifications& inbox)
{
    std::vector<InboxCandidate> candidates;
    const auto add = [&](InboxConversation conversation, std::optional<std::int64_t> addedAt) {
        // Read before the move on the next line, after which `conversation` no longer has a
        // dependable value.
        const QUuid id = conversation.id();
        InboxCandidate candidate{.conversation = std::move(conversation)};
        candidate.title = candidate.conversation.title(directory);
        candidate.handle = candidate.conversation.handle(directory);
        candidate.presentation = directory.presentations().presentation(id);
        candidate.stopped = directory.context().stoppedStatus(id).has_value();
        if (const auto preview = inbox.previewList().previews().find(id);
            preview != inbox.previewList().previews().end()) {
            candidate.previewSequence = preview->second.sequence;
            candidate.previewSentAt = preview->second.sentAt;
        }
        if (const auto missed = inbox.calls().missedCalls().find(id); missed != inbox.calls().missedCalls().end())
            candidate.missedCallAt = missed->second.missedAt;
        candidate.groupCall = inbox.calls().activeGroupCalls().contains(id);
        candidate.addedAt = addedAt;
        candidates.push_back(std::move(candidate));
    };
    if (const auto& settings = directory.context().settings()) {
        for (const auto& contact : settings->contacts)
            add({contact}, contact.addedAt);
    }
    // Groups bring no added date, so their place rests on the creation date, calls and messages.
    for (const VerifiedGroup& group : directory.context().groups())
        add({group.details.group}, std::nullopt);
    return candidates;
}

InboxSections InboxConversation::sections(const ConversationDirectory& directory, const InboxNotifications& inbox,
                                          const QString& search, const std::optional<QUuid>& activeCallChat)
{
    return inboxSections(candidates(directory, inbox), search, activeCallChat);
}

// The latest known time in Unix seconds: added at 1000, previewed at 5000 and missed a call at
// 4000 gives 5000.
double inboxLatestActivity(const InboxCandidate& candidate)
{
    const ChatPresentation& p = candidate.presentation;
    double latest = candidate.addedAt ? double(*candidate.addedAt) : unknown;
    // createdAt is divided by 1000 to match the seconds of the other times: 1700000000500 becomes
    // 1700000000.5. The fallback is divided too and still lies below real dates.
    latest = std::max(latest, p.createdAt ? double(*p.createdAt) / 1000.0 : unknown / 1000.0);
    // A call counts only when it came after the removal (or after 1970 without one).
    if (p.lastCallAt && *p.lastCallAt > p.removedAt.value_or(0)) latest = std::max(latest, double(*p.lastCallAt));
    if (candidate.previewSentAt) latest = std::max(latest, double(*candidate.previewSentAt));
    if (candidate.missedCallAt) latest = std::max(latest, double(*candidate.missedCallAt));
    return latest;
}

// Fixed, so titles sort the same way whatever locale the machine is set to.
QLocale inboxCollationLocale()
{
    return QLocale(QLocale::French, QLocale::France);
}

// Latest activity first, then title, then id. Takes the candidates by value because it moves them
// into the result.
InboxSortedCandidates sortInboxCandidates(std::vector<InboxCandidate> candidates)
{
    const QLocale locale = inboxCollationLocale();
    // One sort key per title and per pass: a comparison then compares bytes, not texts.
    QCollator collator(locale);
    // Digits compare as numbers: "Groupe 2" comes before "Groupe 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // All that a comparison reads, at the same index as its candidate. Neither vector may be
    // reordered during the sort, which is why indices are sorted instead.
    struct Key {
        double activity;
        QCollatorSortKey title;
        QString id;
    };
    std::vector<Key> keys;
    keys.reserve(candidates.size());
    for (const InboxCandidate& candidate : candidates)
        keys.push_back({inboxLatestActivity(candidate), collator.sortKey(candidate.title),
                        upperText(candidate.conversation.id())});
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        // The inequality is exact on purpose: a tolerance could make a equal b and b equal c but
        // not a equal c, which breaks the ordering std::stable_sort requires.
        if (x.activity != y.activity) return x.activity > y.activity;
        if (const int titles = x.title.compare(y.title); titles != 0) return titles < 0;
        return x.id < y.id;
    });

    // Three parallel vectors: entry i of each folded list belongs to candidate i, and
    // inboxSections() relies on it.
    InboxSortedCandidates sorted;
    sorted.candidates.reserve(candidates.size());
    sorted.foldedTitles.reserve(candidates.size());
    sorted.foldedHandles.reserve(candidates.size());
    for (const std::size_t index : order) {
        InboxCandidate& candidate = candidates[index];
        sorted.foldedTitles.push_back(foldCase(candidate.title));
        // A missing handle still takes an empty place, or the later handles would slip to the
        // wrong candidate.
        sorted.foldedHandles.push_back(candidate.handle ? foldCase(*candidate.handle) : QString());
        // The move comes last because the title and handle are read from the same candidate just
        // above.
        sorted.candidates.push_back(std::move(candidate));
    }
    return sorted;
}

// One pass over the sorted candidates, so each list inherits their order. A caller that keeps the
// sorted result can search again without sorting again.
InboxSections inboxSections(const InboxSortedCandidates& sorted, QStringView search,
                            const std::optional<QUuid>& activeCallChat)
{
    // Spaces around the search are ignored, and a search of spaces alone filters nothing.
    const QString query = foldCase(search.trimmed().toString());
    InboxSections sections;
    for (std::size_t i = 0; i < sorted.candidates.size(); ++i) {
        const InboxCandidate& candidate = sorted.candidates[i];
        const QUuid id = candidate.conversation.id();
        const bool activeCall = activeCallChat && id == *activeCallChat;
        const bool inCall = activeCall || candidate.groupCall;
        // A call under way shows even a hidden conversation, but the search below still applies to
        // it.
        if (!inCall && staysHidden(candidate)) continue;
        if (!query.isEmpty() && !sorted.foldedTitles[i].contains(query) &&
            !(candidate.handle && sorted.foldedHandles[i].contains(query)))
            continue;
        // The first match decides, so no conversation appears twice. The active call goes to the
        // front, ahead of other group calls. Pinned is tested before stopped: a pinned, stopped
        // conversation stays among the pinned, while an unpinned one goes to the archived.
        if (activeCall)
            sections.inCall.insert(sections.inCall.begin(), candidate.conversation);
        else if (inCall)
            sections.inCall.push_back(candidate.conversation);
        else if (candidate.presentation.archived.value_or(false))
            sections.archived.push_back(candidate.conversation);
        else if (candidate.presentation.pinned)
            sections.pinned.push_back(candidate.conversation);
        else if (candidate.stopped)
            sections.archived.push_back(candidate.conversation);
        else
            sections.others.push_back(candidate.conversation);
    }
    return sections;
}

InboxSections inboxSections(std::vector<InboxCandidate> candidates, QStringView search,
                            const std::optional<QUuid>& activeCallChat)
{
    return inboxSections(sortInboxCandidates(std::move(candidates)), search, activeCallChat);
}

} // namespace zelvo
