#pragma once

// The key-verification sheet « Vérifier la clé »: whether the key this device holds for one
// participant is theirs, checked by a verification link (typed, pasted, or opened from the
// desktop), by a QR code read from a picture, or by comparing the fingerprint by eye; or the key
// marked compromised, which stops every send to that person on this device. It also offers this
// device's own QR code and link, so that the other side can check it in return. What it decides
// is written to the identity reviews only; every record checks the member and its key again.
//
// One sheet at a time; each opening starts afresh (no text, no messages, nothing copied) and
// closing drops a picture still being read. A link that arrived through a transcript proves
// nothing: the incoming mode is opened only by the desktop's link handler. Keys are never logged.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/IdentityVerificationLink.h"

namespace zelvo {

class ConversationDirectory;

class IdentityVerificationView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    // A member with a usable key: otherwise the sheet only says « La clé du contact est
    // indisponible. ».
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString memberName READ memberName NOTIFY changed)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY changed)
    // 1 (critical) to 5 (optimal).
    Q_PROPERTY(int statusLevel READ statusLevel NOTIFY changed)
    // Opened from a link the desktop handed over: only « Vérifier ce lien ».
    Q_PROPERTY(bool incoming READ incoming NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(bool canVerifyTypedLink READ canVerifyTypedLink NOTIFY changed)
    Q_PROPERTY(QString feedback READ feedback NOTIFY changed)
    Q_PROPERTY(QString verificationError READ verificationError NOTIFY changed)
    // The contact's fingerprint in groups of eight.
    Q_PROPERTY(QString displayedFingerprint READ displayedFingerprint NOTIFY changed)
    // This device's own link, empty when it cannot be made (no account or no key).
    Q_PROPERTY(QString ownLinkText READ ownLinkText NOTIFY changed)
    // Its QR code, margin included: the side in modules and each module row by row, true where dark.
    Q_PROPERTY(int qrSide READ qrSide NOTIFY changed)
    Q_PROPERTY(QList<bool> qrModules READ qrModules NOTIFY changed)
    Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)

public:
    using Identity = ConversationIdentityReview::Identity;

    static inline const QString unavailableText = QStringLiteral("La clé du contact est indisponible.");
    static inline const QString otherContactText = QStringLiteral("Ce QR ou lien correspond à un autre contact.");
    static inline const QString differentKeyText =
        QStringLiteral("Clé différente. Demande un nouveau QR ou lien au contact par un canal de confiance.");
    static inline const QString invalidLinkText = QStringLiteral("Ce lien de vérification ZelvoChat est invalide.");
    static inline const QString changedDuringText = QStringLiteral("La clé a changé pendant la vérification.");
    static inline const QString noCodeText =
        QStringLiteral("Aucun QR de vérification ZelvoChat trouvé dans cette image.");
    static inline const QString verifiedText = QStringLiteral("Clé vérifiée sur cet appareil.");

    struct Environment {
        ConversationDirectory* directory = nullptr;
        // Puts a plain text on the clipboard; the system's clipboard when none is given.
        std::function<void(const QString&)> copy;
        // The QR payloads of a picture, in the detector's order; run off the GUI thread. The
        // platform's reader when none is given.
        std::function<std::vector<QString>(const QString&)> readCodes;
    };

    explicit IdentityVerificationView(Environment environment, QObject* parent = nullptr);
    ~IdentityVerificationView() override;

    // Opens the sheet afresh for `member`: a contact when `conversation` is none or the member
    // itself, else a member of that group; `incoming` a link the desktop opened.
    void open(const QUuid& member, const std::optional<QUuid>& conversation,
              const std::optional<IdentityVerificationLink>& incoming = std::nullopt);
    Q_INVOKABLE void close();

    // The participant being checked, resolved afresh from the directory; none when it is not (or
    // no longer) a contact or an active member of an accepted group.
    std::optional<ConversationSecurityMember> member() const;
    std::optional<IdentityVerificationLink> ownLink() const;
    Identity identityState() const;

    bool showing() const { return showing_; }
    bool available() const;
    QString memberName() const;
    QString statusDetail() const;
    int statusLevel() const;
    bool incoming() const { return incoming_.has_value(); }
    QString text() const { return text_; }
    void setText(const QString& text);
    bool canVerifyTypedLink() const { return !text_.trimmed().isEmpty(); }
    QString feedback() const { return feedback_; }
    QString verificationError() const { return error_; }
    QString displayedFingerprint() const;
    QString ownLinkText() const;
    int qrSide() const;
    QList<bool> qrModules() const;
    bool copied() const { return copied_; }
    QString copyLabel() const;

    void verify(const IdentityVerificationLink& link);
    Q_INVOKABLE void verifyIncoming();
    Q_INVOKABLE void verifyTypedLink();
    // « Les empreintes correspondent »: `shown` is the fingerprint the sheet showed (spaces
    // allowed); it is recorded only while it is still the member's.
    Q_INVOKABLE void fingerprintsMatch(const QString& shown);
    // « Marquer comme compromise », once confirmed.
    Q_INVOKABLE void markCompromised();
    Q_INVOKABLE void copyLink();
    // The picture chosen with « Lire le QR depuis une image… ».
    Q_INVOKABLE void readImage(const QUrl& file) { parlume::detach(readQRCode(file.toLocalFile())); }
    QCoro::Task<void> readQRCode(QString path);

Q_SIGNALS:
    void changed();

private:
    void record(const QUuid& memberID, const QString& fingerprint, bool compromised);
    void setMessages(const QString& feedback, const QString& error);
    void watchDirectory();

    Environment environment_;
    ConversationDirectory& directory_;
    bool showing_ = false;
    QUuid memberID_;
    std::optional<QUuid> conversation_;
    std::optional<IdentityVerificationLink> incoming_;
    QString text_;
    QString feedback_;
    QString error_;
    bool copied_ = false;
    // Bumped by every opening, closing and picture: a picture read for an earlier one is dropped.
    quint64 reading_ = 0;
    mutable QString drawnPayload_;
    mutable QList<bool> drawnModules_;
    mutable int drawnSide_ = 0;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
