/*
 * Turns the standing call-back requests into rows for the popover and carries out what the user
 * presses there. Rows are built on first read, kept, and dropped whenever changed() is emitted,
 * which is also the one signal views listen to. Actions come back with a row's id as text, look
 * the request up again in the live lists, and do nothing or pass on an empty request if it has
 * gone. Answering and calling share a single reply model, which must be given the row's request
 * first.
 */
#include "ZelvoChat/Banners/CallbackRequestsPanelModel.h"

#include <algorithm>

#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/Banners/CallbackRequestDate.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Notifications/CallbackMarks.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

namespace zelvo {

using parlume::CallbackRequest;

// environment_ is declared before reply_, so it is already filled when the reply model is made
// from it. Its `reply` part is copied, not moved, because now() and rowOf() go on reading it.
CallbackRequestsPanelModel::CallbackRequestsPanelModel(CallbackRequestsModel& requests,
                                                       ConversationDirectory& directory, VideoCallModel* video,
                                                       Environment environment, QObject* parent)
    : QObject(parent), requests_(requests), people_(directory), environment_(std::move(environment)),
      reply_(new CallbackResponseModel(requests, directory, video, environment_.reply, this))
{
    // Whatever the rows are made of drops them first.
    connect(this, &CallbackRequestsPanelModel::changed, this, [this] {
        // Direct slots run in the order they were connected. This one is connected first in the
        // constructor, so the old rows are gone before a view reads the lists in answer to the
        // same signal.
        incoming_.reset();
        outgoing_.reset();
    });
    connect(&requests_, &CallbackRequestsModel::requestsChanged, this, &CallbackRequestsPanelModel::changed);
    for (const auto signal : {&ConversationDirectory::settingsChanged, &ConversationDirectory::chatPresentationsChanged,
                              &ConversationDirectory::contactProfilesChanged})
        connect(&directory, signal, this, &CallbackRequestsPanelModel::changed);
}

CallbackRequestsPanelModel::~CallbackRequestsPanelModel()
{
    // Cancels the token that completeNow() gave to guarded(), since a completion may still be
    // awaited when the model goes.
    lifetime_.cancel();
}

QDateTime CallbackRequestsPanelModel::now() const
{
    const auto& date = environment_.reply.currentDate;
    return date ? date() : QDateTime::currentDateTimeUtc();
}

CallbackPanelRow CallbackRequestsPanelModel::rowOf(const CallbackRequest& request, const QUuid& party) const
{
    // An environment without a valid zone falls back on the machine's own.
    const QTimeZone zone = environment_.reply.zone.isValid() ? environment_.reply.zone : parlume::localZone();
    const QString name = callbackContactName(party, people_);
    // The id goes to the view as plain text and comes back in the actions; QUuid::fromString reads
    // it with or without braces.
    return {.id = request.id.toString(QUuid::WithoutBraces),
            .name = name,
            .picture = AvatarPicture::of(people_.avatar(party), name),
            .urgency = int(request.urgency),
            .urgencyWord = parlume::label(request.urgency),
            .urgencyColour = callbackUrgencyColour(request.urgency),
            .date = callbackRequestDateText(request.sentAt, now(), zone),
            .dateLabel = callbackRequestDateLabel(request.sentAt, zone),
            .callBackTime = request.callBackTimeText(now(), zone).value_or(QString()),
            .doneLabel = QStringLiteral("Marquer le rappel de ") + name + QStringLiteral(" comme effectué")};
}

QList<CallbackPanelRow> CallbackRequestsPanelModel::incoming() const
{
    // An empty list counts as made too: the optional tells « not made yet » from « no rows ».
    if (incoming_) return *incoming_;
    QList<CallbackPanelRow> out;
    for (const CallbackRequest& request : requests_.activeIncoming())
        out.append(rowOf(request, request.caller));
    incoming_ = out;
    return out;
}

QList<CallbackPanelRow> CallbackRequestsPanelModel::outgoing() const
{
    if (outgoing_) return *outgoing_;
    QList<CallbackPanelRow> out;
    for (const CallbackRequest& request : requests_.activeOutgoing())
        out.append(rowOf(request, request.callee));
    outgoing_ = out;
    return out;
}

bool CallbackRequestsPanelModel::showsEmpty() const
{
    // Asks the requests themselves and not the rows, so that names, pictures and dates are not
    // built just to count.
    return requests_.activeIncoming().empty() && requests_.activeOutgoing().empty();
}

bool CallbackRequestsPanelModel::showsDivider() const
{
    return !requests_.activeIncoming().empty() && !requests_.activeOutgoing().empty();
}

double CallbackRequestsPanelModel::inboxHeight() const
{
    // Five requests give 3 × 86 = 258, one gives 86 and none gives 0.
    return double(std::min<std::size_t>(requests_.activeIncoming().size(), 3)) * inboxRowHeight;
}

double CallbackRequestsPanelModel::sentHeight() const
{
    // Two sent requests give 2 × 90 = 180; from three on the height stays at 270.
    return double(std::min<std::size_t>(requests_.activeOutgoing().size(), 3)) * sentRowHeight;
}

bool CallbackRequestsPanelModel::working() const
{
    return requests_.working();
}

void CallbackRequestsPanelModel::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    // As changed() serves all the properties, even this switch drops the rows, and they are built
    // again on the next read.
    Q_EMIT changed();
}

void CallbackRequestsPanelModel::reset()
{
    // Already expanded, the list needs no signal, and the rows are kept.
    if (expanded_) return;
    expanded_ = true;
    Q_EMIT changed();
}

void CallbackRequestsPanelModel::toggleExpanded()
{
    expanded_ = !expanded_;
    Q_EMIT changed();
}

std::optional<CallbackRequest> CallbackRequestsPanelModel::incomingRequest(const QString& id) const
{
    // Text that is not an identifier gives the null QUuid, which finds nothing unless a request
    // bears the null id.
    const QUuid wanted = QUuid::fromString(id);
    // The result is a copy, so it stays valid if the lists change while a caller acts on it.
    for (const CallbackRequest& request : requests_.activeIncoming())
        if (request.id == wanted) return request;
    return std::nullopt;
}

std::optional<CallbackRequest> CallbackRequestsPanelModel::outgoingRequest(const QString& id) const
{
    const QUuid wanted = QUuid::fromString(id);
    for (const CallbackRequest& request : requests_.activeOutgoing())
        if (request.id == wanted) return request;
    return std::nullopt;
}

void CallbackRequestsPanelModel::selectIncoming(const QString& id)
{
    const std::optional<CallbackRequest> request = incomingRequest(id);
    // The row pressed may have left the list since it was drawn; then neither the conversation nor
    // the strip moves.
    if (!request) return;
    if (environment_.select) environment_.select(request->caller);
    requests_.setBanner(request->id);
}

void CallbackRequestsPanelModel::selectOutgoing(const QString& id)
{
    const std::optional<CallbackRequest> request = outgoingRequest(id);
    if (request && environment_.select) environment_.select(request->callee);
}

void CallbackRequestsPanelModel::answer(const QString& id)
{
    // Replaces the request of the row pressed before. If this row has gone, the reply model is
    // given none, so it does not keep the earlier one.
    reply_->setRequest(incomingRequest(id));
    reply_->open();
}

void CallbackRequestsPanelModel::call(const QString& id, bool camera)
{
    const std::optional<CallbackRequest> request = incomingRequest(id);
    if (!request) return;
    reply_->setRequest(request);
    // Asked once the reply model has the request, and before the selection, so that a conversation
    // does not open for a call that cannot be placed.
    if (!reply_->callsEnabled()) return;
    // The caller's conversation opens before the call starts.
    if (environment_.select) environment_.select(request->caller);
    reply_->call(camera);
}

// The id is taken by value because complete() detaches this coroutine: a reference could outlive
// the caller's string across the wait.
QCoro::Task<void> CallbackRequestsPanelModel::completeNow(QString id)
{
    const std::optional<CallbackRequest> request = incomingRequest(id);
    if (!request) co_return;
    const bool done = co_await parlume::guarded(
        lifetime_.token(), requests_.perform(CallbackRequestsModel::completeOperation(request->id)));
    Q_UNUSED(done); // the list follows the snapshot; a failure shows in the strip's bar
}

} // namespace zelvo

#include "moc_CallbackRequestsPanelModel.cpp"
