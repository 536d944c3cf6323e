#pragma once

// The "Participants" of a group's settings panel: one row per active member (the administrator
// first), with for the administrator the proposal of another administrator and the removal of a
// member, each behind its confirmation, which then runs through the panel's group operations
// behind its busy flag. Owned by the panel's model, whose shown group it reads; the model
// refreshes its rows and it tells its changes with the model's. GUI thread.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ZelvoChat/GroupViews/GroupManagementModel.h"
#include "ZelvoChat/GroupViews/KeyedListModel.h"

namespace zelvo {

class ConversationDirectory;

class GroupParticipants : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the group settings panel")
    Q_PROPERTY(zelvo::KeyedListModel* rows READ rows CONSTANT)
    // The removal's confirmation, and its button "Retirer <name>".
    Q_PROPERTY(bool showsRemoval READ showsRemoval NOTIFY changed)
    Q_PROPERTY(QString removalButtonText READ removalButtonText NOTIFY changed)
    // The confirmation of the administrator's role handed to another member.
    Q_PROPERTY(bool showsTransfer READ showsTransfer NOTIFY changed)
    Q_PROPERTY(QString transferMessage READ transferMessage NOTIFY changed)

public:
    using Member = GroupManagementModel::Member;

    static inline const QString adminText = QStringLiteral("Admin");
    static inline const QString untilText = QStringLiteral("Jusqu’au ");

    GroupParticipants(GroupManagementModel& model, ConversationDirectory& directory, QUuid group);

    KeyedListModel* rows() const { return rows_; }
    std::vector<GroupMemberRow> memberRows() const;
    // The rows, from the shown group.
    void refresh();
    bool showsRemoval() const { return confirmation_.has_value(); }
    QString removalButtonText() const;
    bool showsTransfer() const { return successor_.has_value(); }
    QString transferMessage() const;

    Q_INVOKABLE void proposeAdmin(const QString& member);
    Q_INVOKABLE void cancelTransfer();
    Q_INVOKABLE void confirmTransfer();
    Q_INVOKABLE void askRemoval(const QString& member);
    Q_INVOKABLE void cancelRemoval();
    Q_INVOKABLE void confirmRemoval();
    // Clear the confirmation and run the operation; none when nothing is presented.
    QCoro::Task<void> confirmTransferNow();
    QCoro::Task<void> confirmRemovalNow();

Q_SIGNALS:
    void changed();

private:
    std::optional<Member> memberWith(const QString& id) const;

    GroupManagementModel& model_;
    ConversationDirectory& directory_;
    QUuid group_;
    std::optional<Member> confirmation_;
    std::optional<Member> successor_;
    KeyedListModel* rows_;
};

} // namespace zelvo
