#include "ZelvoChat/GroupViews/KeyedListModel.h"

#include <set>

namespace zelvo {

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || role != RowRole) return {};
    return entries_[static_cast<std::size_t>(index.row())].row;
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    return {{RowRole, QByteArrayLiteral("row")}};
}

QStringList KeyedListModel::keys() const
{
    QStringList keys;
    keys.reserve(count());
    for (const Entry& entry : entries_)
        keys.push_back(entry.key);
    return keys;
}

void KeyedListModel::apply(std::vector<Entry> next)
{
    const int before = count();
    const QStringList keysBefore = keys();
    std::set<QString> kept;
    for (const Entry& entry : next)
        kept.insert(entry.key);
    // Rows that went, from the end so that the positions still to visit stay right.
    for (int i = count() - 1; i >= 0; --i) {
        if (kept.contains(entries_[static_cast<std::size_t>(i)].key)) continue;
        beginRemoveRows({}, i, i);
        entries_.erase(entries_.begin() + i);
        endRemoveRows();
    }
    // Then position by position: the row in place, one moved up from further down, or a new one.
    for (std::size_t i = 0; i < next.size(); ++i) {
        const int at = static_cast<int>(i);
        if (i < entries_.size() && entries_[i].key == next[i].key) {
            if (entries_[i].row != next[i].row) {
                entries_[i].row = next[i].row;
                Q_EMIT dataChanged(index(at), index(at), {RowRole});
            }
            continue;
        }
        std::size_t found = i;
        while (found < entries_.size() && entries_[found].key != next[i].key)
            ++found;
        if (found < entries_.size()) {
            beginMoveRows({}, static_cast<int>(found), static_cast<int>(found), {}, at);
            Entry moved = std::move(entries_[found]);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found));
            entries_.insert(entries_.begin() + at, std::move(moved));
            endMoveRows();
            if (entries_[i].row != next[i].row) {
                entries_[i].row = next[i].row;
                Q_EMIT dataChanged(index(at), index(at), {RowRole});
            }
            continue;
        }
        beginInsertRows({}, at, at);
        entries_.insert(entries_.begin() + at, std::move(next[i]));
        endInsertRows();
    }
    if (count() != before) Q_EMIT countChanged();
    if (keys() != keysBefore) Q_EMIT keysChanged();
}

} // namespace zelvo
