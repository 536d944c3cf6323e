#pragma once

// « Déverrouiller le coffre web » from the preferences: the user pastes the code a browser shows;
// the sheet checks it, finds the browser among the account's devices and shows its name, its
// address and six digits to compare with the browser's. « Autoriser » asks the desktop for the
// owner's password, then fetches or creates the browser's vault key in the secret store and sends
// it sealed for that browser alone. One check or authorisation runs at a time; closing the sheet
// cancels it (a cancelled one shows nothing). The code and the key are never logged or shown.
//
// The account pane decides whether the vault is offered and for which origin; the sheet opens for
// that origin.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Devices/WebVaultApproval.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class ConversationDirectory;
class OwnerPresence;
class SecretStore;

class WebVaultApprovalView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool approved READ approved NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool showsCodeEntry READ showsCodeEntry NOTIFY changed)
    Q_PROPERTY(bool showsConfirmation READ showsConfirmation NOTIFY changed)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY changed)
    Q_PROPERTY(QString browserName READ browserName NOTIFY changed)
    Q_PROPERTY(QString browserOrigin READ browserOrigin NOTIFY changed)
    Q_PROPERTY(QString comparisonCode READ comparisonCode NOTIFY changed)

public:
    static inline const QString entryText = QStringLiteral("Déverrouiller le coffre web…");
    static inline const QString titleText = QStringLiteral("Déverrouiller le coffre web");
    static inline const QString instructionText =
        QStringLiteral("Colle le code affiché par ton navigateur. Il expire au bout de deux minutes.");
    static inline const QString compareText =
        QStringLiteral("Vérifie que ces six chiffres sont identiques à ceux affichés dans le navigateur.");
    static inline const QString approvedText =
        QStringLiteral("Navigateur autorisé. Reviens dans le navigateur pour ouvrir ton coffre.");
    static inline const QString unnamedBrowser = QStringLiteral("Navigateur associé");
    static inline const QString presenceReason =
        QStringLiteral("Autorise l’ouverture du coffre ZelvoChat dans ton navigateur.");

    struct Environment {
        ConversationDirectory* directory = nullptr;
        SecretStore* secrets = nullptr;
        // The desktop's password prompt through polkit when none.
        OwnerPresence* presence = nullptr;
        // The system's date when empty.
        std::function<QDateTime()> currentDate;
    };

    explicit WebVaultApprovalView(Environment environment, QObject* parent = nullptr);
    ~WebVaultApprovalView() override;

    const std::optional<QString>& origin() const { return origin_; }
    bool showing() const { return showing_; }
    const QString& code() const { return code_; }
    void setCode(const QString& code);
    bool working() const { return running_; }
    bool approved() const { return approved_; }
    const QString& error() const { return error_; }
    bool showsCodeEntry() const { return !approved_ && !confirmation_; }
    bool showsConfirmation() const { return !approved_ && confirmation_.has_value(); }
    bool canVerify() const { return !code_.isEmpty() && !running_; }
    QString browserName() const { return confirmation_ ? confirmation_->browserName : QString(); }
    QString browserOrigin() const { return confirmation_ ? confirmation_->approval.origin() : QString(); }
    QString comparisonCode() const { return confirmation_ ? confirmation_->approval.comparisonCode() : QString(); }

    // Opening for the browser vault at `origin` starts afresh; closing cancels what runs and drops
    // everything.
    void open(const QString& origin);
    Q_INVOKABLE void close();
    // « Vérifier le code » (and Return in the field, even empty).
    Q_INVOKABLE void verifyCode();
    QCoro::Task<void> verifyCodeNow();
    // « Autoriser ».
    Q_INVOKABLE void authorize();
    QCoro::Task<void> authorizeNow();
    // « Revenir au code ».
    Q_INVOKABLE void returnToCode();

Q_SIGNALS:
    void changed();

private:
    struct Confirmation {
        parlume::WebVaultApproval approval;
        QString browserName;
    };

    void restart(bool showing, std::optional<QString> origin);
    // One operation at a time: clears the error, runs `work`, shows its failure unless cancelled.
    QCoro::Task<void> runOperation(std::function<QCoro::Task<void>(parlume::CancellationToken)> work);
    QCoro::Task<void> check(parlume::CancellationToken token);
    QCoro::Task<void> grant(Confirmation confirmation, parlume::CancellationToken token);
    parlume::RelayConfiguration configuration() const;
    QDateTime now() const;

    Environment environment_;
    std::unique_ptr<OwnerPresence> ownPresence_;
    std::optional<QString> origin_;
    bool showing_ = false;
    QString code_;
    std::optional<Confirmation> confirmation_;
    bool running_ = false;
    bool approved_ = false;
    QString error_;
    parlume::CancellationSource operation_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
