/*
 * Presents the shared call-back requests for one contact as the state of a button and its menu.
 * Every getter reads the requests model afresh, and that model's signals are passed on as the
 * single changed signal. A press goes to toggleRequest; a menu choice either sends a new request
 * or changes the urgency of the one that stands.
 */
#include "ZelvoChat/Notifications/CallbackRequestButtonModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Notifications/CallbackMarks.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

namespace zelvo {

using parlume::CallbackRequest;
using parlume::CallbackUrgency;

namespace {

// A number that matches no urgency gives none, so choose ignores it instead of falling back to a
// neighbour.
std::optional<CallbackUrgency> urgencyOf(int value)
{
    for (const CallbackUrgency urgency : parlume::allCallbackUrgencies)
        if (int(urgency) == value) return urgency;
    return std::nullopt;
}

// The hand stands for "hand.wave": the feature's own drawing.
QUrl iconOf(CallbackUrgency urgency)
{
    switch (urgency) {
    case CallbackUrgency::occasion:
        return QUrl(QStringLiteral("qrc:/zelvochat/icons/CallbackWave.svg"));
    case CallbackUrgency::soon:
        return QUrl(QStringLiteral("qrc:/zelvochat/icons/clock.svg"));
    case CallbackUrgency::urgent:
        return QUrl(QStringLiteral("qrc:/zelvochat/icons/exclamationmark-circle.svg"));
    }
    return {};
}

} // namespace

CallbackRequestButtonModel::CallbackRequestButtonModel(CallbackRequestsModel& requests, QObject* parent)
    : QObject(parent), requests_(requests)
{
    // All properties share one notify signal, so either source makes the views read all of them
    // again.
    for (const auto signal : {&CallbackRequestsModel::requestsChanged, &CallbackRequestsModel::pendingChanged})
        connect(&requests_, signal, this, &CallbackRequestButtonModel::changed);
}

CallbackRequestButtonModel::~CallbackRequestButtonModel()
{
    // Cancels the token that chooseNow hands to its guarded waits.
    lifetime_.cancel();
}

void CallbackRequestButtonModel::setPeer(const QUuid& peer)
{
    if (peer == peer_) return;
    peer_ = peer;
    Q_EMIT changed();
}

// Goes through displayedUrgency, so a press still under way already shows as a request, or as none
// when it withdraws one.
std::optional<CallbackUrgency> CallbackRequestButtonModel::shownUrgency() const
{
    if (peer_.isNull()) return std::nullopt;
    return requests_.displayedUrgency(peer_);
}

bool CallbackRequestButtonModel::enabled() const
{
    return !peer_.isNull() && requests_.canToggle(peer_);
}

QColor CallbackRequestButtonModel::buttonColour(CallbackUrgency urgency)
{
    switch (urgency) {
    case CallbackUrgency::occasion:
        return callbackUrgencyColour(CallbackUrgency::occasion);
    case CallbackUrgency::soon:
        return QColor::fromRgb(255, 149, 0);
    case CallbackUrgency::urgent:
        return QColor::fromRgb(255, 59, 48);
    }
    return callbackUrgencyColour(CallbackUrgency::occasion);
}

QColor CallbackRequestButtonModel::tint() const
{
    const std::optional<CallbackUrgency> urgency = shownUrgency();
    if (!urgency) return Qt::transparent;
    return buttonColour(*urgency);
}

QString CallbackRequestButtonModel::accessibleValue() const
{
    const std::optional<CallbackUrgency> urgency = shownUrgency();
    if (!urgency) return {};
    return QStringLiteral("Demande de rappel · ") + parlume::label(*urgency);
}

QList<CallbackUrgencyChoice> CallbackRequestButtonModel::choices() const
{
    if (peer_.isNull()) return {};
    // The request the relay has listed, not the pending wish that the button itself shows.
    const std::optional<CallbackRequest> sent = requests_.outgoingRequest(peer_);
    // The relay's permission matters just for changing a request; with none sent the whole menu is
    // offered. An unset permission counts as refused.
    if (sent && !requests_.snapshot().canSetUrgency.value_or(false)) return {};
    QList<CallbackUrgencyChoice> out;
    // The urgency already sent is disabled: with a standing soon request, occasion and urgent can
    // still be chosen.
    for (const CallbackUrgency urgency : parlume::allCallbackUrgencies)
        out.append({.urgency = int(urgency),
                    .word = parlume::label(urgency),
                    .symbol = callbackUrgencySymbol(urgency),
                    .icon = iconOf(urgency),
                    .enabled = !(sent && sent->urgency == urgency)});
    return out;
}

void CallbackRequestButtonModel::press()
{
    // Checked again at the press, since the requests may have changed after the view last read
    // enabled.
    if (enabled()) requests_.toggleRequest(peer_);
}

void CallbackRequestButtonModel::choose(int urgency)
{
    const std::optional<CallbackUrgency> chosen = urgencyOf(urgency);
    if (chosen) parlume::detach(chooseNow(*chosen));
}

QCoro::Task<void> CallbackRequestButtonModel::chooseNow(CallbackUrgency urgency)
{
    if (peer_.isNull()) co_return;
    // Read again: the relay may have answered while the menu was open.
    const std::optional<CallbackRequest> sent = requests_.outgoingRequest(peer_);
    if (!sent) {
        // sendOperation takes the peer by value, so a later setPeer does not redirect a request
        // under way.
        const bool done = co_await parlume::guarded(
            lifetime_.token(), requests_.perform(CallbackRequestsModel::sendOperation(peer_, urgency)));
        Q_UNUSED(done); // a failure shows through the feedback
        co_return;
    }
    // A copy of the request goes along; setUrgency finds it again by id among those that still
    // stand.
    co_await parlume::guarded(lifetime_.token(), requests_.setUrgency(*sent, urgency));
}

} // namespace zelvo

#include "moc_CallbackRequestButtonModel.cpp"
