/*
 * Keeps the state behind the reply popover: the current request, whether the popover is open,
 * whether the picker replaces the estimates, and a picked time stored in UTC between two bounds.
 * Changes in that state, in the requests, the directory or the call model are all announced by the
 * one signal changed(), after which the getters compute their values afresh. choose(),
 * answerUnknown() and sendTime() all end in answer(), which closes the popover on success. The
 * picker's setters have no effect until choose() has set the bounds and a first picked time.
 */
#include "ZelvoChat/Banners/CallbackResponseModel.h"

#include <QLocale>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Notifications/CallbackMarks.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

namespace zelvo {

using parlume::CallbackEstimate;
using parlume::CallbackRequest;

namespace {

// The grid's label: the popover spells the shortest estimate out.
QString gridLabel(CallbackEstimate estimate)
{
    if (estimate == CallbackEstimate::under5) return QStringLiteral("Moins de 5 min");
    return parlume::label(estimate);
}

} // namespace

// The requests and the directory are held by reference and the call model by plain pointer, so
// they must outlive this model. The call model may be null.
CallbackResponseModel::CallbackResponseModel(CallbackRequestsModel& requests, ConversationDirectory& directory,
                                             VideoCallModel* video, Environment environment, QObject* parent)
    : QObject(parent), requests_(requests), directory_(directory), people_(directory), video_(video),
      environment_(std::move(environment))
{
    connect(&requests_, &CallbackRequestsModel::requestsChanged, this, &CallbackResponseModel::changed);
    // One loop can connect these because the signals share a signature. The caller's name, picture
    // and contact entry are read from the directory on demand, so views must read them again when
    // it changes.
    for (const auto signal : {&ConversationDirectory::settingsChanged, &ConversationDirectory::chatPresentationsChanged,
                              &ConversationDirectory::contactProfilesChanged})
        connect(&directory_, signal, this, &CallbackResponseModel::changed);
    if (video_) connect(video_, &VideoCallModel::stateChanged, this, &CallbackResponseModel::changed);
}

CallbackResponseModel::~CallbackResponseModel()
{
    // A detached answer() may still be waiting when the model goes; this cancels the token it was
    // given.
    lifetime_.cancel();
}

QDateTime CallbackResponseModel::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

QTimeZone CallbackResponseModel::zone() const
{
    return environment_.zone.isValid() ? environment_.zone : parlume::localZone();
}

void CallbackResponseModel::setRequest(std::optional<CallbackRequest> request)
{
    // An equal request emits nothing. One with the same id but other content is stored and
    // announced below, yet leaves the popover and the picker as they are.
    if (request == request_) return;
    // Another request closes what was open for the one before.
    if (!request || !request_ || request->id != request_->id) {
        showing_ = false;
        custom_ = false;
    }
    request_ = std::move(request);
    Q_EMIT changed();
}

QString CallbackResponseModel::callerName() const
{
    return request_ ? callbackContactName(request_->caller, people_) : QString();
}

AvatarPicture CallbackResponseModel::callerPicture() const
{
    if (!request_) return {};
    return AvatarPicture::of(people_.avatar(request_->caller), callerName());
}

QString CallbackResponseModel::urgencyWord() const
{
    return request_ ? parlume::label(request_->urgency) : QString();
}

QColor CallbackResponseModel::urgencyColour() const
{
    return callbackUrgencyColour(request_ ? request_->urgency : parlume::CallbackUrgency::occasion);
}

QList<CallbackEstimateChoice> CallbackResponseModel::estimates() const
{
    QList<CallbackEstimateChoice> out;
    for (const CallbackEstimate estimate : parlume::allCallbackEstimates) {
        // « Je ne sais pas » goes through answerUnknown() instead, and choose() ignores this value
        // too.
        if (estimate == CallbackEstimate::unknown) continue;
        out.append({.label = gridLabel(estimate), .wire = parlume::rawValue(estimate)});
    }
    return out;
}

bool CallbackResponseModel::working() const
{
    return requests_.working();
}

bool CallbackResponseModel::callsEnabled() const
{
    // The call model is required even when environment_.startCall would place the call. call()
    // relies on this check before it uses video_.
    if (!request_ || !video_) return false;
    if (!directory_.names().contact(request_->caller)) return false;
    return !video_->context().activeCallID() && !video_->context().working && video_->context().available;
}

void CallbackResponseModel::setShowing(bool showing)
{
    if (showing == showing_) return;
    showing_ = showing;
    Q_EMIT changed();
}

void CallbackResponseModel::open()
{
    if (!request_) return;
    custom_ = false;
    showing_ = true;
    Q_EMIT changed();
}

void CallbackResponseModel::close()
{
    setShowing(false);
}

void CallbackResponseModel::back()
{
    if (!custom_) return;
    custom_ = false;
    Q_EMIT changed();
}

void CallbackResponseModel::choose(const QString& wire)
{
    const std::optional<CallbackEstimate> estimate = parlume::callbackEstimateFromRawValue(wire);
    // A wire value that matches no estimate is dropped without a signal.
    if (!estimate || *estimate == CallbackEstimate::unknown) return;
    if (*estimate != CallbackEstimate::custom) {
        parlume::detach(answer(*estimate, std::nullopt));
        return;
    }
    // The bounds are those of the moment the picker opens; it starts an hour ahead.
    const QDateTime current = now();
    earliest_ = current;
    latest_ = current.addSecs(horizonSeconds);
    picked_ = current.addSecs(3600);
    custom_ = true;
    Q_EMIT changed();
}

void CallbackResponseModel::answerUnknown()
{
    parlume::detach(answer(CallbackEstimate::unknown, std::nullopt));
}

void CallbackResponseModel::sendTime()
{
    if (!custom_) return;
    // A time that passed while the picker was open goes as now, never in the past.
    const QDateTime eta = std::max(picked_, now());
    parlume::detach(answer(CallbackEstimate::custom, eta));
}

QCoro::Task<bool> CallbackResponseModel::answer(CallbackEstimate estimate, std::optional<QDateTime> eta)
{
    if (!request_) co_return false;
    const bool done = co_await parlume::guarded(
        lifetime_.token(), requests_.perform(CallbackRequestsModel::replyOperation(request_->id, estimate, eta)));
    // Refused (busy, not ready) or failed, the popover stays as it was: nothing was sent.
    if (done) setShowing(false);
    co_return done;
}

void CallbackResponseModel::call(bool camera)
{
    if (!request_ || !callsEnabled()) return;
    // The contact is kept in a local because setShowing() emits changed(), and a slot may replace
    // request_ before the call starts.
    const std::optional<parlume::ConversationSettings::Contact> contact = directory_.names().contact(request_->caller);
    if (!contact) return;
    setShowing(false);
    if (environment_.startCall)
        environment_.startCall(*contact, camera);
    else
        parlume::detach(video_->session().startDirectCall(*contact, camera, directory_));
}

// Both end days are included, so seven days usually give eight entries: from Monday 10:00 to the
// next Monday 10:00, « Aujourd’hui », « Demain » and six dated labels. A clock change in between
// can make it seven or nine.
QStringList CallbackResponseModel::days() const
{
    QStringList out;
    if (!earliest_.isValid()) return out;
    const QLocale french(QLocale::French, QLocale::France);
    const QDate first = earliest_.toTimeZone(zone()).date();
    const QDate last = latest_.toTimeZone(zone()).date();
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (day == first)
            out << QStringLiteral("Aujourd’hui");
        else if (day == first.addDays(1))
            out << QStringLiteral("Demain");
        else
            out << french.toString(day, QStringLiteral("ddd d MMM"));
    }
    return out;
}

int CallbackResponseModel::dayIndex() const
{
    if (!picked_.isValid()) return 0;
    // Counts calendar days in zone(), not spans of 24 hours: opened at 23:30 with 00:30 picked,
    // the index is 1. This keeps it in step with the entries of days().
    return int(earliest_.toTimeZone(zone()).date().daysTo(picked_.toTimeZone(zone()).date()));
}

int CallbackResponseModel::hour() const
{
    return picked_.isValid() ? picked_.toTimeZone(zone()).time().hour() : 0;
}

int CallbackResponseModel::minute() const
{
    return picked_.isValid() ? picked_.toTimeZone(zone()).time().minute() : 0;
}

void CallbackResponseModel::pick(const QDate& day, int hour, int minute)
{
    // Until the picker has opened once, the bounds are unset as well and there is nothing to clamp
    // to.
    if (!picked_.isValid()) return;
    QDateTime chosen(day, QTime(std::clamp(hour, 0, 23), std::clamp(minute, 0, 59)), zone());
    // A time the clocks skip (the spring night) reads as the next that exists.
    if (!chosen.isValid()) chosen = QDateTime(day, QTime(std::clamp(hour, 0, 23), 0), zone()).addSecs(3600);
    // The columns give a local time, while the bounds are compared and the result stored in UTC.
    // Opened at 10:00, choosing 08:00 on the first day gives 10:00 again.
    picked_ = std::clamp(chosen.toUTC(), earliest_, latest_);
    // Told even when the bounds kept the time where it was: the columns turned and must turn back.
    Q_EMIT changed();
}

void CallbackResponseModel::setDayIndex(int index)
{
    // A negative index means the first day; one past the end is brought back to latest_ by pick().
    const QDate first = earliest_.toTimeZone(zone()).date();
    pick(first.addDays(std::max(index, 0)), hour(), minute());
}

void CallbackResponseModel::setHour(int hour)
{
    // The day and minute are kept unless the bounds intervene: opened at 10:45 with 11:30 picked,
    // hour 10 would give 10:30, so the minute becomes 45.
    pick(picked_.toTimeZone(zone()).date(), hour, minute());
}

void CallbackResponseModel::setMinute(int minute)
{
    pick(picked_.toTimeZone(zone()).date(), hour(), minute);
}

} // namespace zelvo

#include "moc_CallbackResponseModel.cpp"
