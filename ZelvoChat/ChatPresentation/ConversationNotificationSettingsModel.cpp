/*
 * Reads the mute state of one conversation from the directory each time it is asked and keeps no
 * copy, so the directory's signals are simply passed on as changed. A chosen length, or none to
 * unmute, ends in changeNow, which waits for the directory and keeps only the text of a failure.
 * The lifetime token stops that wait from touching a destroyed model.
 */
#include "ZelvoChat/ChatPresentation/ConversationNotificationSettingsModel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

ConversationNotificationSettingsModel::ConversationNotificationSettingsModel(ConversationDirectory& directory,
                                                                             QUuid chat,
                                                                             std::function<QDateTime()> currentDate,
                                                                             QObject* parent)
    : QObject(parent), directory_(directory), chat_(chat), currentDate_(std::move(currentDate))
{
    for (auto signal : {&ConversationDirectory::conversationMutesChanged, &ConversationDirectory::changingMuteChanged})
        connect(&directory_, signal, this, &ConversationNotificationSettingsModel::changed);
}

ConversationNotificationSettingsModel::~ConversationNotificationSettingsModel()
{
    lifetime_.cancel();
}

bool ConversationNotificationSettingsModel::muted() const
{
    // Without a clock handed in, the current UTC time decides whether a timed mute is over.
    const QDateTime now = currentDate_ ? currentDate_() : QDateTime::currentDateTimeUtc();
    return directory_.mutes().mutedUntil(chat_, now).has_value();
}

bool ConversationNotificationSettingsModel::canChange() const
{
    return !directory_.mutes().changingMute();
}

QList<ConversationMuteDuration> ConversationNotificationSettingsModel::durations() const
{
    const auto& all = conversationMuteDurations();
    return {all.begin(), all.end()};
}

void ConversationNotificationSettingsModel::mute(int choice)
{
    const auto& all = conversationMuteDurations();
    // With five lengths, 0 to 4 pass: choice 1 gives 28800 seconds, choice 4 gives 0, a mute
    // without end.
    if (choice < 0 || choice >= static_cast<int>(all.size())) return;
    parlume::detach(changeNow(all[static_cast<std::size_t>(choice)].seconds));
}

QCoro::Task<void> ConversationNotificationSettingsModel::changeNow(std::optional<std::int64_t> seconds)
{
    // The control is disabled meanwhile; a press that still comes waits for nothing.
    if (!canChange()) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    // Read before the wait, so a failure is worded with the address the attempt began with.
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    if (!error_.isEmpty()) {
        error_.clear();
        Q_EMIT changed();
    }
    QString failure;
    try {
        co_await directory_.mutes().setMute(seconds, chat_);
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    // Throws if the destructor ran during the wait, before any member is touched.
    lifetime.throwIfCancelled();
    if (failure.isEmpty()) co_return;
    error_ = failure;
    Q_EMIT changed();
}

} // namespace zelvo
