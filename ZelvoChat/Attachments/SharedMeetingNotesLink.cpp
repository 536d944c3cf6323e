#include "ZelvoChat/Attachments/SharedMeetingNotesLink.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/OffThread.h"

#include <QTextDocumentFragment>

namespace zelvo {

SharedMeetingNotesLink::SharedMeetingNotesLink(std::function<QDateTime()> currentDate, QObject* parent)
    : QObject(parent), currentDate_(std::move(currentDate))
{}

SharedMeetingNotesLink::~SharedMeetingNotesLink()
{
    lifetime_.cancel();
}

void SharedMeetingNotesLink::setAttachment(std::optional<QDateTime> expiresAt, Download download, bool sameDocument)
{
    expiresAt_ = expiresAt;
    download_ = std::move(download);
    if (sameDocument) return;
    stop();
    document_.clear();
    error_.clear();
    Q_EMIT changed();
}

void SharedMeetingNotesLink::stop()
{
    if (reading_) reading_->cancel();
    reading_.reset();
    loading_ = false;
}

void SharedMeetingNotesLink::open()
{
    if (loading_ || !download_) return;
    if (expiresAt_ && *expiresAt_ <= currentDate_()) {
        document_.clear();
        error_ = expiredText;
        Q_EMIT changed();
        return;
    }
    error_.clear();
    loading_ = true;
    reading_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    Q_EMIT changed();
    parlume::detach(read(download_, reading_->token()));
}

void SharedMeetingNotesLink::close()
{
    stop();
    document_.clear();
    error_.clear();
    Q_EMIT changed();
}

QString SharedMeetingNotesLink::plainText(const QByteArray& html)
{
    // The fragment only parses: images and style sheets it names are never fetched, and an image
    // leaves only its placeholder character, dropped here.
    QString text = QTextDocumentFragment::fromHtml(QString::fromUtf8(html)).toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    return text.trimmed();
}

QCoro::Task<void> SharedMeetingNotesLink::read(Download download, parlume::CancellationToken token)
{
    QString text;
    try {
        QCoro::Task<QByteArray> fetching = download(token);
        const QByteArray bytes = co_await std::move(fetching);
        token.throwIfCancelled();
        QCoro::Task<QString> converting = runOffThread([bytes] { return plainText(bytes); });
        text = co_await std::move(converting);
    } catch (...) {
        text.clear();
    }
    // Closed, given another document or gone meanwhile: nothing of this object is touched.
    if (token.isCancelled()) co_return;
    loading_ = false;
    reading_.reset();
    if (text.isEmpty())
        error_ = failedText;
    else
        document_ = text;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_SharedMeetingNotesLink.cpp"
