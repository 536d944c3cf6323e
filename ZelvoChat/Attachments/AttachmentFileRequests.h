#pragma once

// What a bubble does with an attachment's bytes beyond its preview: the document row (open the
// saved copy, or download, save into the download folder and open it), the export through the
// save dialog, the folder chooser when there is nowhere to save, the error shown in the
// "Pièce jointe" alert, and the automatic save of a small file into a folder the user chose. The
// copies land in, and are found through, the application's download store. Main thread.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/MessageContent.h"

namespace zelvo {

class AttachmentDownloads;

class AttachmentFileRequests : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by an attachment")
    // The row's icon shows "open" (the copy is there) rather than "download".
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // A request or the automatic save runs: the row shows a small progress indicator.
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle CONSTANT)
    // The folder chooser is wanted; the view shows it and answers folderChosen or folderCancelled.
    Q_PROPERTY(bool choosingFolder READ choosingFolder NOTIFY changed)
    // The save dialog is wanted, for the name and folder below; answered by exportFinished.
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QUrl dialogFolder READ dialogFolder NOTIFY changed)
    // The file the save dialog proposes: the attachment's safe name in that folder.
    Q_PROPERTY(QUrl exportTarget READ exportTarget NOTIFY changed)
    // One of the dialogs has been wanted: the view makes them then (a transcript holds many
    // attachments, few of which ever ask) and keeps them.
    Q_PROPERTY(bool dialogsMade READ dialogsMade NOTIFY changed)

public:
    // The decrypted file: in memory when small, on disk (file-backed) when large, so that a 1 GB
    // document is copied part by part and never held whole.
    using Download = std::function<QCoro::Task<parlume::AttachmentBytes>(parlume::CancellationToken)>;

    static inline const QString openHelpText = QStringLiteral("Ouvrir le fichier");
    static inline const QString downloadHelpText = QStringLiteral("Télécharger le fichier");
    static inline const QString errorTitleText = QStringLiteral("Pièce jointe");

    explicit AttachmentFileRequests(QObject* parent = nullptr);
    ~AttachmentFileRequests() override;

    // The attachment, its bytes and the store its copies go to (none: the application's).
    void setAttachment(QUuid id, parlume::MessageFile file, Download download);
    void setDownloads(AttachmentDownloads* downloads);
    void setVisible(bool visible);

    bool available() const;
    QString help() const;
    QString name() const { return file_.name; }
    QString sizeText() const;
    bool busy() const { return busy_; }
    bool working() const { return busy_ || automaticRunning_; }
    QString error() const { return error_; }
    QString errorTitle() const { return errorTitleText; }
    bool choosingFolder() const { return choosingFolder_; }
    bool exporting() const { return exporting_; }
    bool dialogsMade() const { return dialogsMade_; }
    QUrl dialogFolder() const;
    QUrl exportTarget() const;
    // The bytes handed to the save dialog.
    const parlume::AttachmentBytes& exportBytes() const { return exportBytes_; }

    enum class Request {
        open,
        saveAndOpen,
        exportFile,
    };

    // The document row's click.
    Q_INVOKABLE void rowClicked();
    // The export action (the video's context menu too).
    Q_INVOKABLE void exportFile() { perform(Request::exportFile); }
    void perform(Request request);
    Q_INVOKABLE void folderChosen(const QUrl& folder);
    Q_INVOKABLE void folderCancelled();
    // The save dialog's answer: writes the bytes there and remembers the copy.
    Q_INVOKABLE void exportFinished(const QUrl& file);
    Q_INVOKABLE void exportCancelled();
    Q_INVOKABLE void clearError();

Q_SIGNALS:
    void changed();

private:
    AttachmentDownloads* store() const;
    QCoro::Task<void> run(Request request, parlume::CancellationToken token);
    QCoro::Task<void> downloadAndSave(parlume::CancellationToken token);
    QCoro::Task<void> saveAutomatically(parlume::CancellationToken token);
    void restartAutomatic();
    void show(const std::exception_ptr& failure, const parlume::CancellationToken& token);
    QCoro::Task<void> writeExport(parlume::AttachmentBytes bytes, QString path, parlume::CancellationToken token);

    QUuid id_;
    parlume::MessageFile file_;
    Download download_;
    AttachmentDownloads* downloads_ = nullptr;
    bool visible_ = false;
    bool busy_ = false;
    bool autoReady_ = false;
    bool automaticRunning_ = false;
    bool choosingFolder_ = false;
    bool exporting_ = false;
    bool dialogsMade_ = false;
    QString error_;
    parlume::AttachmentBytes exportBytes_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> request_;
    std::unique_ptr<parlume::CancellationSource> automatic_;
};

} // namespace zelvo
