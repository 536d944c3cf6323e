#pragma once

// The security of a group's members in its settings panel: the weakest identity among the
// members but the user (compromised, changed, unverified, else verified), the alert of a changed
// or compromised key, and the sheet opened from the "Confidentialité et sécurité" row, with each
// member and the state of their identity. Owned by the panel's model, whose shown group it reads;
// it tells its changes with the model's. GUI thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ZelvoChat/GroupViews/GroupManagementModel.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

namespace zelvo {

class ConversationDirectory;

class GroupMembersSecurity : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the group settings panel")
    Q_PROPERTY(QString levelText READ levelText NOTIFY changed)
    Q_PROPERTY(bool alert READ alert NOTIFY changed)
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY changed)
    Q_PROPERTY(QList<zelvo::GroupSecurityRow> rows READ rows NOTIFY changed)

public:
    static inline const QString verifiedText = QStringLiteral("Identités vérifiées");
    static inline const QString unverifiedText = QStringLiteral("Identités non vérifiées");
    static inline const QString memberVerifiedText = QStringLiteral("Identité vérifiée");
    static inline const QString memberUnverifiedText = QStringLiteral("Identité non vérifiée");
    static inline const QString changedText = QStringLiteral("Clé modifiée");
    static inline const QString compromisedText = QStringLiteral("Clé compromise");

    GroupMembersSecurity(const GroupManagementModel& group, ConversationDirectory& directory,
                         QObject* parent = nullptr);

    // The group's members but the user, as the identity checks see them: the shown name (the
    // contact's, else the profile's, else the group's record, else "Participant") and the key of
    // the group's record.
    std::vector<ConversationSecurityMember> members() const;
    // The weakest identity among them: compromised, changed, unverified, else verified.
    ConversationIdentityReview::Identity level() const;
    QString levelText() const;
    bool alert() const;
    // The security sheet is open.
    bool showing() const { return showing_; }
    void setShowing(bool showing);
    QList<GroupSecurityRow> rows() const;

Q_SIGNALS:
    void changed();

private:
    ConversationIdentityReview::Identity identityOf(const ConversationSecurityMember& member) const;
    // The group's level names the identities together, a member's row names one.
    static QString identityText(ConversationIdentityReview::Identity identity, bool ofOneMember);

    const GroupManagementModel& group_;
    ConversationDirectory& directory_;
    bool showing_ = false;
};

} // namespace zelvo
