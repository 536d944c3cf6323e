#pragma once

// The problem report form: the draft the user writes (category, description, a crash excerpt, a
// picture, a video, whether the technical data go along), the slow reading and conversion of its
// attachments off the main thread, and its filing with the account's relay. Each presentation
// makes a new form, so each starts a new draft; a failed send keeps everything so that the same
// report can go again under the same id, and a send the relay took shows its reference.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Reports/BugReport.h"
#include "ParlumeCore/Reports/MacDiagnosticReport.h"
#include "ZelvoChat/Reports/BugReportDraft.h"

namespace zelvo {

class BugReportAttachments;
class ConversationDirectory;
class VideoCallModel;

class BugReportForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace for each presentation")
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    // 0: « Rapport », 1: « Autres options ».
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(bool detectedCrash READ detectedCrash CONSTANT)
    // The crash excerpt that goes with the report; empty: none.
    Q_PROPERTY(QString excerpt READ excerpt NOTIFY changed)
    // « Raccourcis la description de N caractères pour joindre ce rapport. », or empty.
    Q_PROPERTY(QString shortenText READ shortenText NOTIFY changed)
    Q_PROPERTY(bool preparingDiagnostic READ preparingDiagnostic NOTIFY changed)
    // Where the crash-report chooser opens: the folder this application writes its reports to, or
    // the home folder while none was written (a chooser opened on a missing folder shows nothing
    // to climb out of).
    Q_PROPERTY(QUrl reportsFolder READ reportsFolder CONSTANT)
    Q_PROPERTY(bool includeDiagnostics READ includeDiagnostics WRITE setIncludeDiagnostics NOTIFY changed)
    // Whether the composer's timings go with the technical data.
    Q_PROPERTY(bool showsTimingsNote READ showsTimingsNote CONSTANT)
    // The picture and the video that go with the report.
    Q_PROPERTY(zelvo::BugReportAttachments* attachments READ attachments CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Reports/BugReportAttachments.h")
    // What « Voir les données envoyées » shows: the report as it would go now, attachments named.
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString sendText READ sendText NOTIFY changed)
    // "Référence : " and the report's id once the relay took it; empty before.
    Q_PROPERTY(QString receipt READ receipt NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // « Fermer », or « Terminer » once sent.
    Q_PROPERTY(QString closeText READ closeText NOTIFY changed)

public:
    struct Inputs {
        ConversationDirectory* directory = nullptr;
        // Read only for the technical data; none: no call.
        VideoCallModel* video = nullptr;
        parlume::ContinuousClock* clock = nullptr;
        // The composer's recent timings, one per line; none or empty when there are none.
        std::optional<QString> conversationPerformance;
        std::optional<parlume::MacDiagnosticReport> detectedCrash;
        // Where this application's crash reports are written.
        QString reportsDirectory;
    };

    static inline const QString noRecentReportText =
        QStringLiteral("Aucun rapport ZelvoChat trouvé. Tu peux sélectionner un fichier ou décrire le problème.");
    static inline const QString unreadableReportText =
        QStringLiteral("Ce fichier ne contient pas de rapport ZelvoChat lisible.");
    static inline const QString noReportTextText = QStringLiteral("Copie d’abord le texte du rapport.");
    static inline const QString noImageText = QStringLiteral("Copie une image puis colle-la ici.");
    static inline const QString imageRefusedText =
        QStringLiteral("Cette image ne peut pas être jointe. Essaie une autre image.");
    static inline const QString videoRefusedText =
        QStringLiteral("Choisis une vidéo MP4, MOV ou WebM lisible de 24 Mo maximum.");

    explicit BugReportForm(Inputs inputs, QObject* parent = nullptr);
    ~BugReportForm() override;

    QStringList categories() const;
    int category() const;
    void setCategory(int index);
    QString description() const { return draft_.description; }
    // Kept within 4000 Unicode scalars.
    void setDescription(const QString& text);
    int tab() const { return tab_; }
    void setTab(int tab);
    bool detectedCrash() const { return detectedCrash_; }
    QString excerpt() const { return draft_.crashExcerpt.value_or(QString()); }
    QString shortenText() const;
    bool preparingDiagnostic() const { return preparingDiagnostic_; }
    QUrl reportsFolder() const;
    bool includeDiagnostics() const { return draft_.includeDiagnostics; }
    void setIncludeDiagnostics(bool include);
    bool showsTimingsNote() const;
    BugReportAttachments* attachments() const { return attachments_; }
    QString previewText() const;
    bool canSend() const;
    bool sending() const { return sending_; }
    QString sendText() const;
    QString receipt() const { return receipt_ ? QStringLiteral("Référence : ") + *receipt_ : QString(); }
    QString failure() const { return failure_; }
    QString closeText() const;

    // The report the next send would file, with or without its attachments.
    parlume::BugReport report(bool includingAttachments = true) const;
    const std::optional<parlume::BugReport::Diagnostics>& diagnostics() const { return draft_.diagnostics; }
    // This copy of the application, the system and processor left empty without technical data.
    parlume::BugReport::Client client() const;

    Q_INVOKABLE void send() { parlume::detach(sendNow()); }
    QCoro::Task<void> sendNow();

    // The technical data measured now, then the processor's use over the next second.
    QCoro::Task<void> collectDiagnostics();

    // The crash excerpt: the newest report of the folder, a chosen file, the clipboard's text.
    Q_INVOKABLE void attachLatestReport();
    Q_INVOKABLE void chooseCrashReport(const QUrl& file);
    Q_INVOKABLE void pasteCrashReport();
    Q_INVOKABLE void removeCrashReport();
    // Opens the folder where the crash reports are written.
    Q_INVOKABLE void openReportsFolder() const;

    // The failure texts of a send.
    static QString failureText(const std::exception_ptr& failure);

Q_SIGNALS:
    void changed();
    // A wait of the form ended: a send, an attachment read or converted, the processor measured.
    void settled();

private:
    QCoro::Task<void> loadCrashReport(std::function<parlume::MacDiagnosticReport()> reader);

    Inputs inputs_;
    BugReportDraft draft_;
    BugReportAttempts attempts_;
    bool detectedCrash_ = false;
    int tab_ = 0;
    bool preparingDiagnostic_ = false;
    bool sending_ = false;
    std::optional<QString> receipt_;
    QString failure_;
    parlume::CancellationSource lifetime_;
    // Made after the draft it fills, and deleted before it.
    BugReportAttachments* attachments_ = nullptr;
};

// This process's processor time, user and system, in seconds.
double processCPUTime();

} // namespace zelvo
