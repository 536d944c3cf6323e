#include "ZelvoChat/Inbox/ConversationTyping.h"

#include <QCoroTask>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/TypingStatusText.h"

namespace zelvo {

ConversationTyping::ConversationTyping(RelayEvents& events, parlume::ContinuousClock& clock, Name name, QObject* parent)
    : QObject(parent), events_(events), clock_(clock), name_(std::move(name))
{
    connect(&events_, &RelayEvents::typingPhrasesChanged, this, &ConversationTyping::update);
}

ConversationTyping::~ConversationTyping()
{
    lifetime_.cancel();
    if (releasing_) releasing_->cancel();
}

void ConversationTyping::setChat(std::optional<QUuid> chat)
{
    if (chat == chat_) return;
    chat_ = chat;
    // Another conversation keeps nothing of the last one's sentence.
    if (releasing_) releasing_->cancel();
    releasing_.reset();
    reserved_.reset();
    text_.reset();
    update();
    Q_EMIT changed();
}

void ConversationTyping::update()
{
    std::optional<QString> text;
    if (chat_) {
        const auto& phrases = events_.typingPhrases();
        const auto found = phrases.find(*chat_);
        text = typingStatusText(found == phrases.end() ? nullptr : &found->second, name_);
    }
    if (text == text_) return;
    text_ = std::move(text);
    if (releasing_) releasing_->cancel();
    releasing_.reset();
    if (text_) {
        reserved_ = text_;
    } else if (reserved_) {
        releasing_.emplace();
        parlume::detach(release(parlume::CancellationToken::combined(lifetime_.token(), releasing_->token())));
    }
    Q_EMIT changed();
}

QCoro::Task<void> ConversationTyping::release(parlume::CancellationToken token)
{
    // Typing again within the hold cancels it: the new sentence shows without clearing.
    const bool due = co_await clock_.trySleep(hold, token);
    if (!due) co_return;
    reserved_.reset();
    releasing_.reset();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_ConversationTyping.cpp"
