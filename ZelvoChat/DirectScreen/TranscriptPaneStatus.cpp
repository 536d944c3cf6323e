/*
 * Answers each question afresh from the row count and the conversation's state, caching nothing,
 * so changed() must be emitted by the owner.
 */
#include "ZelvoChat/DirectScreen/TranscriptPaneStatus.h"

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

namespace zelvo {

TranscriptPaneStatus::TranscriptPaneStatus(const TranscriptRowsModel& rows, QObject* parent)
    : QObject(parent), rows_(rows)
{}

void TranscriptPaneStatus::setConversation(const ConversationModel* model, bool stopped)
{
    // Kept as a bare pointer, not owned: replace it or pass null before the model goes.
    model_ = model;
    stopped_ = stopped;
}

bool TranscriptPaneStatus::loading() const
{
    // With no rows, a polling error or a stopped conversation ends loading, so placeholder() falls
    // to emptyText.
    return model_ && empty() && !model_->state().receiving && !showsPollingError() && !stopped_;
}

bool TranscriptPaneStatus::empty() const
{
    return rows_.rowCount() == 0;
}

QString TranscriptPaneStatus::placeholder() const
{
    if (!model_ || !empty()) return {};
    return loading() ? loadingText : emptyText;
}

QString TranscriptPaneStatus::pollingError() const
{
    // No error becomes an empty string, which showsPollingError() takes as nothing to show.
    return model_ ? model_->pollingErrorDescription().value_or(QString()) : QString();
}

bool TranscriptPaneStatus::showsUnreadable() const
{
    return model_ && model_->state().unreadable >= 1;
}

QString TranscriptPaneStatus::unreadableText() const
{
    return showsUnreadable() ? unreadablePrefix + QString::number(model_->state().unreadable) : QString();
}

} // namespace zelvo

#include "moc_TranscriptPaneStatus.cpp"
