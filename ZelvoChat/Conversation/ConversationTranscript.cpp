#include "ZelvoChat/Conversation/ConversationTranscript.h"

#include <QSet>

#include <algorithm>

namespace zelvo {

int ConversationTranscript::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size() + pending_.size() - pendingFrom_);
}

const ConversationMessage& ConversationTranscript::shownRow(std::size_t row) const
{
    return row < rows_.size() ? rows_[row] : pending_[pendingFrom_ + (row - rows_.size())];
}

QVariant ConversationTranscript::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const ConversationMessage& message = shownRow(static_cast<std::size_t>(index.row()));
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
    case AuthorNameRole:
        return authorName_ ? authorName_(message) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationTranscript::roleNames() const
{
    return {
        {IdRole, "messageId"},        {SequenceRole, "sequence"}, {AuthorRole, "author"},
        {TextRole, "text"},           {OutgoingRole, "outgoing"}, {SentAtRole, "sentAt"},
        {ExpiresAtRole, "expiresAt"}, {ReplyToRole, "replyTo"},   {AuthorNameRole, "authorName"},
    };
}

bool ConversationTranscript::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !earlier_.empty();
}

void ConversationTranscript::fetchMore(const QModelIndex& parent)
{
    // A view may ask while an update's signals run; the update decides the rows then.
    if (parent.isValid() || earlier_.empty() || updating_) return;
    const std::size_t count = std::min(pageSize, earlier_.size());
    const auto from = earlier_.end() - static_cast<std::ptrdiff_t>(count);
    beginInsertRows({}, 0, static_cast<int>(count) - 1);
    rows_.insert(rows_.begin(), std::make_move_iterator(from), std::make_move_iterator(earlier_.end()));
    earlier_.erase(from, earlier_.end());
    endInsertRows();
    if (earlier_.empty()) Q_EMIT hasEarlierChanged();
}

void ConversationTranscript::setAuthorName(AuthorNamer namer)
{
    authorName_ = std::move(namer);
    refreshAuthorNames();
}

void ConversationTranscript::refreshAuthorNames()
{
    if (rows_.empty()) return;
    Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {AuthorNameRole});
}

std::size_t ConversationTranscript::followEarlier(std::span<const ConversationMessage> next)
{
    // One walk over both lists in their order. Where they differ, either the waiting messages up
    // to the one `next` names have left (an expiry, a removal) or `next` names a message that was
    // not waiting, and the run ends there. Each waiting message is looked at once either way.
    std::size_t write = 0;
    std::size_t read = 0;
    std::size_t taken = 0;
    while (read < earlier_.size() && taken < next.size()) {
        if (earlier_[read].id != next[taken].id) {
            std::size_t found = read + 1;
            while (found < earlier_.size() && earlier_[found].id != next[taken].id)
                ++found;
            if (found == earlier_.size()) break;
            read = found;
        }
        if (write != read) earlier_[write] = std::move(earlier_[read]);
        if (earlier_[write] != next[taken]) earlier_[write] = next[taken];
        ++write;
        ++read;
        ++taken;
    }
    earlier_.resize(write);
    return taken;
}

void ConversationTranscript::update(const std::vector<ConversationMessage>& next, std::size_t keptPrefix)
{
    keptPrefix = std::min({keptPrefix, heldCount(), next.size()});
    lastKeptPrefix_ = keptPrefix;
    ++updates_;
    const bool hadEarlier = hasEarlier();
    const bool firstFill = rows_.empty() && earlier_.empty();
    // The messages still waiting are the leading run of `next` that was waiting before; what the
    // caller vouches for needs no walk.
    std::size_t keptRows = 0;
    std::size_t waiting = earlier_.size();
    if (keptPrefix >= waiting)
        keptRows = keptPrefix - waiting;
    else
        waiting = followEarlier(next);
    // A first fill, or one that would leave no row, shows the latest page and keeps the rest
    // waiting.
    if (firstFill || waiting == next.size()) {
        const std::size_t latest = next.size() > pageSize ? next.size() - pageSize : 0;
        if (firstFill)
            earlier_.assign(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(latest));
        else
            earlier_.resize(latest);
        waiting = latest;
        keptRows = 0;
    }
    if (hadEarlier != hasEarlier()) Q_EMIT hasEarlierChanged();

    updating_ = true;
    updateRows(std::span(next).subspan(waiting), keptRows);
    updating_ = false;
}

void ConversationTranscript::updateRows(std::span<const ConversationMessage> next, std::size_t keptPrefix)
{
    const auto refresh = [&](std::size_t row, const ConversationMessage& message) {
        if (rows_[row] == message) return;
        rows_[row] = message;
        const QModelIndex changed = index(static_cast<int>(row));
        Q_EMIT dataChanged(changed, changed);
    };

    // Most publishes add or change a few messages at one end. The rows both lists share at their
    // start and at their end are only compared; the walk and its id sets cover the part between.
    // An id of a shared row stands at most once in each list, so it cannot also be in that part.
    std::size_t row = std::min({keptPrefix, rows_.size(), next.size()});
    std::size_t j = row;
    for (; row < rows_.size() && j < next.size() && rows_[row].id == next[j].id; ++row, ++j)
        refresh(row, next[j]);
    if (row == rows_.size() && j == next.size()) return;
    std::size_t tail = 0;
    while (tail < rows_.size() - row && tail < next.size() - j &&
           rows_[rows_.size() - 1 - tail].id == next[next.size() - 1 - tail].id)
        ++tail;

    // Only removed or only inserted rows between the shared ends (an expiry, an older page): one run.
    const std::size_t oldMiddle = rows_.size() - tail - row;
    const std::size_t newMiddle = next.size() - tail - j;
    if (oldMiddle == 0 || newMiddle == 0) {
        if (oldMiddle > 0) {
            beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row + oldMiddle - 1));
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row),
                        rows_.begin() + static_cast<std::ptrdiff_t>(row + oldMiddle));
            endRemoveRows();
        } else {
            beginInsertRows({}, static_cast<int>(row), static_cast<int>(row + newMiddle - 1));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row),
                         next.begin() + static_cast<std::ptrdiff_t>(j),
                         next.begin() + static_cast<std::ptrdiff_t>(j + newMiddle));
            endInsertRows();
        }
        for (std::size_t k = 0; k < tail; ++k)
            refresh(row + newMiddle + k, next[j + newMiddle + k]);
        return;
    }

    // The held rows after the shared start wait in `pending_` while rows_ is built again from
    // there: each removal or insertion then costs its own rows, not a shift of all that follow.
    pending_.assign(std::make_move_iterator(rows_.begin() + static_cast<std::ptrdiff_t>(row)),
                    std::make_move_iterator(rows_.end()));
    rows_.resize(row);
    pendingFrom_ = 0;
    const std::size_t oldEnd = pending_.size() - tail;
    const std::size_t newEnd = next.size() - tail;

    QSet<QUuid> oldIds;
    oldIds.reserve(static_cast<qsizetype>(oldEnd));
    for (std::size_t i = 0; i < oldEnd; ++i)
        oldIds.insert(pending_[i].id);
    QSet<QUuid> newIds;
    newIds.reserve(static_cast<qsizetype>(newEnd - j));
    for (std::size_t i = j; i < newEnd; ++i)
        newIds.insert(next[i].id);

    // rows_ already equals the first `j` messages of `next`; `pendingFrom_` is the first held row
    // not yet walked.
    while (pendingFrom_ < oldEnd || j < newEnd) {
        if (pendingFrom_ < oldEnd && j < newEnd && pending_[pendingFrom_].id == next[j].id) {
            rows_.push_back(std::move(pending_[pendingFrom_++]));
            refresh(rows_.size() - 1, next[j++]);
            continue;
        }
        // A held row that is gone, or that stands elsewhere in `next`: it leaves here (and a moved
        // one comes back in as new where `next` has it).
        const auto leaves = [&](std::size_t held) {
            return !newIds.contains(pending_[held].id) || j >= newEnd || oldIds.contains(next[j].id);
        };
        if (pendingFrom_ < oldEnd && leaves(pendingFrom_)) {
            std::size_t end = pendingFrom_;
            while (end < oldEnd && (j >= newEnd || pending_[end].id != next[j].id) && leaves(end)) {
                oldIds.remove(pending_[end].id);
                ++end;
            }
            const auto first = static_cast<int>(rows_.size());
            beginRemoveRows({}, first, first + static_cast<int>(end - pendingFrom_) - 1);
            pendingFrom_ = end;
            endRemoveRows();
            continue;
        }
        // New messages (or moved ones whose old row has left) enter as one run.
        std::size_t end = j;
        while (end < newEnd && !oldIds.contains(next[end].id))
            ++end;
        const auto first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(end - j) - 1);
        rows_.insert(rows_.end(), next.begin() + static_cast<std::ptrdiff_t>(j),
                     next.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        j = end;
    }
    while (pendingFrom_ < pending_.size()) {
        rows_.push_back(std::move(pending_[pendingFrom_++]));
        refresh(rows_.size() - 1, next[j++]);
    }
    pending_.clear();
    pendingFrom_ = 0;
}

} // namespace zelvo

#include "moc_ConversationTranscript.cpp"
