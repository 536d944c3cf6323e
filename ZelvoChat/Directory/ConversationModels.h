#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class AccountHistory;
class ConversationModel;
class ConversationPresentations;
class DirectoryContext;
class OfflineHistory;
class ParticipantNames;

// The registry of conversation models: one per contact, rebuilt when the relay configuration it
// was made with changes, each with a history provider that never hands it the history of other
// credentials.
class ConversationModels : public QObject {
    Q_OBJECT

public:
    ConversationModels(DirectoryContext& context, AccountHistory& history,
                       const ConversationPresentations& presentations, const ParticipantNames& names,
                       QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~ConversationModels() override { lifetime_.cancel(); }

    // The one model of a contact's conversation: the cached one while the relay configuration it
    // was built with (address, device, token, the contact's id and key) still holds, else a new one
    // that replaces it. None without settings or identity, or when the contact's key is invalid
    // (the registry is then left as it was).
    std::shared_ptr<ConversationModel> model(const parlume::ConversationSettings::Contact& contact);
    // Yields the open offline history only while this registry exists and the settings still have
    // the relay configuration of `settings`: a model built for older credentials gets none.
    std::function<std::shared_ptr<OfflineHistory>()> historyProvider(const parlume::ConversationSettings& settings);
    // Forgets every model (access refused, sign-out); holders keep theirs, without history.
    void clearModels() { models_.clear(); }
    // Forgets the model of one conversation, which was removed.
    void forgetModel(const QUuid& conversation) { models_.erase(conversation); }
    const std::map<QUuid, std::shared_ptr<ConversationModel>>& models() const { return models_; }
    // Makes the model of an active contact ahead of use, unless one is held already, and lets it
    // drop what expired. Ends quietly without settings, contact or model. The model is registered
    // before anything suspends, so a second call for the same peer does nothing.
    QCoro::Task<void> preloadModel(QUuid peer);
    // Settles every send a former run left in the offline history's outbox, conversation opened or
    // not: each active contact's model with a record follows the relay until its stored copy was
    // found or it was posted again (ConversationModel::settleOutbox). Ends when all are settled or
    // `token` fires; never fails.
    QCoro::Task<void> settleOutboxes(parlume::CancellationToken token);

private:
    // Shows in every held model the thread the history just opened keeps: a model that asked for
    // it before the history opened would otherwise wait for its next turn with the relay.
    void restoreHeldModels();

    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    DirectoryContext& context_;
    AccountHistory& history_;
    const ConversationPresentations& presentations_;
    const ParticipantNames& names_;
    // The conversation models, by contact.
    std::map<QUuid, std::shared_ptr<ConversationModel>> models_;
};

} // namespace zelvo
