/*
 * Keeps the chosen messages, their present lifetime and a callback from open until choose or
 * cancel, with a non-empty message list as the sign that the chooser is open.
 */
#include "ZelvoChat/Transcript/MessageLifetimeChooser.h"

namespace zelvo {

std::optional<parlume::MessageLifetime> MessageLifetimeChooser::sentLifetime(std::optional<std::int64_t> sentAt,
                                                                             const std::optional<QDateTime>& expiresAt)
{
    if (!expiresAt) return parlume::MessageLifetime::permanent;
    if (!sentAt) return std::nullopt;
    // The difference in seconds is looked up as a raw value: sent at 1000 and expiring at 4600
    // looks up 3600.
    return parlume::messageLifetimeFromRawValue(expiresAt->toSecsSinceEpoch() - *sentAt);
}

void MessageLifetimeChooser::open(std::vector<QUuid> messages, std::optional<parlume::MessageLifetime> current,
                                  Apply apply)
{
    messages_ = std::move(messages);
    current_ = current;
    apply_ = std::move(apply);
    Q_EMIT changed();
}

QList<DurationChoiceLabel> MessageLifetimeChooser::choices() const
{
    QList<DurationChoiceLabel> labels;
    for (parlume::MessageLifetime lifetime : parlume::messageLifetimePickerOptions())
        labels.append({int(parlume::rawValue(lifetime)), parlume::label(lifetime), lifetime == current_, true});
    return labels;
}

void MessageLifetimeChooser::choose(int choice)
{
    const auto options = parlume::messageLifetimePickerOptions();
    // `choice` is a position in the picker's options, not the raw value a label carries.
    if (messages_.empty() || choice < 0 || choice >= options.size()) return;
    if (options[choice] == current_) {
        cancel();
        return;
    }
    // Both members are emptied before the callback runs, so a callback that opens the chooser
    // again does not have its new messages wiped.
    std::vector<QUuid> messages = std::exchange(messages_, {});
    const Apply apply = std::exchange(apply_, {});
    Q_EMIT changed();
    if (apply) apply(std::move(messages), options[choice]);
}

void MessageLifetimeChooser::cancel()
{
    if (messages_.empty()) return;
    messages_.clear();
    apply_ = {};
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_MessageLifetimeChooser.cpp"
