/*
 * Keeps at most one enlarged video for the whole application and closes it when its message is
 * removed or expires. present() closes the previous one, starts a new playback and arms the expiry
 * through applyMessageChange(), which later message changes go through as well. Closings end in
 * dismiss(), which empties presented_ before signalling, so the boxes in the transcript find
 * nothing presented and may resume.
 */
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"

#include <QQmlEngine>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

AttachmentVideoPresenter& AttachmentVideoPresenter::shared()
{
    // Never deleted, so references taken by the models stay valid to the end of the process.
    static AttachmentVideoPresenter* presenter = new AttachmentVideoPresenter;
    return *presenter;
}

AttachmentVideoPresenter* AttachmentVideoPresenter::create(QQmlEngine*, QJSEngine*)
{
    AttachmentVideoPresenter* presenter = &shared();
    // Without this the QML engine could take ownership of the shared object and delete it.
    QQmlEngine::setObjectOwnership(presenter, QQmlEngine::CppOwnership);
    return presenter;
}

std::optional<QString> AttachmentVideoPresenter::presentedVideo() const
{
    if (!presented_) return std::nullopt;
    return presented_->idText();
}

void AttachmentVideoPresenter::setClock(parlume::ContinuousClock* clock, std::function<QDateTime()> currentDate)
{
    clock_ = clock;
    currentDate_ = std::move(currentDate);
}

QDateTime AttachmentVideoPresenter::now() const
{
    return currentDate_ ? currentDate_() : QDateTime::currentDateTimeUtc();
}

void AttachmentVideoPresenter::present(QUuid id, std::shared_ptr<parlume::PrivateAttachmentFile> reusing,
                                       AttachmentVideoPlayback::Download download, QString fileName,
                                       std::optional<QDateTime> expiresAt)
{
    // With a video already open this signals once with nothing presented; the signal below then
    // pauses any preview that resumed in between.
    dismiss();
    presented_ = std::make_unique<AttachmentVideoPlayback>(id, true);
    presented_->start(std::move(reusing), std::move(download), std::move(fileName));
    Q_EMIT presentedChanged();
    // Comes after the playback is in place, because it acts only on the presented id. An expiry
    // already past closes the video again at once.
    applyMessageChange(id, false, expiresAt);
}

void AttachmentVideoPresenter::dismiss(const std::optional<QString>& id)
{
    // Without an id whatever is open closes; with one, only that video. Comparing as QUuid makes
    // braces and letter case irrelevant.
    if (id && (!presented_ || QUuid::fromString(*id) != presented_->id())) return;
    if (expiryTask_) expiryTask_->cancel();
    expiryTask_.reset();
    if (!presented_) return;
    // Paused at once, it goes once settled: stopping a playing player holds up the GUI thread. The
    // view lets go of it as it goes.
    std::unique_ptr<AttachmentVideoPlayback> closed = std::move(presented_);
    AttachmentVideoPlayback::dispose(std::move(closed), clock());
    Q_EMIT presentedChanged();
}

void AttachmentVideoPresenter::dismiss(const QUuid& id)
{
    dismiss(std::optional(id.toString(QUuid::WithoutBraces)));
}

void AttachmentVideoPresenter::close()
{
    if (presented_) dismiss(presented_->id());
}

void AttachmentVideoPresenter::applyMessageChange(const QUuid& id, bool removed,
                                                  const std::optional<QDateTime>& expiresAt)
{
    if (!presented_ || presented_->id() != id) return;
    // The old timer goes on every change, so a message whose expiry was lifted stays open and a
    // moved expiry is timed anew.
    if (expiryTask_) expiryTask_->cancel();
    expiryTask_.reset();
    if (removed) {
        dismiss(id);
        return;
    }
    if (!expiresAt) return;
    const QDateTime current = now();
    if (*expiresAt <= current) {
        dismiss(id);
        return;
    }
    expiryTask_ = std::make_unique<parlume::CancellationSource>();
    parlume::ContinuousClock& clock = clock_ ? *clock_ : parlume::ContinuousClock::system();
    // Waits for the difference: at 12:00:00 with an expiry of 12:00:30, 30 s. The id is captured,
    // so the timer can close this video but not another opened since.
    QCoro::Task<void> closing = clock.runAfter(parlume::ContinuousClock::durationUntil(current, *expiresAt),
                                               expiryTask_->token(), [this, id] { dismiss(id); });
    parlume::detach(std::move(closing));
}

} // namespace zelvo

#include "moc_AttachmentVideoPresenter.cpp"
