#pragma once

// The account's friends and the accounts it blocked: removing a friend after a confirmation and
// unblocking an account, both through the directory, whose refreshed friend status redraws the
// lists. Ready for the friends category of the preferences.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Friends/FriendRows.h"

namespace zelvo {

class ConversationDirectory;

class FriendsManagementModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view that embeds the panel")
    Q_PROPERTY(QList<zelvo::FriendRow> friends READ friends NOTIFY listsChanged)
    Q_PROPERTY(QList<zelvo::BlockedRow> blocked READ blocked NOTIFY listsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The confirmation of a removal: shown while a friend waits for it, with its button's title.
    Q_PROPERTY(bool confirmsRemoval READ confirmsRemoval NOTIFY removalChanged)
    Q_PROPERTY(QString removalTitle READ removalTitle NOTIFY removalChanged)

public:
    static inline const QString blockedAccountText = QStringLiteral("Compte bloqué");

    explicit FriendsManagementModel(ConversationDirectory& directory, QObject* parent = nullptr);
    ~FriendsManagementModel() override;

    QList<FriendRow> friends() const;
    QList<BlockedRow> blocked() const;
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    bool confirmsRemoval() const { return removal_.has_value(); }
    QString removalTitle() const;

    // The friend of this row waits for the confirmation.
    Q_INVOKABLE void askRemoval(int row);
    // The confirmation closed, after its action or without it.
    Q_INVOKABLE void closeRemoval();
    Q_INVOKABLE void confirmRemoval();
    Q_INVOKABLE void unblock(int row);
    // The panel came on screen: the account is read again; `disappeared` drops that refresh.
    Q_INVOKABLE void appeared() { parlume::detach(appearedNow()); }
    Q_INVOKABLE void disappeared();
    // "Ajouter un ami": the embedder opens the friends window.
    Q_INVOKABLE void addFriend() { Q_EMIT addFriendRequested(); }

    QCoro::Task<void> sendControlNow(QUuid peer, parlume::FriendsClient::Control control);
    QCoro::Task<void> appearedNow();

Q_SIGNALS:
    void listsChanged();
    void busyChanged();
    void errorChanged();
    void removalChanged();
    void addFriendRequested();

private:
    QString shownName(const QUuid& contact) const;
    void setError(const QString& error);

    ConversationDirectory& directory_;
    std::optional<QUuid> removal_;
    bool busy_ = false;
    QString error_;
    std::unique_ptr<parlume::CancellationSource> refresh_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
