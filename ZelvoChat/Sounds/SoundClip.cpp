/*
 * Takes in a picked audio file by checking its size, copying it under a fresh name and probing the
 * copy, so the facts returned describe the bytes that will be edited. Once it returns, deleting
 * the copy falls to whoever holds the clip.
 */
#include "ZelvoChat/Sounds/SoundClip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "ParlumeCore/Errors/SoundFileError.h"
#include "ZelvoChat/Platform/linux/GStreamerClipRendering.h"

namespace zelvo {

SoundClip SoundClip::importing(const QString& path)
{
    using parlume::SoundFileError;
    const QFileInfo picked(path);
    if (!picked.exists()) throw SoundFileError(SoundFileError::Case::missing, path);
    if (!picked.isFile() || picked.size() < 1 || picked.size() > largestImport)
        throw SoundFileError(SoundFileError::Case::tooLarge, path);
    // A new name of our own: nothing of the picked name but its extension reaches the path.
    QString extension = picked.suffix();
    extension.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
    const QUuid id = QUuid::createUuid();
    const QString copy = QDir(QDir::tempPath())
                             .filePath(id.toString(QUuid::WithoutBraces).toUpper() +
                                       (extension.isEmpty() ? QString() : QLatin1Char('.') + extension));
    if (!QFile::copy(path, copy)) throw SoundFileError(SoundFileError::Case::missing, path);
    try {
        const AudioFileFacts facts = probeAudioFile(copy);
        // Finiteness needs its own test: comparisons with NaN are false, so a NaN duration would
        // pass the 0.05 check.
        if (!std::isfinite(facts.duration) || facts.duration < 0.05 || facts.sampleRate < 8000 ||
            facts.sampleRate > 192'000 || facts.channels < 1 || facts.channels > 2)
            throw SoundFileError(SoundFileError::Case::corrupt, path);
        // For a picked "a.b.mp3" the name is "a.b", while the copy keeps only the extension "mp3".
        return SoundClip{id, copy, picked.completeBaseName(), facts.duration};
    } catch (...) {
        QFile::remove(copy);
        throw;
    }
}

} // namespace zelvo
