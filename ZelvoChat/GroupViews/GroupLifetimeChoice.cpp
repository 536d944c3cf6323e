/*
 * Translates between the group's lifetime and its position in the picker's option list: set()
 * stores the value in force and signals it, and choose() turns a picked position back into a
 * lifetime for the callback.
 */
#include "ZelvoChat/GroupViews/GroupLifetimeChoice.h"

namespace zelvo {

using parlume::MessageLifetime;

GroupLifetimeChoice::GroupLifetimeChoice(std::function<void(MessageLifetime)> change, QObject* parent)
    : QObject(parent), change_(std::move(change))
{}

QStringList GroupLifetimeChoice::choices()
{
    QStringList labels;
    for (const MessageLifetime choice : parlume::messageLifetimePickerOptions())
        labels.push_back(parlume::label(choice));
    return labels;
}

int GroupLifetimeChoice::index() const
{
    if (!lifetime_) return -1;
    return static_cast<int>(parlume::messageLifetimePickerOptions().indexOf(*lifetime_));
}

QString GroupLifetimeChoice::text() const
{
    return lifetime_ ? parlume::label(*lifetime_) : unknownText;
}

void GroupLifetimeChoice::set(std::optional<MessageLifetime> lifetime, bool canChange)
{
    lifetime_ = lifetime;
    // An unknown lifetime is never offered for a change: what it would replace is not known.
    canChange_ = canChange && lifetime.has_value();
    Q_EMIT changed();
}

void GroupLifetimeChoice::choose(int index)
{
    const auto choices = parlume::messageLifetimePickerOptions();
    if (!canChange_ || index < 0 || index >= choices.size() || !change_) return;
    // lifetime_ is not touched here, so index() and text() keep giving the old value until set()
    // is called with the new one.
    change_(choices[index]);
}

} // namespace zelvo
