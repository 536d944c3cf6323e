#pragma once

// Files dropped, picked or imported become draft attachments. Only local regular files are taken;
// the kind comes from the file's content type (a picture, a video, else a document) and each is
// checked against its kind's limit by size before a byte of it is read: 24 MiB for a picture,
// 200 MB for a video, 1 GB for a document. A file larger than 24 MiB is copied by pieces into a
// private file (owner-only, its folder removed at once) and kept through its descriptor, so a
// 1 GB document never takes 1 GB of memory.

#include <QCoroTask>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

namespace zelvo {

// One batch of drafts made from files, in the order the files were given. Each batch has an id
// of its own, also a batch of the same files.
struct DroppedAttachments {
    QUuid id = QUuid::createUuid();
    std::vector<DraftAttachment> files;
};

// Files up to this size are read in one go; larger ones are copied by pieces.
inline constexpr std::int64_t largestDirectRead = 25'165'824;
inline constexpr std::int64_t draftCopyChunk = 1'048'576;

// The kind of a file by its content type (by its name, and by its first bytes where the name
// says nothing): a picture, a video, else a document.
parlume::MessageFile::Kind draftFileKind(const QString& path);

// Whether every URL names a local file; a drop of anything else is refused whole.
bool areLocalFiles(const QList<QUrl>& urls);

struct DraftFileOptions {
    // Checked before each piece of a large copy is written.
    parlume::CancellationToken cancellation = {};
    // Told the running total after each piece of a large copy.
    std::function<void(std::int64_t copied)> copied = {};
};

// The draft of one file. Throws MessagingError invalidFile for a URL that is not a local regular
// file, a file that is empty or over its kind's limit (also one that grew past it while it was
// read), CancelledError when cancelled during a copy, std::filesystem::filesystem_error when the
// file cannot be read. Blocks: run it off the GUI thread.
DraftAttachment prepareDraftAttachment(const QUrl& url, const DraftFileOptions& options = {});

// The drafts of several files on a worker thread, in order; the first failure fails the whole
// batch. The batch runs to its end even when the caller is cancelled meanwhile; the caller then
// gets CancelledError and no drafts.
QCoro::Task<DroppedAttachments> prepareDraftAttachments(QList<QUrl> urls, parlume::CancellationToken cancellation = {});

} // namespace zelvo
