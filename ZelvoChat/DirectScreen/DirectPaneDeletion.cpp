/*
 * Holds one optional list of message ids between the question and its answer: asking fills it,
 * confirming moves it into a detached coroutine, and cancelling or changing conversation empties
 * it.
 */
#include "ZelvoChat/DirectScreen/DirectPaneDeletion.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

namespace zelvo {

DirectPaneDeletion::DirectPaneDeletion(TranscriptPaneModel& content, RelayEvents& events, QObject* parent)
    : QObject(parent), content_(content), events_(events)
{}

DirectPaneDeletion::~DirectPaneDeletion()
{
    lifetime_.cancel();
}

void DirectPaneDeletion::setConversation(std::shared_ptr<ConversationModel> model)
{
    if (model != model_) messages_.reset();
    model_ = std::move(model);
    Q_EMIT changed();
}

void DirectPaneDeletion::ask(std::vector<QUuid> messages)
{
    if (!model_) return;
    messages_ = std::move(messages);
    Q_EMIT changed();
}

void DirectPaneDeletion::askRow(int row)
{
    const auto& rows = content_.rows()->rows();
    // The bounds are tested before the row is read: with three rows, -1 and 3 both return here.
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].actions.remove) return;
    ask(content_.rowMessages(row));
}

void DirectPaneDeletion::confirm()
{
    if (!messages_) return;
    // Taken out before the signal, so whoever hears it already finds shown() false, and a second
    // confirm does nothing.
    std::vector<QUuid> messages = std::move(*messages_);
    messages_.reset();
    Q_EMIT changed();
    parlume::detach(deleteForEveryone(std::move(messages)));
}

void DirectPaneDeletion::cancel()
{
    if (!messages_) return;
    messages_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> DirectPaneDeletion::deleteForEveryone(std::vector<QUuid> messages)
{
    // The deletions belong to the conversation they were chosen in, whatever the pane shows by
    // the time the relay answers.
    const std::shared_ptr<ConversationModel> model = model_;
    if (!model) co_return;
    // Taken before the first wait: the destructor cancels it, and the throw after an answer then
    // ends the loop before events_ is read again.
    const parlume::CancellationToken lifetime = lifetime_.token();
    for (const QUuid& id : messages) {
        co_await model->lifetimes().deleteMessage(id, std::nullopt, &events_);
        lifetime.throwIfCancelled();
    }
}

} // namespace zelvo

#include "moc_DirectPaneDeletion.cpp"
