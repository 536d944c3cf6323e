#pragma once

// The device-linking sheet, in one of two roles chosen by its opener. On the existing device (from
// the preferences) it creates a pairing code, shows it as text and as a QR code, waits for the new
// device to prove it knows the code, and on the user's confirmation hands the account over sealed
// for that device's link key. On the new device (from the first run or a link "parlume://associer")
// it takes a pairing code, a QR picture or a link text with its six digits, receives the account
// and installs it. Every opening starts afresh; closing cancels the sheet's two tasks. The code,
// link texts, proofs and packets are never logged.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Devices/DeviceLink.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/DeviceLink/DeviceLinkSheetBody.h"

namespace parlume {
class ContinuousClock;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class ConversationDirectory;

class DeviceLinkView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool creating READ creating NOTIFY changed)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY changed)
    Q_PROPERTY(QString enteredCode READ enteredCode WRITE setEnteredCode NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool approved READ approved NOTIFY changed)
    Q_PROPERTY(bool completed READ completed NOTIFY changed)
    Q_PROPERTY(bool staged READ staged NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    // What the body shows, decided for the QML.
    Q_PROPERTY(zelvo::DeviceLinkSheetBody* body READ body CONSTANT)
    // The relay a typed or scanned code is claimed on: a code names none of its own.
    Q_PROPERTY(QString joinRelayLine READ joinRelayLine NOTIFY changed)

public:
    static inline const QString instructionText = QStringLiteral(
        "Scanne le QR code dans ZelvoChat sur le nouvel appareil ou saisis le code. Il expire après dix minutes.");
    static inline const QString waitingText = QStringLiteral("En attente du nouvel appareil.");
    static inline const QString waitingForCodeText = QStringLiteral("En attente du nouvel appareil…");
    static inline const QString finishingText = QStringLiteral("Le nouvel appareil termine l’association.");
    static inline const QString codeValidatedText =
        QStringLiteral("Code validé. Confirme l’association sur l’appareil déjà connecté.");
    static inline const QString profilePresentText = QStringLiteral("Un profil est déjà configuré sur cet appareil.");
    static inline const QString linkedText = QStringLiteral("Appareil associé");
    static inline const QString expiredText = QStringLiteral("Ce code a expiré ou a déjà été utilisé.");
    static inline const QString joinExpiredText =
        QStringLiteral("Ce code a expiré, a déjà été utilisé ou est incorrect.");
    static inline const QString olderLinkText =
        QStringLiteral("Crée un nouveau lien avec une version de ZelvoChat qui prend en charge la saisie du code.");
    static inline const QString linkExpiredText = QStringLiteral("Ce lien est expiré. Demande un nouveau lien.");
    static inline const QString wrongCodeText = QStringLiteral("Code incorrect. Réessaie.");
    static inline const QString noPairingQRText =
        QStringLiteral("Aucun QR code d’association ZelvoChat trouvé dans l’image.");
    static inline const QString qrPayloadPrefix = QStringLiteral("ZELVOCHAT-PAIR:");

    static constexpr std::chrono::seconds pollInterval{2};
    static constexpr std::chrono::seconds firstRetry{3};
    static constexpr std::chrono::seconds longestRetry{30};

    struct Environment {
        ConversationDirectory* directory = nullptr;
        parlume::ContinuousClock* clock = nullptr;
        // Where "enrollment-relay" is read.
        parlume::SettingsStore* settings = nullptr;
    };
    explicit DeviceLinkView(Environment environment, QObject* parent = nullptr);
    ~DeviceLinkView() override;

    bool creating() const { return creating_; }
    const QString& input() const { return input_; }
    void setInput(const QString& text);
    const QString& enteredCode() const { return enteredCode_; }
    void setEnteredCode(const QString& text);
    QString code() const { return code_.value_or(QString()); }
    bool verified() const { return verified_; }
    bool working() const { return working_; }
    bool approved() const { return approved_; }
    bool completed() const { return completed_; }
    bool staged() const { return staged_; }
    QString error() const { return error_.value_or(QString()); }
    bool hasSession() const { return session_.has_value(); }
    const std::optional<QString>& peerKey() const { return peerKey_; }

    DeviceLinkSheetBody* body() const { return body_; }
    QString joinRelayLine() const;
    // The relay a pairing code is claimed on: the stored enrolment relay, else the one the run was
    // started with, else the default relay.
    QString joinRelay() const;

    // The sheet appeared in a role: it starts afresh, and the existing device creates its code.
    Q_INVOKABLE void open(bool creating, const QString& initialURL);
    // The sheet went away: its tasks end; an operation a button started runs to its end.
    Q_INVOKABLE void close();
    Q_INVOKABLE void createNewCode() { parlume::detach(createPairing()); }
    Q_INVOKABLE void join() { parlume::detach(joinNow()); }
    Q_INVOKABLE void submitInput()
    {
        if (!working_) join();
    }
    Q_INVOKABLE void verifyCode() { parlume::detach(verifyCodeNow()); }
    Q_INVOKABLE void finishLink() { parlume::detach(install()); }
    Q_INVOKABLE void confirm() { parlume::detach(approve()); }
    Q_INVOKABLE void cancelCode() { parlume::detach(cancel()); }
    // The picture chosen in « Lire un QR code depuis une image… ».
    Q_INVOKABLE void readQRPicture(const QUrl& file) { parlume::detach(readQRPictureNow(file.toLocalFile())); }

    QCoro::Task<void> createPairing();
    QCoro::Task<void> joinNow();
    QCoro::Task<void> joinWithScannedCode(QString code);
    QCoro::Task<void> verifyCodeNow();
    QCoro::Task<void> install();
    QCoro::Task<void> approve();
    QCoro::Task<void> cancel();
    QCoro::Task<void> readQRPictureNow(QString path);
    // The link-status loop of the session in place when it starts; ends at its ends or when the
    // session changes.
    QCoro::Task<void> followLink(parlume::CancellationToken token);

Q_SIGNALS:
    void changed();
    // The sheet asks its host to close it.
    void dismissRequested();

private:
    // It reads the state it decides from.
    friend class DeviceLinkSheetBody;

    struct Session {
        parlume::DeviceLink link;
        parlume::DeviceIdentity key;
        parlume::RelayConfiguration configuration;
    };

    void setError(std::optional<QString> text);
    void endSession(const QString& text);
    // Starts, restarts or stops the link-status loop after its key (the link id while a session
    // exists and this device creates or is verified) changed.
    void updateFollowing();
    std::optional<QUuid> followKey() const;
    parlume::CancellationToken sheetToken() const;

    ConversationDirectory& directory_;
    parlume::ContinuousClock& clock_;
    parlume::SettingsStore& settings_;

    bool creating_ = false;
    QString input_;
    std::optional<Session> session_;
    std::optional<QString> peerKey_;
    std::optional<QString> code_;
    QString enteredCode_;
    bool verified_ = false;
    bool working_ = false;
    bool approved_ = false;
    bool completed_ = false;
    std::optional<QString> error_;
    bool staged_ = false;
    DeviceLinkSheetBody* body_;

    // Each opening and closing of the sheet counts one: an operation that ends after the sheet
    // it was started in went away writes nothing.
    std::uint64_t opening_ = 0;
    std::optional<QUuid> followed_;
    // One opening of the sheet (its appear task) and its link-status loop.
    parlume::CancellationSource sheet_;
    parlume::CancellationSource following_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
