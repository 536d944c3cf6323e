/*
 * Gives the view each row's fields by role and replaces the rows as a whole list, matched by key.
 * A new list goes through the base class's keyed difference, which works on the stored rows
 * directly, and the count is announced after that, so that a binding reads the new number.
 */
#include "ZelvoChat/Calls/CallGuestRowsModel.h"

namespace zelvo {

QVariant CallGuestRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case KeyRole:
        return row.key;
    case TextRole:
    case Qt::DisplayRole:
        return row.text;
    case DetailRole:
        return row.detail;
    case ActionableRole:
        return row.actionable;
    case AvatarRole:
        return QVariant::fromValue(row.avatar);
    case AdminRole:
        return row.admin;
    case VolumeIdentityRole:
        return row.volumeIdentity;
    case TrailingRole:
        // Passed as a plain number, which QML compares with the capitalised enumerators.
        return int(row.trailing);
    case TargetRole:
        return row.target;
    case TrailingTitleRole:
        return row.trailingTitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> CallGuestRowsModel::roleNames() const
{
    return {{KeyRole, "key"},
            {TextRole, "text"},
            {DetailRole, "detail"},
            {ActionableRole, "actionable"},
            {AvatarRole, "avatar"},
            {AdminRole, "admin"},
            {VolumeIdentityRole, "volumeIdentity"},
            {TrailingRole, "trailing"},
            {TargetRole, "target"},
            {TrailingTitleRole, "trailingTitle"}};
}

void CallGuestRowsModel::apply(std::vector<Row> rows)
{
    // Read before the difference changes the rows; a list with other content but the same length
    // emits no countChanged.
    const int before = count();
    applyByKey(
        rows_, std::move(rows), [](const Row& row) { return row.key; },
        [](const Row& a, const Row& b) { return a == b; });
    if (count() != before) Q_EMIT countChanged();
}

} // namespace zelvo

#include "moc_CallGuestRowsModel.cpp"
