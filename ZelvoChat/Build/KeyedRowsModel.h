#pragma once

// The base of the view lists that follow a source list by difference: a new list is applied by
// removing the rows that went, moving those that stay into place and inserting the new ones, each
// known by a key, so a view keeps its scroll position and the row under the pointer and a delegate
// is never made again for a row that only changed.

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>

namespace zelvo {

class KeyedRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Makes `rows` into `next`. `keyOf` names a row (keys are distinct within a list); a row kept
    // in place takes its new value, and `same(old, new)` false tells the views it changed, for
    // `roles` (all when empty).
    template <class Row, class KeyOf, class Same>
    void applyByKey(std::vector<Row>& rows, std::vector<Row> next, KeyOf keyOf, Same same, const QList<int>& roles = {})
    {
        using Key = std::decay_t<decltype(keyOf(next.front()))>;
        // Rows that leave, from the end so the indices before stay valid; runs of neighbours at once.
        QSet<Key> wanted;
        wanted.reserve(qsizetype(next.size()));
        for (const Row& row : next)
            wanted.insert(keyOf(row));
        for (int last = int(rows.size()) - 1; last >= 0;) {
            if (wanted.contains(keyOf(rows[std::size_t(last)]))) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !wanted.contains(keyOf(rows[std::size_t(first - 1)])))
                --first;
            beginRemoveRows({}, first, last);
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            endRemoveRows();
            last = first - 1;
        }

        QSet<Key> present;
        present.reserve(qsizetype(rows.size()));
        for (const Row& row : rows)
            present.insert(keyOf(row));

        // Then, place by place: the row already there, a row moved up from further down, or a run
        // of new ones.
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (i >= rows.size() || keyOf(rows[i]) != keyOf(next[i])) {
                if (!present.contains(keyOf(next[i]))) {
                    std::size_t end = i + 1;
                    while (end < next.size() && !present.contains(keyOf(next[end])))
                        ++end;
                    beginInsertRows({}, int(i), int(end - 1));
                    rows.insert(rows.begin() + std::ptrdiff_t(i),
                                std::make_move_iterator(next.begin() + std::ptrdiff_t(i)),
                                std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
                    endInsertRows();
                    i = end - 1;
                    continue;
                }
                const auto found = std::find_if(rows.begin() + std::ptrdiff_t(i), rows.end(),
                                                [&](const Row& row) { return keyOf(row) == keyOf(next[i]); });
                const int from = int(found - rows.begin());
                beginMoveRows({}, from, from, {}, int(i));
                std::rotate(rows.begin() + std::ptrdiff_t(i), found, found + 1);
                endMoveRows();
            }
            const bool changed = !same(rows[i], next[i]);
            rows[i] = std::move(next[i]);
            if (changed) Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
        }
    }
};

} // namespace zelvo
