#pragma once

// The first-run screen while the account directory says the device needs it: the welcome choice
// between creating an account and joining one, the creation form (display name, @ and photo), the
// recovery-key form and the hand-over to device linking, and, for an account that exists but
// cannot be used, « Réessayer » and the reconfiguration of this device. Every decision the view
// needs lives here; the view lays it out. Failures are worded for the relay it talks about.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ZelvoChat/Onboarding/OnboardingPhoto.h"

namespace zelvo {

class ConversationDirectory;

// The display-name rule: 1 to 64 Unicode scalars once trimmed, none of them a control character or
// a mark that turns the text around.
bool isValidDisplayName(const QString& name);
inline constexpr int longestDisplayName = 64;

class OnboardingView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool needsOnboarding READ needsOnboarding NOTIFY changed)
    // The stored account is still being read: nothing can start yet.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(Choice choice READ choice NOTIFY changed)
    Q_PROPERTY(bool showsChoices READ showsChoices NOTIFY changed)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY changed)
    Q_PROPERTY(Block block READ block NOTIFY changed)
    Q_PROPERTY(bool showsReconfigure READ showsReconfigure NOTIFY changed)
    Q_PROPERTY(
        bool confirmsReconfiguration READ confirmsReconfiguration WRITE setConfirmsReconfiguration NOTIFY changed)
    Q_PROPERTY(QString pseudo READ pseudo WRITE setPseudo NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    Q_PROPERTY(QString recoveryCode READ recoveryCode WRITE setRecoveryCode NOTIFY changed)
    // The relay a new account enrols with, kept as "enrollment-relay"; shown only on a device
    // without an account and without an invitation naming its relay.
    Q_PROPERTY(QString relay READ relay WRITE setRelay NOTIFY changed)
    Q_PROPERTY(bool choosesRelay READ choosesRelay NOTIFY changed)
    Q_PROPERTY(QString relayExample MEMBER relayExample_ CONSTANT)
    // The creation form's photo and its chooser.
    Q_PROPERTY(zelvo::OnboardingPhoto* photo READ photo CONSTANT)
    Q_PROPERTY(bool canCreateAccount READ canCreateAccount NOTIFY changed)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY changed)
    Q_PROPERTY(bool canAssociate READ canAssociate NOTIFY changed)
    // Whether « Entrer un code d’association » is offered: only where the linking sheet exists.
    Q_PROPERTY(bool offersAssociation READ offersAssociation CONSTANT)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The line under the form: the own error, else the directory's connection errors.
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    enum class Choice {
        none,
        create,
        existing
    };
    Q_ENUM(Choice)
    // The main block under the header, the first that applies.
    enum class Block {
        nothing,
        retry,
        createForm,
        existingForm
    };
    Q_ENUM(Block)

    static inline const QString loopbackRelay = QStringLiteral("http://127.0.0.1:8765");
    static inline const QString relayExampleText = QStringLiteral("Par exemple %1 (le relais de cet ordinateur)");

    // ZELVOCHAT_RELAY when set and not blank, else the loopback relay.
    static QString relayFromEnvironment();
    struct Environment {
        ConversationDirectory* directory = nullptr;
        // The relay field's text when no "enrollment-relay" is stored.
        QString defaultRelay = loopbackRelay;
        // The friend invitation opened before any account existed (only while there are no
        // settings); none when not given.
        std::function<std::optional<parlume::FriendInvitationLink>()> invitation;
        bool offersAssociation = false;
    };

    explicit OnboardingView(Environment environment, QObject* parent = nullptr);
    ~OnboardingView() override;

    bool needsOnboarding() const;
    bool loading() const;
    Choice choice() const { return choice_; }
    bool showsChoices() const;
    bool showsBack() const;
    Block block() const;
    bool showsReconfigure() const;
    bool confirmsReconfiguration() const { return confirmsReconfiguration_; }
    void setConfirmsReconfiguration(bool shown);
    QString pseudo() const { return pseudo_; }
    void setPseudo(const QString& pseudo);
    QString displayName() const { return displayName_; }
    void setDisplayName(const QString& name);
    QString recoveryCode() const { return recoveryCode_; }
    void setRecoveryCode(const QString& code);
    QString relay() const { return relay_; }
    void setRelay(const QString& relay);
    bool choosesRelay() const;
    OnboardingPhoto* photo() const { return photo_; }
    bool canCreateAccount() const;
    bool canRestore() const;
    bool canAssociate() const;
    bool offersAssociation() const { return environment_.offersAssociation; }
    bool working() const { return working_; }
    QString error() const { return error_.value_or(QString()); }
    QString message() const;

    // The relay the screen talks about: the account's, else the invitation's, else the field's
    // (normalised), else the enrolment relay of the settings.
    QString relayAddress() const;

    // A welcome card, or « Choisir une autre option » (none).
    Q_INVOKABLE void choose(zelvo::OnboardingView::Choice choice);
    Q_INVOKABLE void createAccount();
    Q_INVOKABLE void restoreAccount();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void reconfigure();

    // The same operations, awaited. Each returns at once when its rules are not met or another
    // operation runs.
    QCoro::Task<void> createAccountNow();
    QCoro::Task<void> restoreAccountNow();
    QCoro::Task<void> retryNow();
    QCoro::Task<void> reconfigureNow();

Q_SIGNALS:
    void changed();
    // An account was created on a device that had no relay settings.
    void created();
    // Every other path succeeded (a registration for existing settings, a restore, a retry).
    void registered();

private:
    // Runs one operation: refused while another runs; `working` around it; its failure worded.
    // Returns whether it succeeded.
    QCoro::Task<bool> perform(std::function<QCoro::Task<void>()> operation);
    void setWorking(bool working);
    void setError(std::optional<QString> error);
    void notify();
    // The state starts again when the account or the invitation the screen is for changes.
    void followIdentity();
    std::optional<QString> identity() const;
    void storeFieldRelay();

    const QString relayExample_ = relayExampleText.arg(loopbackRelay);
    Environment environment_;
    ConversationDirectory& directory_;
    Choice choice_ = Choice::none;
    QString pseudo_;
    QString displayName_;
    QString recoveryCode_;
    QString relay_;
    bool working_ = false;
    std::optional<QString> error_;
    bool confirmsReconfiguration_ = false;
    std::optional<QString> identity_;
    OnboardingPhoto* photo_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
