/*
 * Runs two detached coroutines over one link: open starts read, which fetches the bytes and makes
 * the document, and a new expiry given to setAttachment starts closeAtExpiry, which sleeps until
 * that instant and takes the document away. Both hold tokens from sources linked to lifetime_, so
 * once the destructor cancels it neither touches the object again. Dropped documents go through
 * deleteLater, and views follow the state through changed.
 */
#include "ZelvoChat/Attachments/SharedMeetingNotesLink.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/SharedMeetingNotesDocument.h"

namespace zelvo {

SharedMeetingNotesLink::SharedMeetingNotesLink(std::function<QDateTime()> currentDate, parlume::ContinuousClock* clock,
                                               QObject* parent)
    : QObject(parent), currentDate_(std::move(currentDate)), clock_(clock ? *clock : parlume::ContinuousClock::system())
{}

SharedMeetingNotesLink::~SharedMeetingNotesLink()
{
    lifetime_.cancel();
}

bool SharedMeetingNotesLink::expired() const
{
    // No expiry means never expired; an expiry equal to the current date already counts as
    // expired.
    return expiresAt_ && (lapsed_ || *expiresAt_ <= (currentDate_ ? currentDate_() : QDateTime::currentDateTimeUtc()));
}

void SharedMeetingNotesLink::setAttachment(std::optional<QDateTime> expiresAt, Download download, bool sameDocument)
{
    // The first call counts as new, as no watch exists yet; later calls with the same expiry leave
    // the running sleep and lapsed_ alone.
    const bool newExpiry = expiresAt != expiresAt_ || !expiry_;
    expiresAt_ = expiresAt;
    download_ = std::move(download);
    // The same document keeps its running download, its error and its open sheet; the new download
    // function serves the next open.
    if (!sameDocument) {
        stop();
        error_.clear();
        if (reading_) reading_->deleteLater();
        reading_ = nullptr;
    }
    if (newExpiry) watchExpiry();
    Q_EMIT changed();
}

void SharedMeetingNotesLink::stop()
{
    if (downloading_) downloading_->cancel();
    downloading_.reset();
    loading_ = false;
}

void SharedMeetingNotesLink::open()
{
    // canOpen is false while loading, so two presses cannot start two downloads.
    if (!canOpen()) return;
    error_.clear();
    loading_ = true;
    downloading_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    Q_EMIT changed();
    parlume::detach(read(download_, downloading_->token()));
}

void SharedMeetingNotesLink::close()
{
    if (!reading_) return;
    // The view that shows it goes with the sheet, after this.
    reading_->deleteLater();
    reading_ = nullptr;
    Q_EMIT changed();
}

QCoro::Task<void> SharedMeetingNotesLink::read(Download download, parlume::CancellationToken token)
{
    std::optional<QByteArray> bytes;
    QString failure;
    try {
        QCoro::Task<QByteArray> fetching = download(token);
        bytes = co_await std::move(fetching);
    } catch (const parlume::CancelledError&) {
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = parlume::MessagingError(parlume::MessagingError::Case::invalidFile).description();
    }
    // Another document or gone meanwhile: nothing of this object is touched.
    if (token.isCancelled()) co_return;
    loading_ = false;
    downloading_.reset();
    if (!bytes) {
        // failure is empty after a CancelledError that came although this token was not cancelled;
        // the invalid-file description then fills in.
        error_ = failure.isEmpty() ? parlume::MessagingError(parlume::MessagingError::Case::invalidFile).description()
                                   : failure;
    } else if (!expired()) {
        if (reading_) reading_->deleteLater();
        reading_ = new SharedMeetingNotesDocument(*bytes, this);
    }
    Q_EMIT changed();
}

void SharedMeetingNotesLink::watchExpiry()
{
    // The previous sleep ends first, so an old expiry cannot close a sheet under the new one.
    if (expiry_) expiry_->cancel();
    lapsed_ = false;
    expiry_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    if (expiresAt_) parlume::detach(closeAtExpiry(*expiresAt_, expiry_->token()));
}

QCoro::Task<void> SharedMeetingNotesLink::closeAtExpiry(QDateTime expiresAt, parlume::CancellationToken token)
{
    const QDateTime now = currentDate_ ? currentDate_() : QDateTime::currentDateTimeUtc();
    // A false result means the sleep was cancelled, perhaps by the destructor, so no member is
    // touched after it.
    if (!co_await clock_.trySleep(parlume::ContinuousClock::durationUntil(now, expiresAt), token)) co_return;
    // The link turns off with the message, and its sheet closes.
    lapsed_ = true;
    if (reading_) reading_->deleteLater();
    reading_ = nullptr;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_SharedMeetingNotesLink.cpp"
