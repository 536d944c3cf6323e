#pragma once

// The rows of the call's small lists (join requests, merge proposals, guests, contacts to invite):
// a key the view hands back with a choice, the text, a second line and whether its choice is
// offered. Kept by difference, so a row that stays keeps its delegate.

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ZelvoChat/Build/KeyedRowsModel.h"

namespace zelvo {

class CallGuestRowsModel : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the call's view-models")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TextRole,
        DetailRole,
        ActionableRole,
    };
    Q_ENUM(Role)

    struct Row {
        QString key;
        QString text;
        QString detail;
        bool actionable = false;

        bool operator==(const Row&) const = default;
    };

    using KeyedRowsModel::KeyedRowsModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }
    const std::vector<Row>& rows() const { return rows_; }

    void apply(std::vector<Row> rows);

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Row> rows_;
};

} // namespace zelvo
