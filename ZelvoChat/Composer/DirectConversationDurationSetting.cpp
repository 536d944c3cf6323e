/*
 * Turns the model's timer state into rows for the button it owns: the model signals it listens to
 * lead to update, which refills or closes the button and then emits changed. Reads and changes run
 * as detached coroutines that hold the model themselves. A read can be cancelled, while a change
 * is given no token and does not depend on this object staying alive.
 */
#include "ZelvoChat/Composer/DirectConversationDurationSetting.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Composer/ConversationDurationButton.h"
#include "ZelvoChat/Conversation/ConversationModel.h"

namespace zelvo {

namespace {

// The model lives as long as its change or read.
QCoro::Task<void> applyTimer(std::shared_ptr<ConversationModel> model, parlume::ConversationTimer timer)
{
    co_await model->lifetimes().changeTimer(timer);
}

QCoro::Task<void> readTimer(std::shared_ptr<ConversationModel> model, parlume::CancellationToken token)
{
    co_await model->lifetimes().refreshTimer(token);
}

} // namespace

DirectConversationDurationSetting::DirectConversationDurationSetting(std::shared_ptr<ConversationModel> model,
                                                                     QObject* parent)
    : QObject(parent), model_(std::move(model)), button_(new ConversationDurationButton(true, this))
{
    if (model_) {
        connect(model_.get(), &ConversationModel::timerChanged, this, &DirectConversationDurationSetting::update);
        connect(model_.get(), &ConversationModel::updatingTimerChanged, this,
                &DirectConversationDurationSetting::update);
        connect(model_.get(), &ConversationModel::timerErrorChanged, this, &DirectConversationDurationSetting::update);
    }
    // Shows the state the model already has, without waiting for a first signal.
    update();
}

DirectConversationDurationSetting::~DirectConversationDurationSetting()
{
    // The source of a read is made from this one's token, so a read under way is cancelled with
    // it.
    lifetime_.cancel();
}

bool DirectConversationDurationSetting::known() const
{
    return model_ && model_->state().timer.has_value();
}

QString DirectConversationDurationSetting::title() const
{
    return ConversationDurationButton::settingsTitle;
}

QString DirectConversationDurationSetting::value() const
{
    return known() ? button_->valueName() : unknownText;
}

bool DirectConversationDurationSetting::enabled() const
{
    // known() is false without a model, so the dereference after it is reached only with one.
    return known() && !model_->lifetimes().updatingTimer();
}

QString DirectConversationDurationSetting::error() const
{
    return model_ ? model_->lifetimes().timerError().value_or(QString()) : QString();
}

void DirectConversationDurationSetting::appear()
{
    if (!model_) return;
    // A second appear with no disappear between them cancels the earlier read before starting
    // another.
    disappear();
    reading_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(readTimer(model_, reading_->token()));
}

void DirectConversationDurationSetting::disappear()
{
    if (reading_) reading_->cancel();
    reading_.reset();
}

void DirectConversationDurationSetting::update()
{
    if (known()) {
        // Captured in place of this, so the stored function keeps its own hold on the model.
        const std::shared_ptr<ConversationModel> model = model_;
        button_->set<parlume::ConversationTimer>(
            parlume::conversationTimerPickerOptions(), *model_->state().timer, !model_->lifetimes().updatingTimer(),
            lifetimeOfTimer, [model](parlume::ConversationTimer timer) { parlume::detach(applyTimer(model, timer)); });
    } else {
        // Nothing to choose from until the timer is known.
        button_->setShowing(false);
    }
    // Emitted after the button is filled, because value() takes the lifetime's name from it.
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_DirectConversationDurationSetting.cpp"
