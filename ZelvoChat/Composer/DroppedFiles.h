#pragma once

// Files dropped on the message field become draft attachments. Only local files are taken; each
// is checked by size against its kind's limit before a byte of it is read, so a file over the
// largest limit (1 GB) is refused instead of being read whole into memory.

#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <vector>

#include "ZelvoChat/Conversation/DraftAttachment.h"

namespace zelvo {

// The kind a file name stands for: a picture, a video, a voice note, else a document.
parlume::MessageFile::Kind droppedFileKind(const QString& fileName);

// Whether every URL names a local file; a drop of anything else is refused whole.
bool areLocalFiles(const QList<QUrl>& urls);

// Reads the files into drafts, in order. Throws MessagingError invalidFile for a URL that is not
// a local regular file, a file that is empty or over its kind's limit, or one that cannot be
// read. Blocks: run it off the GUI thread.
std::vector<DraftAttachment> readDroppedFiles(const QList<QUrl>& urls);

// The same on a worker thread.
QCoro::Task<std::vector<DraftAttachment>> prepareDraftAttachments(QList<QUrl> urls);

} // namespace zelvo
