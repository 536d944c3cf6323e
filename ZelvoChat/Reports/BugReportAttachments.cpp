/*
 * Fills the draft's picture and video from work done on other threads, and reports refusals
 * through the two functions the form lends. Each entry point raises its "preparing" flag, clears
 * the failure text and detaches a coroutine, which comes back to store the result. Pictures may
 * overlap, so each conversion carries a token compared with `imageRevision_`; videos may not, so
 * `preparingVideo_` turns a second one away. `changed` follows each change of state, `settled`
 * only the end of a conversion or read.
 */
#include "ZelvoChat/Reports/BugReportAttachments.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QtConcurrent>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Reports/BugReportDraft.h"
#include "ZelvoChat/Reports/BugReportForm.h"

namespace zelvo {

BugReportAttachments::BugReportAttachments(BugReportDraft& draft, Form form, QObject* parent)
    : QObject(parent), draft_(draft), form_(std::move(form))
{}

BugReportAttachments::~BugReportAttachments()
{
    lifetime_.cancel();
}

QString BugReportAttachments::sizeText(qint64 bytes)
{
    // One decimal and steps of 1024: 2097152 bytes give « 2,0 Mo ».
    return QLocale(QLocale::French).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

bool BugReportAttachments::hasImage() const
{
    return draft_.image.has_value();
}

QString BugReportAttachments::imageSource() const
{
    if (!draft_.image) return {};
    // The whole picture is encoded again at each call; nothing is cached.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(draft_.image->toBase64());
}

QString BugReportAttachments::videoName() const
{
    return draft_.video ? draft_.video->name : QString();
}

QString BugReportAttachments::videoSize() const
{
    return draft_.video ? sizeText(draft_.video->data.size()) : QString();
}

// ----- The picture -------------------------------------------------------------------------------

std::optional<QByteArray> BugReportAttachments::clipboardImageData()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return std::nullopt;
    // The order is the preference. A format that is announced but delivers no bytes falls through
    // to the next.
    for (const QString& type : {QStringLiteral("image/png"), QStringLiteral("image/tiff")}) {
        if (data->hasFormat(type)) {
            QByteArray bytes = data->data(type);
            if (!bytes.isEmpty()) return bytes;
        }
    }
    return std::nullopt;
}

void BugReportAttachments::prepareImage(const QByteArray& bytes)
{
    const QUuid token = QUuid::createUuid();
    // From here an older conversion no longer matches. Paste A then B: A ends, finds B's token and
    // leaves without clearing `preparingImage_`, which now belongs to B. The picture already
    // attached stays until B succeeds.
    imageRevision_ = token;
    preparingImage_ = true;
    form_.setFailure(QString());
    Q_EMIT changed();
    parlume::detach(convertImage(bytes, token));
}

QCoro::Task<void> BugReportAttachments::convertImage(QByteArray bytes, QUuid token)
{
    // Copied into the coroutine, so that the wait does not depend on the member.
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::optional<QByteArray> png;
    bool refused = false;
    try {
        png = co_await parlume::guarded(lifetime, QtConcurrent::run([bytes] { return reportPNGData(bytes); }));
    } catch (const parlume::CancelledError&) {
        // Cancellation comes from the destructor, so it leaves before any member is used.
        throw;
    } catch (...) {
        refused = true;
    }
    // A newer picture, or a removal, supersedes this one: its outcome is dropped.
    if (imageRevision_ != token) co_return;
    preparingImage_ = false;
    if (png) draft_.image = std::move(*png);
    if (refused) form_.setFailure(BugReportForm::imageRefusedText);
    Q_EMIT changed();
    Q_EMIT settled();
}

void BugReportAttachments::pasteImage()
{
    if (const auto bytes = clipboardImageData()) {
        prepareImage(*bytes);
        return;
    }
    form_.setFailure(BugReportForm::noImageText);
    Q_EMIT changed();
}

bool BugReportAttachments::pasteImageIntoDescription()
{
    const auto bytes = clipboardImageData();
    // Unlike `pasteImage`, finding no picture leaves the failure text alone: the caller may have
    // ordinary text to paste.
    if (!bytes) return false;
    prepareImage(*bytes);
    return true;
}

void BugReportAttachments::removeImage()
{
    // A fresh revision orphans a conversion under way. That one will return before clearing the
    // flag, so it is cleared here.
    imageRevision_ = QUuid::createUuid();
    preparingImage_ = false;
    draft_.image.reset();
    form_.setFailure(QString());
    Q_EMIT changed();
}

// ----- The video ---------------------------------------------------------------------------------

void BugReportAttachments::loadVideo(const QUrl& file)
{
    // Ignored without a message. Only local paths can be read by `readVideo`.
    if (preparingVideo_ || form_.sending() || !file.isLocalFile()) return;
    preparingVideo_ = true;
    form_.setFailure(QString());
    Q_EMIT changed();
    parlume::detach(readVideo(file.toLocalFile()));
}

QCoro::Task<void> BugReportAttachments::readVideo(QString path)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::optional<ReportVideoAttachment> video;
    try {
        video = co_await parlume::guarded(lifetime,
                                          QtConcurrent::run([path] { return ReportVideoAttachment::read(path); }));
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        // Whatever kept the file from reading, the form says the video was refused (below).
    }
    preparingVideo_ = false;
    // A refused file leaves the video attached earlier in place.
    if (video)
        draft_.video = std::move(*video);
    else
        form_.setFailure(BugReportForm::videoRefusedText);
    Q_EMIT changed();
    Q_EMIT settled();
}

void BugReportAttachments::removeVideo()
{
    draft_.video.reset();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_BugReportAttachments.cpp"
