#include "ZelvoChat/Workspace/SidebarConversationListModel.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxAvatar.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Workspace/ConversationList.h"

namespace zelvo {

SidebarConversationListModel::SidebarConversationListModel(ConversationList& root, InboxNotifications* inbox,
                                                           QObject* parent)
    : QAbstractListModel(parent), root_(root),
      ownInbox_(inbox ? nullptr : std::make_unique<InboxNotifications>(InboxNotifications::Environment{})),
      inbox_(inbox ? *inbox : *ownInbox_)
{
    ConversationDirectory& directory = root_.directory();
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::groupsChanged,
          &ConversationDirectory::chatPresentationsChanged, &ConversationDirectory::contactProfilesChanged,
          &ConversationDirectory::friendStatusChanged, &ConversationDirectory::cachedIdentitiesChanged})
        connect(&directory, signal, this, &SidebarConversationListModel::invalidate);
    for (const auto signal : {&InboxNotifications::previewsChanged, &InboxNotifications::missedCallsChanged,
                              &InboxNotifications::countsChanged, &InboxNotifications::activeGroupCallsChanged})
        connect(&inbox_, signal, this, &SidebarConversationListModel::invalidate);
    connect(&root_, &ConversationList::selectionChanged, this, &SidebarConversationListModel::refresh);
    connect(&root_.video(), &VideoCallModel::stateChanged, this, &SidebarConversationListModel::invalidate);
    refresh();
}

SidebarConversationListModel::~SidebarConversationListModel() = default;

int SidebarConversationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SidebarConversationListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case ConversationIdRole:
        return row.id.toString(QUuid::WithoutBraces);
    case TitleRole:
    case Qt::DisplayRole:
        return row.title;
    case PreviewRole:
        return row.preview;
    case InitialsRole:
        return row.initials;
    case AvatarColorRole:
        return row.avatarColor;
    case SelectedRole:
        return row.selected;
    case GroupLabelRole:
        return row.groupLabel;
    case ShowsSeparatorRole:
        return row.showsSeparator;
    case InCallRole:
        return row.inCall;
    case UnreadRole:
        return row.unread;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarConversationListModel::roleNames() const
{
    return {{ConversationIdRole, "conversationId"},
            {TitleRole, "title"},
            {PreviewRole, "preview"},
            {InitialsRole, "initials"},
            {AvatarColorRole, "avatarColor"},
            {SelectedRole, "selected"},
            {GroupLabelRole, "groupLabel"},
            {ShowsSeparatorRole, "showsSeparator"},
            {InCallRole, "inCall"},
            {UnreadRole, "unread"}};
}

void SidebarConversationListModel::setSearch(const QString& search)
{
    if (search == search_) return;
    search_ = search;
    Q_EMIT searchChanged();
    refresh();
}

void SidebarConversationListModel::setShowsArchives(bool shown)
{
    if (shown == showsArchives_) return;
    showsArchives_ = shown;
    Q_EMIT showsArchivesChanged();
    refresh();
}

QString SidebarConversationListModel::title() const
{
    return showsArchives_ ? QStringLiteral("Archives") : QStringLiteral("Conversations");
}

void SidebarConversationListModel::select(int row)
{
    if (row < 0 || std::size_t(row) >= rows_.size()) return;
    root_.setSelection(rows_[std::size_t(row)].id);
}

void SidebarConversationListModel::newChat()
{
    if (!root_.configured()) return;
    root_.openNewChatPanel();
}

void SidebarConversationListModel::invalidate()
{
    sorted_.reset();
    refresh();
}

std::vector<SidebarConversationListModel::Row>
SidebarConversationListModel::rowsOf(const InboxSections& sections, const std::optional<QUuid>& activeCallChat) const
{
    const std::optional<QUuid>& selection = root_.selection();
    std::vector<Row> rows;
    const auto group = [&](const std::vector<InboxConversation>& list, bool trailingSeparator,
                           const QString& groupLabel) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const QUuid id = list[i].id();
            Row row;
            row.id = id;
            row.title = candidateOf_.value(id)->title;
            if (const auto preview = inbox_.previews().find(id); preview != inbox_.previews().end())
                row.preview = preview->second.text;
            row.initials = avatarInitials(row.title);
            row.avatarColor = avatarColor(id);
            row.selected = selection == id;
            if (i == 0) row.groupLabel = groupLabel;
            row.showsSeparator = i + 1 < list.size() || trailingSeparator;
            row.inCall = activeCallChat == id || inbox_.activeGroupCalls().contains(id);
            if (const auto count = inbox_.counts().find(id); count != inbox_.counts().end()) row.unread = count->second;
            rows.push_back(std::move(row));
        }
    };
    if (showsArchives_) {
        group(sections.archived, false, {});
        return rows;
    }
    group(sections.inCall, sections.pinned.empty() && !sections.others.empty(), {});
    group(sections.pinned, !sections.others.empty(), pinnedTitle);
    group(sections.others, false, {});
    return rows;
}

void SidebarConversationListModel::refresh()
{
    const ConversationDirectory& directory = root_.directory();
    const std::optional<QUuid> activeCallChat = root_.video().state().activeCallConversationID;
    if (!sorted_) {
        sorted_ = sortInboxCandidates(InboxConversation::candidates(directory, inbox_));
        candidateOf_.clear();
        candidateOf_.reserve(qsizetype(sorted_->candidates.size()));
        for (const InboxCandidate& candidate : sorted_->candidates)
            candidateOf_.insert(candidate.conversation.id(), &candidate);
    }
    const InboxSections sections = inboxSections(*sorted_, search_, activeCallChat);
    apply(rowsOf(sections, activeCallChat));

    const bool searching = !search_.trimmed().isEmpty();
    const bool listed =
        (!showsArchives_ && (!sections.inCall.empty() || !sections.pinned.empty() || !sections.others.empty())) ||
        !sections.archived.empty();
    QString emptyText;
    if (!listed) {
        emptyText = searching        ? QStringLiteral("Aucun résultat")
                    : showsArchives_ ? QStringLiteral("Aucune conversation archivée")
                                     : QStringLiteral("Aucune conversation");
    }
    const int archivedCount = int(sections.archived.size());
    const bool showsAddFriend = !showsArchives_ && !searching && directory.activeContacts().empty();
    const bool canStartChat = root_.configured();
    if (emptyText == emptyText_ && archivedCount == archivedCount_ && showsAddFriend == showsAddFriend_ &&
        canStartChat == canStartChat_)
        return;
    emptyText_ = emptyText;
    archivedCount_ = archivedCount;
    showsAddFriend_ = showsAddFriend;
    canStartChat_ = canStartChat;
    Q_EMIT shownChanged();
}

void SidebarConversationListModel::apply(std::vector<Row> next)
{
    // Rows that leave, from the end so the indices before stay valid; runs of neighbours at once.
    QSet<QUuid> wanted;
    wanted.reserve(qsizetype(next.size()));
    for (const Row& row : next)
        wanted.insert(row.id);
    for (int last = int(rows_.size()) - 1; last >= 0;) {
        if (wanted.contains(rows_[std::size_t(last)].id)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wanted.contains(rows_[std::size_t(first - 1)].id))
            --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    QSet<QUuid> present;
    present.reserve(qsizetype(rows_.size()));
    for (const Row& row : rows_)
        present.insert(row.id);

    // Then, place by place: the row already there, a row moved up from further down, or a run of
    // new ones.
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (i < rows_.size() && rows_[i].id == next[i].id) {
            if (rows_[i] != next[i]) {
                rows_[i] = std::move(next[i]);
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        if (present.contains(next[i].id)) {
            const auto found = std::find_if(rows_.begin() + std::ptrdiff_t(i), rows_.end(),
                                            [&](const Row& row) { return row.id == next[i].id; });
            const int from = int(found - rows_.begin());
            beginMoveRows({}, from, from, {}, int(i));
            std::rotate(rows_.begin() + std::ptrdiff_t(i), found, found + 1);
            endMoveRows();
            if (rows_[i] != next[i]) {
                rows_[i] = std::move(next[i]);
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        std::size_t end = i + 1;
        while (end < next.size() && !present.contains(next[end].id))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        rows_.insert(rows_.begin() + std::ptrdiff_t(i), std::make_move_iterator(next.begin() + std::ptrdiff_t(i)),
                     std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
        endInsertRows();
        i = end - 1;
    }
}

} // namespace zelvo
