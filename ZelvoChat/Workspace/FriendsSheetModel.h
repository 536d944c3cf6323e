#pragma once

// The friends sheet: finding an account by its pseudonym and asking it, answering the requests
// that came in, and the invitation links (making one to hand over, claiming one received). Lists
// go to the view as plain texts, in the order the actions take their index in.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/FriendStatus.h"

namespace zelvo {

class ConversationDirectory;

class FriendsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QStringList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(QStringList incoming READ incoming NOTIFY requestsChanged)
    Q_PROPERTY(QStringList sent READ sent NOTIFY requestsChanged)
    Q_PROPERTY(QStringList contacts READ contacts NOTIFY contactsChanged)
    Q_PROPERTY(QString invitationLink READ invitationLink NOTIFY invitationLinkChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static inline const QString noResultText = QStringLiteral("Aucun compte ne porte ce pseudo.");
    static inline const QString ownPseudoText = QStringLiteral("C’est ton propre pseudo.");
    static inline const QString alreadyContactText = QStringLiteral("@%1 est déjà dans tes contacts.");
    static inline const QString alreadyPendingText = QStringLiteral("Une demande est déjà en cours.");
    static inline const QString requestSentText = QStringLiteral("Demande envoyée à @%1.");
    static inline const QString acceptedText = QStringLiteral("%1 fait maintenant partie de tes amis.");
    static inline const QString claimedText = QStringLiteral("Invitation acceptée.");
    static inline const QString invalidLinkText = QStringLiteral("Ce lien d’invitation n’est pas valide.");

    explicit FriendsSheetModel(ConversationDirectory& directory, QObject* parent = nullptr);
    ~FriendsSheetModel() override;

    QString query() const { return query_; }
    void setQuery(const QString& query);
    QStringList results() const;
    QStringList incoming() const;
    QStringList sent() const;
    QStringList contacts() const;
    QString invitationLink() const { return invitationLink_; }
    bool busy() const { return busy_; }
    QString status() const { return status_; }
    QString error() const { return error_; }

    // Each runs on its own and ends in `status` or `error`; the awaitable forms serve the tests.
    // While one runs (`busy`) another is dropped.
    QCoro::Task<void> searchNow();
    // Asks the found account to become a friend, unless it is a contact already (not removed or
    // blocked) or a request between the two waits: then nothing is sent and `status` says so.
    QCoro::Task<void> requestNow(int result);
    QCoro::Task<void> answerNow(int request, bool accept);
    QCoro::Task<void> createInvitationLinkNow();
    QCoro::Task<void> claimInvitationNow(QString link);

    Q_INVOKABLE void search() { parlume::detach(searchNow()); }
    Q_INVOKABLE void request(int result) { parlume::detach(requestNow(result)); }
    Q_INVOKABLE void accept(int request) { parlume::detach(answerNow(request, true)); }
    Q_INVOKABLE void decline(int request) { parlume::detach(answerNow(request, false)); }
    Q_INVOKABLE void createInvitationLink() { parlume::detach(createInvitationLinkNow()); }
    Q_INVOKABLE void claimInvitation(const QString& link) { parlume::detach(claimInvitationNow(link)); }

Q_SIGNALS:
    void queryChanged();
    void resultsChanged();
    void requestsChanged();
    void contactsChanged();
    void invitationLinkChanged();
    void busyChanged();
    void statusChanged();
    void errorChanged();

private:
    // One action: `busy` while it runs, its failure in `error` (in the relay's words for the
    // account's relay), else `success` in `status`. A task starts as it is made, so each caller
    // checks `busy` before making its action: a second click while a request is on its way is
    // dropped, never sent twice.
    QCoro::Task<void> perform(QCoro::Task<QString> action);
    void setStatus(const QString& status);
    void setError(const QString& error);

    ConversationDirectory& directory_;
    QString query_;
    std::vector<parlume::FriendSearchResult> results_;
    QString invitationLink_;
    bool busy_ = false;
    QString status_;
    QString error_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
