#pragma once

// The rows of the call's small lists (join requests, merge proposals, the people of the
// participants panel): a key the view hands back with a choice, the text, a second line and
// whether its choice is offered; the participants panel's rows also carry the person's picture,
// the administrator's badge, the room identity whose volume the row sets, and which control ends
// the row with the key that control hands back. Kept by difference, so a row that stays keeps its
// delegate.

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ZelvoChat/Build/KeyedRowsModel.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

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
        AvatarRole,
        AdminRole,
        VolumeIdentityRole,
        TrailingRole,
        TargetRole,
        TrailingTitleRole,
    };
    Q_ENUM(Role)

    // The control at the end of a row.
    enum class Trailing {
        none,
        call,    // « Appeler »: invites the contact
        exclude, // asks « Exclure … ? » first
        remove,  // cancels an invitation or removes a guest, at once
        // The same for the view: QML reads an enumerator only by a capitalised name.
        NoControl = none,
        CallControl = call,
        ExcludeControl = exclude,
        RemoveControl = remove,
    };
    Q_ENUM(Trailing)

    struct Row {
        QString key;
        QString text;
        QString detail;
        bool actionable = false;
        AvatarPicture avatar;
        bool admin = false;
        // Empty: no volume under the row.
        QString volumeIdentity;
        Trailing trailing = Trailing::none;
        // What the trailing control hands back: a contact, a room identity or a guest entry.
        QString target;
        // The trailing control's title, its tooltip and the name it is read by.
        QString trailingTitle;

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
