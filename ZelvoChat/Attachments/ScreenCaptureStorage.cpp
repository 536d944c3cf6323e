/*
 * Turns the stored mode into one of three outcomes for a screenshot: the folder's store takes it,
 * a dialog picks a place, or nothing is kept. The mode is read from the settings at every call
 * rather than held here, so a change through setMode applies to the next save.
 */
#include "ZelvoChat/Attachments/ScreenCaptureStorage.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <QSaveFile>
#include <QUuid>

namespace zelvo {

QString rawValue(ScreenCaptureSaveMode mode)
{
    switch (mode) {
    case ScreenCaptureSaveMode::ask:
        return QStringLiteral("ask");
    case ScreenCaptureSaveMode::folder:
        return QStringLiteral("folder");
    case ScreenCaptureSaveMode::none:
        break;
    }
    return QStringLiteral("none");
}

ScreenCaptureSaveMode screenCaptureSaveModeFromRawValue(const QString& text)
{
    if (text == QLatin1String("folder")) return ScreenCaptureSaveMode::folder;
    if (text == QLatin1String("ask")) return ScreenCaptureSaveMode::ask;
    return ScreenCaptureSaveMode::none;
}

ScreenCaptureStorage::ScreenCaptureStorage(parlume::SettingsStore& settings, SaveDialog dialog)
    : settings_(settings), dialog_(std::move(dialog)), files_(settings, keyPrefix)
{}

ScreenCaptureSaveMode ScreenCaptureStorage::mode() const
{
    return screenCaptureSaveModeFromRawValue(settings_.value(modeKey, QString()));
}

void ScreenCaptureStorage::setMode(ScreenCaptureSaveMode mode)
{
    settings_.setValue(modeKey, rawValue(mode));
}

QCoro::Task<void> ScreenCaptureStorage::save(DraftAttachment draft, bool askingForLocation)
{
    const ScreenCaptureSaveMode current = mode();
    // Folder mode without a destination falls through to the dialog, even when askingForLocation
    // is false.
    if (current == ScreenCaptureSaveMode::folder && files_.hasDestination()) {
        QCoro::Task<QString> saving = files_.save(draft.data, draft.name, QUuid::createUuid(), false);
        co_await std::move(saving);
        co_return;
    }
    // askingForLocation matters only for the mode none; ask reaches the dialog either way.
    if (!askingForLocation && current == ScreenCaptureSaveMode::none) co_return;
    // Without a dialog the capture is dropped silently, as after a cancel.
    if (!dialog_) co_return;
    QCoro::Task<std::optional<QString>> asking = dialog_(draft.name);
    const std::optional<QString> place = co_await std::move(asking);
    if (!place) co_return;
    // The place the user named is written whole or not at all.
    QSaveFile out(*place);
    // A short write counts as a failure; when commit is not reached, QSaveFile discards its
    // temporary file and a file already at that place stays as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(draft.data.toByteArray()) != draft.data.size() || !out.commit())
        throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
}

} // namespace zelvo
