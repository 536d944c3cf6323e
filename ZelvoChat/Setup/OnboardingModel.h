#pragma once

// The newcomer's first form: a pseudonym and the relay to register on. Everything the view shows
// and every decision it needs live here; the view only lays the fields out.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class ConversationDirectory;

class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool needsOnboarding READ needsOnboarding NOTIFY needsOnboardingChanged)
    // The stored account is still being read: nothing can be registered yet.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString pseudo READ pseudo WRITE setPseudo NOTIFY pseudoChanged)
    Q_PROPERTY(QString relay READ relay WRITE setRelay NOTIFY relayChanged)
    // Whether the relay field shows: an account already set up keeps its own relay.
    Q_PROPERTY(bool choosesRelay READ choosesRelay NOTIFY needsOnboardingChanged)
    Q_PROPERTY(QString relayExample READ relayExample CONSTANT)
    Q_PROPERTY(bool enrolling READ enrolling NOTIFY enrollingChanged)
    Q_PROPERTY(bool canEnroll READ canEnroll NOTIFY canEnrollChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // The relay a machine without one uses: the one scripts/run.sh starts.
    static inline const QString loopbackRelay = QStringLiteral("http://127.0.0.1:8765");
    static inline const QString relayExampleText = QStringLiteral("Par exemple %1 (le relais de cet ordinateur)");
    static inline const QString missingPseudoText = QStringLiteral("Choisis un pseudo.");
    static inline const QString missingRelayText = QStringLiteral("Indique l’adresse du relais.");

    // ZELVOCHAT_RELAY when set and not blank, else the loopback relay.
    static QString relayFromEnvironment();

    // `defaultRelay` fills the relay field of a device that has no account yet.
    OnboardingModel(ConversationDirectory& directory, QString defaultRelay, QObject* parent = nullptr);
    ~OnboardingModel() override;

    bool needsOnboarding() const;
    bool loading() const;
    bool choosesRelay() const;
    QString pseudo() const { return pseudo_; }
    void setPseudo(const QString& pseudo);
    QString relay() const { return relay_; }
    void setRelay(const QString& relay);
    QString relayExample() const { return relayExampleText.arg(loopbackRelay); }
    bool enrolling() const { return enrolling_; }
    bool canEnroll() const;
    QString error() const { return error_; }

    // Registers the pseudonym, trimmed: on a device without an account, on the relay of the field
    // (trimmed); otherwise on the account's own relay. A failure shows in `error`.
    QCoro::Task<void> enrollNow();
    Q_INVOKABLE void enroll();

Q_SIGNALS:
    void needsOnboardingChanged();
    void loadingChanged();
    void pseudoChanged();
    void relayChanged();
    void enrollingChanged();
    void canEnrollChanged();
    void errorChanged();
    // A registration succeeded.
    void enrolled();

private:
    void setEnrolling(bool enrolling);
    void setError(const QString& error);

    ConversationDirectory& directory_;
    QString pseudo_;
    QString relay_;
    bool enrolling_ = false;
    QString error_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
