/*
 * Carries the text of an edit between the composer bar and the operation that stores it. What is
 * typed comes from the bar's draft into text_, and updateBar writes text_ and the state derived
 * from it back to the bar. save() starts run() as a detached coroutine holding its own operation,
 * text, revision and lifetime token, so the edit may be cancelled or the editor destroyed while it
 * waits. A success ends the edit through cancel(); a failure leaves it open with an error.
 */
#include "ZelvoChat/Composer/InlineMessageEditor.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Conversation/ConversationSender.h"

namespace zelvo {

InlineMessageEditor::InlineMessageEditor(parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate,
                                         QObject* parent)
    : QObject(parent), bar_(new ChatComposerBarModel(new ScheduledSendsModel(clock, currentDate), currentDate, this))
{
    // setText ignores text it already holds, so writing the draft back ends the round instead of
    // starting another.
    connect(bar_, &ChatComposerBarModel::draftChanged, this, [this] {
        setText(bar_->draft());
        // The field is read-only while a save runs: the text stays what is being saved.
        bar_->setDraft(text_);
    });
    ChatComposerBarModel::Operations operations;
    operations.send = [this] { save(); };
    bar_->setOperations(std::move(operations));
    updateBar();
}

InlineMessageEditor::~InlineMessageEditor()
{
    lifetime_.cancel();
}

QUrl InlineMessageEditor::titleIcon() const
{
    return symbolIcon(editingTranscript_ ? QStringLiteral("text.cursor") : QStringLiteral("pencil"));
}

void InlineMessageEditor::setText(const QString& text)
{
    if (text == text_ || saving_) return;
    text_ = text;
    Q_EMIT textChanged();
    updateBar();
    Q_EMIT stateChanged();
}

void InlineMessageEditor::begin(const QString& text, bool editingTranscript, Operation save)
{
    // A save of the previous edit still runs: its outcome is awaited first.
    if (saving_) return;
    // An open edit that is not being saved is replaced. The fields are set before the first
    // signal, so a slot that reads canSave sees the new edit whole.
    revision_ = QUuid::createUuid();
    original_ = text;
    editingTranscript_ = editingTranscript;
    text_ = text;
    operation_ = std::move(save);
    error_.reset();
    active_ = true;
    Q_EMIT textChanged();
    updateBar();
    Q_EMIT stateChanged();
    // Once the editing composer shows: the field takes the keyboard.
    bar_->requestFocus();
}

// Does not stop an operation under way: the new revision makes run() drop its outcome. A
// successful save closes its edit here too.
void InlineMessageEditor::cancel()
{
    revision_ = QUuid::createUuid();
    operation_ = nullptr;
    editingTranscript_ = false;
    original_.clear();
    const bool hadText = !text_.isEmpty();
    text_.clear();
    active_ = false;
    saving_ = false;
    error_.reset();
    if (hadText) Q_EMIT textChanged();
    updateBar();
    Q_EMIT stateChanged();
}

void InlineMessageEditor::cancelByUser()
{
    if (!saving_) cancel();
}

QString InlineMessageEditor::normalisedText() const
{
    return parlume::SingleEmoji::withDarkSkinTone(text_);
}

bool InlineMessageEditor::canSave() const
{
    if (!active_ || saving_) return false;
    // What would be stored is compared, not what was typed. In form C an e followed by a combining
    // acute accent equals the single character é, so that difference alone is no change.
    const QString normalised = normalisedText();
    if (normalised.normalized(QString::NormalizationForm_C) == original_.normalized(QString::NormalizationForm_C))
        return false;
    // The limit counts UTF-8 bytes: for a message, 4096 é of two bytes each make 8192 and pass,
    // one more makes 8194 and is refused.
    const qsizetype limit = editingTranscript_ ? maximumTranscriptBytes : maximumMessageBytes;
    if (normalised.toUtf8().size() > limit) return false;
    // Trimmed for this test only: the spaces around other text are stored with it.
    return !normalised.trimmed().isEmpty();
}

void InlineMessageEditor::save()
{
    if (!canSave() || !operation_) return;
    QString normalised = normalisedText();
    const QUuid revision = revision_;
    error_.reset();
    saving_ = true;
    updateBar();
    Q_EMIT stateChanged();
    parlume::detach(run(operation_, std::move(normalised), revision, lifetime_.token()));
}

QCoro::Task<void> InlineMessageEditor::run(Operation operation, QString text, QUuid revision,
                                           parlume::CancellationToken token)
{
    std::exception_ptr failure;
    try {
        // Called inside the try, so an operation that throws before it returns its task counts as
        // a failed save too.
        QCoro::Task<void> storing = operation(std::move(text));
        co_await std::move(storing);
    } catch (...) {
        // Kept for later, because the token must be asked first: once the editor is destroyed,
        // revision_ and error_ are gone.
        failure = std::current_exception();
    }
    // The editor went with its screen: nothing is left to tell.
    if (token.isCancelled()) co_return;
    // The edit ended or another began meanwhile: this outcome is no longer the user's business.
    if (revision != revision_) co_return;
    if (!failure) {
        cancel();
        co_return;
    }
    // text_, operation_ and active_ stay as they were, so the same edit can be saved again.
    error_ = sendFailureText(failure);
    saving_ = false;
    updateBar();
    Q_EMIT stateChanged();
}

void InlineMessageEditor::setConversationDuration(std::optional<parlume::ConversationTimer> timer, bool updating,
                                                  std::function<void(parlume::ConversationTimer)> apply)
{
    timer_ = timer;
    updatingTimer_ = updating;
    const bool had = static_cast<bool>(applyTimer_);
    applyTimer_ = std::move(apply);
    // The bar holds a wrapper that looks up applyTimer_ when called, so exchanging one function
    // for another needs no new operations; they are set again when a function appears or goes.
    // Starting from the bar's current operations keeps send.
    if (had != static_cast<bool>(applyTimer_)) {
        ChatComposerBarModel::Operations operations = bar_->operations();
        operations.applyTimer =
            applyTimer_ ? std::function<void(parlume::ConversationTimer)>([this](parlume::ConversationTimer chosen) {
                if (applyTimer_) applyTimer_(chosen);
            })
                        : nullptr;
        bar_->setOperations(std::move(operations));
    }
    updateBar();
}

// The bar's inputs are a snapshot: call this after a change of the text, the saving state, the
// original or the timer.
void InlineMessageEditor::updateBar()
{
    ChatComposerBarModel::Inputs inputs;
    inputs.locked = saving_;
    inputs.canSend = canSave();
    inputs.editingMessage = true;
    inputs.conversationTimer = timer_;
    inputs.updatingTimer = updatingTimer_;
    bar_->setInputs(std::move(inputs));
    bar_->setDraft(text_);
}

} // namespace zelvo

#include "moc_InlineMessageEditor.cpp"
