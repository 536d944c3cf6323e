/*
 * Holds an ordered list of keyed records and tells the view, after each new list, just what
 * differs. apply replaces the held entries, and the other methods read them.
 */
#include "ZelvoChat/GroupViews/KeyedListModel.h"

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
    // Count and keys are taken before the held entries change. Going from keys a, b to b, c keeps
    // the count at 2, so only keysChanged fires; a record changed under the same key fires
    // neither.
    const int before = count();
    const QStringList keysBefore = keys();
    applyByKey(
        entries_, std::move(next), [](const Entry& entry) { return entry.key; },
        [](const Entry& held, const Entry& fresh) { return held.row == fresh.row; }, {RowRole});
    if (count() != before) Q_EMIT countChanged();
    if (keys() != keysBefore) Q_EMIT keysChanged();
}

} // namespace zelvo

#include "moc_KeyedListModel.cpp"
