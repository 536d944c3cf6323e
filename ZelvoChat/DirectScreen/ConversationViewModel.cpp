/*
 * Feeds one snapshot of the selected direct conversation to the header's models and passes button
 * requests back to the workspace's callbacks. show() compares the snapshot with the last one,
 * stores it, updates the wizz, call-back, presence and security models, and only then emits
 * changed(). The request methods read the stored snapshot, so they act on the conversation shown
 * at that moment.
 */
#include "ZelvoChat/DirectScreen/ConversationViewModel.h"

#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/DirectScreen/DesktopConversationPresence.h"
#include "ZelvoChat/Notifications/CallbackRequestButtonModel.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/Transcript/WizzButtonModel.h"

namespace zelvo {

namespace {

// Keeps the conversation's model alive until its wizz is sent.
QCoro::Task<void> sendWizz(std::shared_ptr<ConversationModel> model)
{
    co_await model->sendWizz();
}

} // namespace

ConversationViewModel::ConversationViewModel(Actions actions, QObject* parent, parlume::ContinuousClock* clock,
                                             std::function<QDateTime()> date)
    : QObject(parent), actions_(std::move(actions)),
      wizz_(new WizzButtonModel(clock ? *clock : parlume::ContinuousClock::system(), this)),
      callbackRequest_(new CallbackRequestButtonModel(CallbackRequestsModel::shared(), this)),
      presence_(new DesktopConversationPresence(clock ? *clock : parlume::ContinuousClock::system(), std::move(date),
                                                parlume::localZone(), this)),
      security_(new ConversationSecurityControl(this))
{}

ConversationViewModel::~ConversationViewModel() = default;

void ConversationViewModel::show(Shown shown)
{
    // The model is compared by pointer: a new model for the same chat counts as a change, while a
    // change inside the same model does not.
    if (shown == shown_) return;
    shown_ = std::move(shown);
    WizzButtonModel::Send send;
    // The closure and the coroutine each hold a shared pointer, so a send under way survives a
    // switch to another conversation. Without a model, `send` stays empty.
    if (shown_.model) send = [model = shown_.model] { return sendWizz(model); };
    wizz_->setConversation(shown_.chat, shown_.showsConversationActions, std::move(send));
    // A direct conversation's id is its contact's account id.
    callbackRequest_->setPeer(shown_.showsConversationActions ? shown_.chat : QUuid());
    DesktopConversationPresence::Inputs presence{
        .profile = shown_.profile,
        .callCamera = shown_.callCamera,
        .participants = shown_.participants,
        .joinRequested = shown_.joinRequested,
    };
    // Left empty when joining is not possible, which is how the presence line knows not to offer
    // the button.
    if (shown_.canRequestJoin) presence.requestJoin = [this] { requestCallJoin(); };
    presence_->setInputs(std::move(presence));
    security_->setLevel(shown_.securityLevel);
    Q_EMIT changed();
}

ConversationTranscript* ConversationViewModel::transcript() const
{
    return shown_.model ? &shown_.model->transcript() : nullptr;
}

void ConversationViewModel::openContactProfile()
{
    if (actions_.openContactProfile && !shown_.chat.isNull()) actions_.openContactProfile(shown_.chat);
}

void ConversationViewModel::requestCallJoin()
{
    // The model stands for "a conversation is shown"; without one the request is dropped.
    if (actions_.requestCallJoin && shown_.model) actions_.requestCallJoin(shown_.chat);
}

void ConversationViewModel::startCall(bool camera)
{
    if (actions_.startCall && shown_.callButtons.enabled) actions_.startCall(shown_.chat, camera);
}

} // namespace zelvo

#include "moc_ConversationViewModel.cpp"
