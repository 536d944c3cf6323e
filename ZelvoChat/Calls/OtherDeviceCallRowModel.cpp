/*
 * Works out the sidebar row from the call model whenever a property is read; the row itself stores
 * only whether the popover is open. Changes arrive through the callback given to
 * `followCallTitle`, which runs `refresh` to set the timer and signal the views. Between those
 * changes the timer signals the duration alone.
 */
#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"

#include "ZelvoChat/Calls/CallConversationTitle.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

using namespace std::chrono_literals;

// Both models are held by reference and must outlive the row; `now` must be callable, since
// `duration` calls it unchecked.
OtherDeviceCallRowModel::OtherDeviceCallRowModel(VideoCallModel& video, ConversationDirectory& directory,
                                                 std::function<QDateTime()> now, QObject* parent)
    : QObject(parent), video_(video), directory_(directory), now_(std::move(now))
{
    ticks_.setInterval(1s);
    connect(&ticks_, &QTimer::timeout, this, &OtherDeviceCallRowModel::durationChanged);
    followCallTitle(this, video_, directory_, [this] { refresh(); });
    // Starts the timer for a call already offered at construction.
    refresh();
}

bool OtherDeviceCallRowModel::shown() const
{
    const auto& state = video_.state();
    return state.activeCallID.has_value() && state.offeredOnOtherDevice;
}

QString OtherDeviceCallRowModel::title() const
{
    if (!shown()) return {};
    const QString chat = callConversationTitle(directory_, video_.state().activeCallConversationID);
    return chat.isEmpty() ? video_.context().contactName : chat;
}

bool OtherDeviceCallRowModel::showsDuration() const
{
    return shown() && video_.context().callStartDate().has_value();
}

QString OtherDeviceCallRowModel::duration() const
{
    if (!showsDuration()) return {};
    return durationText(video_.context().callStartDate()->secsTo(now_()));
}

QString OtherDeviceCallRowModel::durationText(qint64 seconds)
{
    // A start a little ahead of this machine's clock reads as just started.
    seconds = std::max<qint64>(seconds, 0);
    // 3723 seconds give 1 hour, 62 % 60 = 2 minutes and 3 seconds: "1:02:03".
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0) return QStringLiteral("%1:%2").arg(minutes).arg(rest);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
}

bool OtherDeviceCallRowModel::joinEnabled() const
{
    return shown() && !video_.state().working;
}

void OtherDeviceCallRowModel::refresh()
{
    const bool shown = this->shown();
    // Without this, the next offered call would appear with its popover already open.
    if (!shown) showing_ = false;
    // Acts only on a difference, because starting a running QTimer again would restart its current
    // second.
    if (showsDuration() != ticks_.isActive()) showsDuration() ? ticks_.start() : ticks_.stop();
    Q_EMIT changed();
    Q_EMIT durationChanged();
}

void OtherDeviceCallRowModel::toggle()
{
    if (!shown()) return;
    showing_ = !showing_;
    Q_EMIT changed();
}

void OtherDeviceCallRowModel::join(bool camera, bool takingOver)
{
    // A press while the call model works is dropped and leaves the popover open.
    if (!joinEnabled()) return;
    showing_ = false;
    Q_EMIT changed();
    // The join runs detached: this returns without waiting for its outcome, with the popover
    // already closed.
    parlume::detach(video_.joins().joinOnThisDevice(camera, takingOver));
}

} // namespace zelvo

#include "moc_OtherDeviceCallRowModel.cpp"
