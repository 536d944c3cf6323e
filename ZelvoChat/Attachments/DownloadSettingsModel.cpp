/*
 * Connects the preferences to the settings and to two download stores, one for received
 * attachments and one for captures under its own key prefix. Modes and folders are read from them
 * at each call; what is kept here is which chooser is open and the last error texts. A choose
 * method raises a flag, and the chosen or cancelled method lowers it. The folder mode may be
 * stored before a folder exists, so a chooser that ends without one goes through
 * captureChoiceFailed to undo it.
 */
#include "ZelvoChat/Attachments/DownloadSettingsModel.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Attachments/ScreenCaptureStorage.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"

namespace zelvo {

DownloadSettingsModel::DownloadSettingsModel(parlume::SettingsStore& settings, AttachmentDownloads* attachments,
                                             QObject* parent)
    : QObject(parent), settings_(settings), attachments_(attachments),
      captures_(std::make_unique<AttachmentDownloads>(settings, ScreenCaptureStorage::keyPrefix))
{
    // One signal serves all the properties, so a change to a matching key makes the view read them
    // all again.
    connect(&settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == automaticDownloadsKey || key == ScreenCaptureStorage::modeKey ||
            key.startsWith(QStringLiteral("attachment-download")) || key.startsWith(ScreenCaptureStorage::keyPrefix))
            Q_EMIT changed();
    });
}

DownloadSettingsModel::~DownloadSettingsModel() = default;

AttachmentDownloads* DownloadSettingsModel::attachments() const
{
    // Asked for at each call instead of being kept, so the answer can change over time; callers
    // check for null.
    return attachments_ ? attachments_ : AttachmentDownloads::attachments();
}

bool DownloadSettingsModel::automaticDownloads() const
{
    return automaticAttachmentDownloadsEnabled(settings_);
}

void DownloadSettingsModel::setAutomaticDownloads(bool on)
{
    // Nothing is emitted here: the view learns of the change through the settings signal connected
    // in the constructor.
    settings_.setValue(automaticDownloadsKey, on);
}

QString DownloadSettingsModel::folderText() const
{
    const AttachmentDownloads* store = attachments();
    return store ? store->folderName().value_or(unsetText) : unsetText;
}

QString DownloadSettingsModel::chooseText() const
{
    const AttachmentDownloads* store = attachments();
    return store && store->hasDestination() ? QStringLiteral("Changer…") : QStringLiteral("Choisir…");
}

void DownloadSettingsModel::chooseFolder()
{
    choosing_ = true;
    Q_EMIT changed();
}

void DownloadSettingsModel::folderChosen(const QUrl& folder)
{
    choosing_ = false;
    try {
        AttachmentDownloads* store = attachments();
        if (!store) throw std::runtime_error("no store");
        store->chooseFolder(folder.toLocalFile());
        // Reached only when chooseFolder did not throw, so an earlier error stays until a choice
        // succeeds.
        error_.clear();
    } catch (const std::exception& failure) {
        error_ = QString::fromUtf8(failure.what());
    }
    Q_EMIT changed();
}

void DownloadSettingsModel::folderCancelled()
{
    // A chooser closed by the model itself answers too: nothing more to do then.
    if (!choosing_) return;
    choosing_ = false;
    Q_EMIT changed();
}

QStringList DownloadSettingsModel::captureModes() const
{
    // The order must follow the values of ScreenCaptureSaveMode, as captureMode casts that enum to
    // an index in this list.
    return {QStringLiteral("Ne pas enregistrer de copie"), QStringLiteral("Choisir l’emplacement à chaque capture"),
            QStringLiteral("Dans le dossier par défaut")};
}

int DownloadSettingsModel::captureMode() const
{
    return int(screenCaptureSaveModeFromRawValue(settings_.value(ScreenCaptureStorage::modeKey, QString())));
}

void DownloadSettingsModel::setCaptureMode(int mode)
{
    // The range is checked before the cast to the enum. Setting the current mode again does
    // nothing, so it does not reopen the chooser.
    if (mode < 0 || mode > int(ScreenCaptureSaveMode::folder) || mode == captureMode()) return;
    settings_.setValue(ScreenCaptureStorage::modeKey, rawValue(ScreenCaptureSaveMode(mode)));
    if (ScreenCaptureSaveMode(mode) == ScreenCaptureSaveMode::folder && !captures_->hasDestination())
        choosingCapture_ = true;
    Q_EMIT changed();
}

QString DownloadSettingsModel::captureFolderText() const
{
    return captures_->folderName().value_or(unsetText);
}

void DownloadSettingsModel::chooseCaptureFolder()
{
    choosingCapture_ = true;
    Q_EMIT changed();
}

void DownloadSettingsModel::captureFolderChosen(const QUrl& folder)
{
    choosingCapture_ = false;
    try {
        captures_->chooseFolder(folder.toLocalFile());
        // Stored after the folder was accepted. It also switches to the folder mode when the
        // chooser was opened under another mode.
        settings_.setValue(ScreenCaptureStorage::modeKey, rawValue(ScreenCaptureSaveMode::folder));
        captureError_.clear();
    } catch (const std::exception& failure) {
        captureChoiceFailed(QString::fromUtf8(failure.what()));
    }
    Q_EMIT changed();
}

void DownloadSettingsModel::captureFolderCancelled()
{
    // The flag is already down once a folder was chosen, so a late cancel cannot reset the mode.
    if (!choosingCapture_) return;
    choosingCapture_ = false;
    // A cancelled chooser is no error.
    captureChoiceFailed({});
    Q_EMIT changed();
}

void DownloadSettingsModel::captureChoiceFailed(const QString& error)
{
    // The mode falls back only when there is no folder at all: cancelling a change of folder keeps
    // the earlier one in use.
    if (ScreenCaptureSaveMode(captureMode()) == ScreenCaptureSaveMode::folder && !captures_->hasDestination())
        settings_.setValue(ScreenCaptureStorage::modeKey, rawValue(ScreenCaptureSaveMode::none));
    if (!error.isEmpty()) captureError_ = error;
}

QUrl DownloadSettingsModel::chooserFolder() const
{
    const AttachmentDownloads* store = attachments();
    return zelvo::chooserFolder(store && store->destination() ? store->destination() : downloadsFolder());
}

QUrl DownloadSettingsModel::captureChooserFolder() const
{
    return zelvo::chooserFolder(captures_->destination());
}

} // namespace zelvo

#include "moc_DownloadSettingsModel.cpp"
