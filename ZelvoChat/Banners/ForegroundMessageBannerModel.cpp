#include "ZelvoChat/Banners/ForegroundMessageBannerModel.h"

#include <QStringList>

#include "ZelvoChat/Notifications/NotificationDelivery.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// How far the card follows the pointer: sideways 0.65 of the movement, up and down 0.6 of it
// within −24 … 32 points.
constexpr qreal sidewaysFollow = 0.65;
constexpr qreal verticalFollow = 0.6;
constexpr qreal highest = -24;
constexpr qreal lowest = 32;
// Releases beyond these dismiss (sideways, down) or expand (up).
constexpr qreal sidewaysDismissal = 32;
constexpr qreal verticalSwipe = 24;
// The card rises by this much as it comes in.
constexpr qreal entranceRise = 24;

} // namespace

ForegroundMessageBannerModel::ForegroundMessageBannerModel(parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), clock_(clock)
{}

ForegroundMessageBannerModel::~ForegroundMessageBannerModel()
{
    lifetime_.cancel();
    if (countdown_) countdown_->cancel();
}

void ForegroundMessageBannerModel::show(std::optional<Notice> notice, std::function<void()> open,
                                        std::function<void()> dismiss)
{
    open_ = std::move(open);
    dismiss_ = std::move(dismiss);
    const bool fresh = !notice_ || !notice || notice_->id != notice->id;
    if (notice == notice_) return;
    const bool newPicture = !notice_ || !notice || notice_->avatar != notice->avatar;
    notice_ = std::move(notice);
    if (newPicture) {
        // The peer chose these bytes: the view gets them only as the notifications' own small JPEG.
        smallPicture_ = notice_ && notice_->avatar ? notificationPicture(*notice_->avatar) : std::nullopt;
    }
    avatar_ = notice_ ? AvatarPicture::of(smallPicture_, notice_->title) : AvatarPicture{};
    if (fresh) {
        // Each notice is a card of its own: nothing of the previous one carries over.
        expanded_ = false;
        arrived_ = false;
        dragging_ = false;
        dragOffset_ = QSizeF(0, 0);
        Q_EMIT stateChanged();
        restartCountdown();
    }
    Q_EMIT noticeChanged();
    Q_EMIT placementChanged();
}

void ForegroundMessageBannerModel::setReduceMotion(bool on)
{
    if (reduceMotion_ == on) return;
    reduceMotion_ = on;
    Q_EMIT stateChanged();
}

qreal ForegroundMessageBannerModel::offsetX() const
{
    return reduceMotion_ ? 0 : dragOffset_.width();
}

qreal ForegroundMessageBannerModel::offsetY() const
{
    if (reduceMotion_) return 0;
    return dragOffset_.height() + (arrived_ ? 0 : entranceRise);
}

QString ForegroundMessageBannerModel::expandActionName() const
{
    return expanded_ ? QStringLiteral("Réduire l’aperçu") : QStringLiteral("Développer l’aperçu");
}

void ForegroundMessageBannerModel::arrive()
{
    if (arrived_ || !notice_) return;
    arrived_ = true;
    Q_EMIT stateChanged();
}

void ForegroundMessageBannerModel::drag(qreal h, qreal v)
{
    if (!notice_) return;
    if (!dragging_ && std::hypot(h, v) < dragStart) return;
    dragging_ = true;
    // Only the dominant axis moves; the other keeps what it had in this drag. A diagonal counts
    // as vertical.
    QSizeF offset = dragOffset_;
    if (std::abs(h) > std::abs(v))
        offset.setWidth(h * sidewaysFollow);
    else
        offset.setHeight(std::clamp(v * verticalFollow, highest, lowest));
    setDragOffset(offset);
}

bool ForegroundMessageBannerModel::release(qreal h, qreal v)
{
    if (!dragging_) return false;
    dragging_ = false;
    bool dismissed = false;
    if (std::abs(h) > std::abs(v)) {
        dismissed = std::abs(h) > sidewaysDismissal;
    } else if (v > verticalSwipe) {
        dismissed = true;
    } else if (v < -verticalSwipe) {
        setExpanded(true);
    }
    setDragOffset(QSizeF(0, 0));
    if (dismissed) dismiss();
    return true;
}

void ForegroundMessageBannerModel::toggleExpanded()
{
    if (notice_) setExpanded(!expanded_);
}

void ForegroundMessageBannerModel::open()
{
    // The action may replace the notice, and this model with it: run a copy.
    if (!notice_ || !open_) return;
    const auto action = open_;
    action();
}

void ForegroundMessageBannerModel::dismiss()
{
    if (!notice_ || !dismiss_) return;
    const auto action = dismiss_;
    action();
}

void ForegroundMessageBannerModel::setExpanded(bool expanded)
{
    if (expanded_ == expanded) return;
    const bool held = holding();
    expanded_ = expanded;
    Q_EMIT stateChanged();
    if (held != holding()) restartCountdown();
}

void ForegroundMessageBannerModel::setDragOffset(QSizeF offset)
{
    if (dragOffset_ == offset) return;
    const bool held = holding();
    dragOffset_ = offset;
    Q_EMIT stateChanged();
    if (held != holding()) restartCountdown();
}

void ForegroundMessageBannerModel::restartCountdown()
{
    if (countdown_) countdown_->cancel();
    countdown_.reset();
    if (!notice_ || holding()) return;
    countdown_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    runCountdown(this, clock_, countdown_->token());
}

QCoro::Task<void> ForegroundMessageBannerModel::runCountdown(ForegroundMessageBannerModel* model,
                                                             parlume::ContinuousClock& clock,
                                                             parlume::CancellationToken token)
{
    // Cancelled by a change of the holding state, a new notice or the model going: then nothing.
    const bool due = co_await clock.trySleep(countdown, token);
    if (!due || token.isCancelled()) co_return;
    model->countdown_.reset();
    model->dismiss();
}

} // namespace zelvo

#include "moc_ForegroundMessageBannerModel.cpp"
