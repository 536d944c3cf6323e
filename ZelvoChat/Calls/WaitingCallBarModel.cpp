/*
 * Derives the strip's rows and texts from the call model's context and sends the user's answers
 * back to it. Each change signal of the call model triggers a full recomputation, and the view is
 * notified when a value held here differs. Rows carry a text key, which the answer methods use to
 * find the entry again in the context's current lists.
 */
#include "ZelvoChat/Calls/WaitingCallBarModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

WaitingCallBarModel::WaitingCallBarModel(VideoCallModel& video, QObject* parent) : QObject(parent), video_(video)
{
    // The connection reports later changes only, so the explicit call that follows picks up the
    // state already present at construction.
    connect(&video_, &VideoCallModel::changed, this, &WaitingCallBarModel::refresh);
    refresh();
}

WaitingCallBarModel::~WaitingCallBarModel() = default;

void WaitingCallBarModel::refresh()
{
    // While a waiting call is being handled the rows stay visible but disabled, and the answer
    // methods refuse as well.
    const bool enabled = !video_.context().handlingWaitingCall;
    std::vector<CallGuestRowsModel::Row> proposals;
    for (const auto& proposal : video_.context().mergeProposals) {
        const QString asker =
            video_.guests().contactDisplayName(proposal.askedBy).value_or(QStringLiteral("Un participant"));
        const QString caller =
            video_.guests().contactDisplayName(proposal.caller).value_or(QStringLiteral("un appelant"));
        // Rows are known by their caller.
        const QString key = parlume::uuidText(proposal.caller);
        // The first proposal for a caller wins: if two participants propose the same caller, one
        // row appears with the first one's name, and answerProposal finds that same entry because
        // it searches in the same order.
        if (std::any_of(proposals.begin(), proposals.end(), [&](const auto& row) { return row.key == key; })) continue;
        proposals.push_back({key, asker + QStringLiteral(" propose d’ajouter ") + caller, {}, enabled});
    }
    std::vector<CallGuestRowsModel::Row> requests;
    for (const auto& request : video_.context().joinRequests) {
        const QString key = parlume::uuidText(request.id);
        if (std::any_of(requests.begin(), requests.end(), [&](const auto& row) { return row.key == key; })) continue;
        const QString name =
            video_.guests().contactDisplayName(request.requester).value_or(QStringLiteral("Un contact"));
        requests.push_back({key, name + QStringLiteral(" demande à rejoindre"), {}, enabled});
    }
    proposals_.apply(std::move(proposals));
    requests_.apply(std::move(requests));
    const auto held = video_.context().heldCallTitle();
    const QString heldText = held ? QStringLiteral("En attente · ") + *held : QString();
    const QString feedback = video_.context().waitingCallFeedback.value_or(QString());
    // The counts are read after both lists were applied, so they describe the new rows.
    const bool shown = held || proposals_.count() > 0 || requests_.count() > 0 || video_.context().waitingCallFeedback;
    // The rows are already updated by now. A second request arriving while the strip is shown
    // changes the list without emitting changed().
    if (shown == shown_ && enabled == menusEnabled_ && heldText == heldCallText_ && feedback == feedback_) return;
    shown_ = shown;
    menusEnabled_ = enabled;
    heldCallText_ = heldText;
    feedback_ = feedback;
    Q_EMIT changed();
}

void WaitingCallBarModel::answerRequest(const QString& key, bool accept)
{
    if (!menusEnabled_) return;
    for (const auto& request : video_.context().joinRequests) {
        // A key whose request has left the list since the row was drawn matches nothing, and the
        // click has no effect.
        if (parlume::uuidText(request.id) != key) continue;
        parlume::detach(video_.waitingCalls().answerJoinRequest(request, accept));
        return;
    }
}

void WaitingCallBarModel::answerProposal(const QString& key, bool accept)
{
    if (!menusEnabled_) return;
    for (const auto& proposal : video_.context().mergeProposals) {
        // Proposals are matched by caller, as their rows are, whereas requests use their own id.
        if (parlume::uuidText(proposal.caller) != key) continue;
        parlume::detach(video_.waitingCalls().answerMergeProposal(proposal, accept));
        return;
    }
}

} // namespace zelvo

#include "moc_WaitingCallBarModel.cpp"
