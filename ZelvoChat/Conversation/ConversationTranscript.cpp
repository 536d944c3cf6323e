#include "ZelvoChat/Conversation/ConversationTranscript.h"

#include <QSet>

namespace zelvo {

int ConversationTranscript::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ConversationTranscript::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const ConversationMessage& message = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return message.id;
    case SequenceRole:
        return QVariant::fromValue<qint64>(message.sequence);
    case AuthorRole:
        return message.author;
    case Qt::DisplayRole:
    case TextRole:
        return message.content.text;
    case OutgoingRole:
        return message.outgoing;
    case SentAtRole:
        return message.sentAt ? QVariant::fromValue<qint64>(*message.sentAt) : QVariant();
    case ExpiresAtRole:
        return message.expiresAt ? QVariant(*message.expiresAt) : QVariant();
    case ReplyToRole:
        return message.replyTo ? QVariant(*message.replyTo) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationTranscript::roleNames() const
{
    return {
        {IdRole, "messageId"},      {SequenceRole, "sequence"}, {AuthorRole, "author"},       {TextRole, "text"},
        {OutgoingRole, "outgoing"}, {SentAtRole, "sentAt"},     {ExpiresAtRole, "expiresAt"}, {ReplyToRole, "replyTo"},
    };
}

void ConversationTranscript::update(const std::vector<ConversationMessage>& next)
{
    QSet<QUuid> oldIds;
    oldIds.reserve(static_cast<qsizetype>(rows_.size()));
    for (const auto& message : rows_)
        oldIds.insert(message.id);
    QSet<QUuid> newIds;
    newIds.reserve(static_cast<qsizetype>(next.size()));
    for (const auto& message : next)
        newIds.insert(message.id);

    // `row` is the row of rows_ the walk stands on; everything before it already equals the
    // first `j` messages of `next`.
    std::size_t row = 0;
    std::size_t j = 0;
    while (row < rows_.size() || j < next.size()) {
        if (row < rows_.size() && j < next.size() && rows_[row].id == next[j].id) {
            if (!(rows_[row] == next[j])) {
                rows_[row] = next[j];
                const QModelIndex changed = index(static_cast<int>(row));
                Q_EMIT dataChanged(changed, changed);
            }
            ++row;
            ++j;
            continue;
        }
        // A held row that is gone, or that stands elsewhere in `next`: it leaves here (and a moved
        // one comes back in as new where `next` has it).
        if (row < rows_.size() &&
            (!newIds.contains(rows_[row].id) || j >= next.size() || oldIds.contains(next[j].id))) {
            std::size_t end = row;
            while (end < rows_.size() && (j >= next.size() || rows_[end].id != next[j].id) &&
                   (!newIds.contains(rows_[end].id) || j >= next.size() || oldIds.contains(next[j].id))) {
                oldIds.remove(rows_[end].id);
                ++end;
            }
            beginRemoveRows({}, static_cast<int>(row), static_cast<int>(end - 1));
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row),
                        rows_.begin() + static_cast<std::ptrdiff_t>(end));
            endRemoveRows();
            continue;
        }
        // New messages (or moved ones whose old row has left) enter as one run.
        std::size_t end = j;
        while (end < next.size() && !oldIds.contains(next[end].id))
            ++end;
        beginInsertRows({}, static_cast<int>(row), static_cast<int>(row + (end - j) - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), next.begin() + static_cast<std::ptrdiff_t>(j),
                     next.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        row += end - j;
        j = end;
    }
}

} // namespace zelvo
