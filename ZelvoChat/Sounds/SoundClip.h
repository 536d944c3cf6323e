#pragma once

// An audio file the user picked for a slot, copied aside before it is trimmed: the copy lives in
// the temporary folder until the clip editor goes, so that the picked file may move or vanish
// meanwhile and a document portal's view of it need not stay open.

#include <QString>
#include <QUuid>

namespace zelvo {

struct SoundClip {
    QUuid id;
    // The temporary copy.
    QString file;
    // The picked file's name without its extension.
    QString name;
    double duration = 0;

    // The largest file taken, in bytes.
    static constexpr qint64 largestImport = 100'000'000;

    // Copies the regular file at `path` (1 to 100,000,000 bytes) into the temporary folder and
    // decodes it to learn its length: at least 0.05 s, 8,000 to 192,000 Hz, one or two channels.
    // Throws SoundFileError (too large for a file of the wrong kind or size, corrupt for one that
    // does not decode or breaks a rule); on any failure after the copy the copy is removed.
    // Blocks: run it off the main thread.
    static SoundClip importing(const QString& path);
};

} // namespace zelvo
