#pragma once

// The two download sections of the preferences: the automatic download switch and the folder that
// receives saved attachments ("Téléchargements"), then what happens on this computer with the
// screen captures of calls ("Captures des partages d’écran"): no copy, ask each time, or into a
// folder. Choosing "Dans le dossier par défaut" with no folder yet opens the folder chooser; a
// chooser that ends without a folder puts the mode back to none and shows nothing. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class AttachmentDownloads;

class DownloadSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(bool automaticDownloads READ automaticDownloads WRITE setAutomaticDownloads NOTIFY changed)
    Q_PROPERTY(QString folderText READ folderText NOTIFY changed)
    Q_PROPERTY(QString chooseText READ chooseText NOTIFY changed)
    // Where the folder choosers open: the folder chosen now, else the Downloads folder for the
    // attachments and home for the captures.
    Q_PROPERTY(QUrl chooserFolder READ chooserFolder NOTIFY changed)
    Q_PROPERTY(QUrl captureChooserFolder READ captureChooserFolder NOTIFY changed)
    Q_PROPERTY(bool choosing READ choosing NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QStringList captureModes READ captureModes CONSTANT)
    Q_PROPERTY(int captureMode READ captureMode WRITE setCaptureMode NOTIFY changed)
    Q_PROPERTY(QString captureFolderText READ captureFolderText NOTIFY changed)
    Q_PROPERTY(bool choosingCaptureFolder READ choosingCaptureFolder NOTIFY changed)
    Q_PROPERTY(QString captureError READ captureError NOTIFY changed)

public:
    QUrl chooserFolder() const;
    QUrl captureChooserFolder() const;
    static inline const QString unsetText = QStringLiteral("À choisir");

    // `attachments`: the application's store (none: the one the composition made).
    DownloadSettingsModel(parlume::SettingsStore& settings, AttachmentDownloads* attachments = nullptr,
                          QObject* parent = nullptr);
    ~DownloadSettingsModel() override;

    bool automaticDownloads() const;
    void setAutomaticDownloads(bool on);
    QString folderText() const;
    QString chooseText() const;
    bool choosing() const { return choosing_; }
    QString error() const { return error_; }
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void folderChosen(const QUrl& folder);
    Q_INVOKABLE void folderCancelled();

    QStringList captureModes() const;
    // The index in captureModes: none, ask, folder.
    int captureMode() const;
    void setCaptureMode(int mode);
    QString captureFolderText() const;
    bool choosingCaptureFolder() const { return choosingCapture_; }
    QString captureError() const { return captureError_; }
    Q_INVOKABLE void chooseCaptureFolder();
    Q_INVOKABLE void captureFolderChosen(const QUrl& folder);
    Q_INVOKABLE void captureFolderCancelled();

    AttachmentDownloads& captures() { return *captures_; }

Q_SIGNALS:
    void changed();

private:
    AttachmentDownloads* attachments() const;
    void captureChoiceFailed(const QString& error);

    parlume::SettingsStore& settings_;
    AttachmentDownloads* attachments_;
    std::unique_ptr<AttachmentDownloads> captures_;
    bool choosing_ = false;
    QString error_;
    bool choosingCapture_ = false;
    QString captureError_;
};

} // namespace zelvo
