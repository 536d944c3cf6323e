#pragma once

// The bug-report sheet's crash section: the excerpt of the crash that the start-up check found,
// filed with the relay as a problem report when the user sends it. Sending the same draft again
// (after a failure whose answer may have been lost) repeats its id, so the relay counts it once.

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <QCoroTask>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Reports/BugReport.h"
#include "ZelvoChat/Reports/BugReportDraft.h"

namespace zelvo {

class ConversationDirectory;

class CrashReportSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace")
    // The excerpt shown and sent; empty: no crash was found.
    Q_PROPERTY(QString excerpt READ excerpt NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    // "Envoyer le rapport", or "Envoi…" while it goes.
    Q_PROPERTY(QString sendText READ sendText NOTIFY changed)
    // "Référence : " and the report's id once the relay took it; empty before.
    Q_PROPERTY(QString receipt READ receipt NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)

public:
    static inline const QString& heading = BugReportDraft::excerptHeading;
    static inline const QString sentTitle = QStringLiteral("Rapport envoyé");
    static inline const QString sentText = QStringLiteral("L’équipe ZelvoChat a reçu ton rapport.");

    // The excerpt of the crash on display, none when there is none.
    using DetectedCrash = std::function<std::optional<QString>()>;

    // Files under the account of `directory` the crash that `detectedCrash` gives; its owner calls
    // reload() whenever that crash may have changed.
    CrashReportSheet(ConversationDirectory& directory, DetectedCrash detectedCrash, QObject* parent = nullptr);
    ~CrashReportSheet() override;

    QString excerpt() const { return excerpt_; }
    bool canSend() const;
    QString sendText() const;
    QString receipt() const { return receipt_ ? QStringLiteral("Référence : ") + *receipt_ : QString(); }
    QString failure() const { return failure_; }

    // The report as it would be sent now.
    parlume::BugReport report() const;

    Q_INVOKABLE void send() { parlume::detach(sendNow()); }
    QCoro::Task<void> sendNow();

    // The text a failed submission shows.
    static QString failureText(const std::exception_ptr& failure);

    // A new crash on display: a new draft.
    void reload();

Q_SIGNALS:
    void changed();

private:
    ConversationDirectory& directory_;
    DetectedCrash detectedCrash_;
    QString excerpt_;
    QUuid draftID_;
    bool sending_ = false;
    std::optional<QString> receipt_;
    QString failure_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
