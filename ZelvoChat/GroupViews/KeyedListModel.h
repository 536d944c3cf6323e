#pragma once

// A list the group panels show (contacts, members, candidates), each row a typed record (a
// Q_GADGET) under one role, "row", and known by a key. A new list is applied by difference: rows
// that went are removed, new ones inserted, the rest moved into place and changed where their
// record changed, so a view keeps its scroll position and the row under the pointer.

#include "ZelvoChat/Build/KeyedRowsModel.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace zelvo {

class KeyedListModel : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel models")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The rows' keys in order.
    Q_PROPERTY(QStringList keys READ keys NOTIFY keysChanged)

public:
    struct Entry {
        QString key;
        QVariant row;
    };

    enum Role {
        RowRole = Qt::UserRole + 1
    };

    using KeyedRowsModel::KeyedRowsModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(entries_.size()); }
    QStringList keys() const;
    const std::vector<Entry>& entries() const { return entries_; }
    // The keys must be distinct.
    void apply(std::vector<Entry> next);

Q_SIGNALS:
    void countChanged();
    void keysChanged();

private:
    std::vector<Entry> entries_;
};

} // namespace zelvo
