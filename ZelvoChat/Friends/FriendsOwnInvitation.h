#pragma once

// The share mode of the friends sheet: the own @ and invitation link, its QR code once it exists
// (or the wait while it is made), and copying the link or the pseudo. The sheet owns it; its
// operations run through the sheet's, which shows their progress, status and failure.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

class ConversationDirectory;
class FriendsSheetModel;

class FriendsOwnInvitation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the friends sheet")
    Q_PROPERTY(bool showsConfigureProfile READ showsConfigureProfile NOTIFY changed)
    Q_PROPERTY(QString ownHandle READ ownHandle NOTIFY changed)
    Q_PROPERTY(QUrl ownQrCode READ ownQrCode NOTIFY changed)
    Q_PROPERTY(bool showsQrCode READ showsQrCode NOTIFY changed)
    Q_PROPERTY(bool showsPreparing READ showsPreparing NOTIFY changed)
    Q_PROPERTY(bool showsShowQrButton READ showsShowQrButton NOTIFY changed)
    Q_PROPERTY(bool invitationsAllowed READ invitationsAllowed NOTIFY changed)
    Q_PROPERTY(bool copyLinkEnabled READ copyLinkEnabled NOTIFY changed)

public:
    FriendsOwnInvitation(FriendsSheetModel& sheet, ConversationDirectory& directory, QObject* parent);

    bool showsConfigureProfile() const;
    QString ownHandle() const;
    QUrl ownQrCode() const;
    bool showsQrCode() const { return !ownQrCode().isEmpty(); }
    bool showsPreparing() const;
    bool showsShowQrButton() const;
    bool invitationsAllowed() const;
    bool copyLinkEnabled() const;

    QCoro::Task<void> prepareOwnInvitationNow();
    QCoro::Task<void> copyOwnLinkNow();

    Q_INVOKABLE void prepareOwnInvitation() { parlume::detach(prepareOwnInvitationNow()); }
    Q_INVOKABLE void copyOwnLink() { parlume::detach(copyOwnLinkNow()); }
    Q_INVOKABLE void copyOwnPseudo();

Q_SIGNALS:
    void changed();

private:
    FriendsSheetModel& sheet_;
    ConversationDirectory& directory_;
    mutable QString drawnLink_;
    mutable QUrl drawnCode_;
};

} // namespace zelvo
