// The registry of conversation models: one per contact, rebuilt when the relay configuration it
// was made with changes, each with a history provider that never hands it the history of other
// credentials.

#include "ZelvoChat/Directory/ConversationModels.h"

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/ConversationPresentations.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/ParticipantNames.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"

#include <QPointer>

#include "ParlumeCore/Async/Guarded.h"

#include <algorithm>

namespace zelvo {

using parlume::ConversationSettings;
using parlume::RelayConfiguration;

namespace {

// The contact's display name is no part of it, so renaming a contact keeps its model.
RelayConfiguration modelConfiguration(const ConversationSettings& settings,
                                      const ConversationSettings::Contact& contact)
{
    RelayConfiguration configuration = settings.relayConfiguration(contact);
    configuration.peerName.clear();
    return configuration;
}

} // namespace

ConversationModels::ConversationModels(DirectoryContext& context, AccountHistory& history,
                                       const ConversationPresentations& presentations, const ParticipantNames& names,
                                       QObject* parent)
    : QObject(parent), context_(context), history_(history), presentations_(presentations), names_(names)
{
    connect(&history_, &AccountHistory::historyOpened, this, &ConversationModels::restoreHeldModels);
}

void ConversationModels::restoreHeldModels()
{
    const auto restore = [](std::shared_ptr<ConversationModel> model) -> QCoro::Task<void> {
        try {
            co_await model->historyBridge().restoreFromHistory(false);
        } catch (...) {
            // The model went meanwhile, or the history failed: its own loop restores it again.
        }
    };
    for (const auto& [peer, model] : models_)
        restore(model);
}

std::function<std::shared_ptr<OfflineHistory>()>
ConversationModels::historyProvider(const ConversationSettings& settings)
{
    return [models = QPointer<ConversationModels>(this),
            account = settings.relayConfiguration()]() -> std::shared_ptr<OfflineHistory> {
        if (!models || !models->context_.settings()) return nullptr;
        if (models->context_.settings()->relayConfiguration() != account) return nullptr;
        const auto& history = models->history_.offlineHistory();
        return history ? history->threads() : nullptr;
    };
}

std::shared_ptr<ConversationModel> ConversationModels::model(const ConversationSettings::Contact& contact)
{
    if (!context_.settings() || !context_.identity()) return nullptr;
    const RelayConfiguration configuration = modelConfiguration(*context_.settings(), contact);
    if (const auto held = models_.find(contact.id);
        held != models_.end() && held->second->configuration() == configuration)
        return held->second;

    std::optional<parlume::RelayClient> client;
    try {
        client.emplace(configuration, context_.clock());
    } catch (...) {
        // A relay address or credential the client cannot use opens no conversation model, as an
        // account without settings does.
        return nullptr;
    }
    const ChatPresentation record = presentations_.presentation(contact.id);
    ConversationModel::Environment environment;
    environment.clock = &context_.clock();
    // A model can outlive this registry (a view still holds it while the directory goes, and its
    // last answer from the relay comes in after): it then reads the machine's date.
    environment.currentDate = [this, alive = lifetime_.token()] {
        return alive.isCancelled() ? QDateTime::currentDateTimeUtc() : context_.now();
    };
    environment.discardAttachment = [](const QUuid& message) {
        AttachmentPreviewCache::shared().removeEntry(message);
        AttachmentImagePresenter::shared().discard(message);
    };
    // The composer's sends sound as the account's slots say, as in a group.
    environment.playSound = context_.playSound();
    // A voice draft sent without text carries its excerpt, as in a group.
    environment.transcribeVoice = [](DraftAttachment draft, QString text) {
        return VoiceTranscriber::transcribeVoiceDraft(VoiceTranscriber::shared(), std::move(draft), std::move(text),
                                                      false);
    };
    // Every send asks the identity reviews of this account's own key first.
    environment.identityRejected = [settings = QPointer<parlume::SettingsStore>(&context_.settingsStore()),
                                    ownKey = context_.identity()->publicKeyText()](const QUuid& peer,
                                                                                   const QString& peerKey) {
        if (!settings) return false;
        return ConversationIdentityReview::hasChangedOrCompromisedKey({{peer, QString(), peerKey}}, ownKey, *settings);
    };
    auto made = std::make_shared<ConversationModel>(configuration, std::move(*client), *context_.identity(),
                                                    record.removedThrough.value_or(0), record.removedAt,
                                                    historyProvider(*context_.settings()), std::move(environment));
    models_[contact.id] = made;
    return made;
}

QCoro::Task<void> ConversationModels::preloadModel(QUuid peer)
{
    if (models_.contains(peer)) co_return;
    // Stopped peers are not among the active contacts, so they get no model ahead of use.
    const auto contact = names_.activeContact(peer);
    if (!contact) co_return;
    const auto made = model(*contact);
    if (!made) co_return;
    made->expiry().pruneExpired();
    // Shows the thread the offline history keeps before the conversation is opened.
    co_await made->historyBridge().restoreFromHistory(false);
}

QCoro::Task<void> ConversationModels::settleOutboxes(parlume::CancellationToken token)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    token = parlume::CancellationToken::combined(token, lifetime);
    std::shared_ptr<OfflineHistory> threads;
    try {
        const std::shared_ptr<OfflineHistoryStore> store = co_await history_.openOfflineHistory(false);
        if (store) threads = store->threads();
    } catch (const std::exception&) {
        // Without a history there is no outbox.
    }
    lifetime.throwIfCancelled();
    if (!threads || token.isCancelled()) co_return;
    const std::vector<QUuid> peers = co_await parlume::guarded(lifetime, threads->outboxPeers());
    if (token.isCancelled()) co_return;
    if (!peers.empty()) qCInfo(lcConversation, "Settling the outboxes of %zu conversations", peers.size());

    // The models are held until their settlement ends, whatever the registry does meanwhile.
    std::vector<std::shared_ptr<ConversationModel>> settling;
    std::vector<QCoro::Task<void>> runs;
    for (const QUuid& peer : peers) {
        // A record of a removed or blocked contact stays until the contact is back.
        const auto contact = names_.activeContact(peer);
        if (!contact) continue;
        std::shared_ptr<ConversationModel> made = model(*contact);
        if (!made) continue;
        runs.push_back(made->poll().settleOutbox(context_.relayEvents(), token));
        settling.push_back(std::move(made));
    }
    for (QCoro::Task<void>& run : runs)
        co_await std::move(run);
}

} // namespace zelvo

#include "moc_ConversationModels.cpp"
