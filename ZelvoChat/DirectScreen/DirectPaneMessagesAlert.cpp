/*
 * Stores no text of its own: it reads the open conversation's timer error on demand and passes
 * that model's change signal on as its own.
 */
#include "ZelvoChat/DirectScreen/DirectPaneMessagesAlert.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

namespace zelvo {

void DirectPaneMessagesAlert::setConversation(ConversationModel* model)
{
    if (model_ != model) {
        if (model_) disconnect(model_, nullptr, this, nullptr);
        model_ = model;
        if (model_) connect(model_, &ConversationModel::timerErrorChanged, this, &DirectPaneMessagesAlert::changed);
    }
    // Sent for the same model too, so the bindings read the text again.
    Q_EMIT changed();
}

QString DirectPaneMessagesAlert::text() const
{
    return model_ ? model_->lifetimes().timerError().value_or(QString()) : QString();
}

void DirectPaneMessagesAlert::acknowledge()
{
    if (model_) model_->lifetimes().setTimerError(std::nullopt);
}

} // namespace zelvo

#include "moc_DirectPaneMessagesAlert.cpp"
