/*
 * Runs a measurement of the call's media room as a detached coroutine and hands the resulting text
 * to a copy function. press() raises the measuring flag and starts the coroutine, which copies the
 * text first and reports back only if the button still exists. One changed signal covers the
 * button's own flags and the call model's state, so text() and enabled() are read afresh after
 * either moves.
 */
#include "ZelvoChat/Reports/CallPerformanceReportButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Reports/CallPerformanceReport.h"

namespace zelvo {
namespace {

// Everything but the clock is taken by value, because the coroutine outlives press() and possibly
// the button; the clock must outlive the measurement.
QCoro::Task<void> measureAndCopy(std::shared_ptr<MediaRoom> room, parlume::ContinuousClock& clock,
                                 std::function<void(const QString&)> copy, QPointer<CallPerformanceReportButton> button,
                                 std::function<void()> done)
{
    const QString text = co_await CallPerformanceReport::measure(std::move(room), clock);
    copy(text);
    if (button) done();
}

} // namespace

CallPerformanceReportButton::CallPerformanceReportButton(VideoCallModel* video, parlume::ContinuousClock& clock,
                                                         std::function<void(const QString&)> copy, QObject* parent)
    : QObject(parent), video_(video), clock_(clock), copy_(std::move(copy))
{
    if (!copy_) {
        copy_ = [](const QString& text) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        };
    }
    if (video_) connect(video_, &VideoCallModel::changed, this, &CallPerformanceReportButton::changed);
}

QString CallPerformanceReportButton::text() const
{
    return measuring_ ? QStringLiteral("Mesure en cours…") : QStringLiteral("Copier un diagnostic de l’appel (10 s)");
}

bool CallPerformanceReportButton::enabled() const
{
    return !measuring_ && video_ && video_->context().room;
}

void CallPerformanceReportButton::press()
{
    if (!enabled()) return;
    // Raised before the coroutine starts, so a second press finds enabled() false.
    measuring_ = true;
    Q_EMIT changed();
    // The room stays with the measurement until it ends, whatever becomes of the call.
    parlume::detach(measureAndCopy(video_->context().room, clock_, copy_, QPointer(this), [this] {
        // Reached only after the QPointer check in measureAndCopy(), which is what lets this
        // closure use the captured `this`.
        measuring_ = false;
        copied_ = true;
        Q_EMIT changed();
    }));
}

void CallPerformanceReportButton::dismiss()
{
    if (!copied_) return;
    copied_ = false;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallPerformanceReportButton.cpp"
