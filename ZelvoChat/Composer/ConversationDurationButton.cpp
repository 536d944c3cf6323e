/*
 * Keeps the popover's rows and, at the same indexes, the functions that apply them; show takes
 * both in one call, and choose runs one by its row number.
 */
#include "ZelvoChat/Composer/ConversationDurationButton.h"

namespace zelvo {

ConversationDurationButton::ConversationDurationButton(bool inSettings, QObject* parent)
    : QObject(parent), inSettings_(inSettings)
{}

void ConversationDurationButton::setShowing(bool showing)
{
    if (showing == showing_) return;
    showing_ = showing;
    Q_EMIT showingChanged();
}

void ConversationDurationButton::choose(int row)
{
    if (!editable_ || row < 0 || row >= rows_.size()) return;
    setShowing(false);
    if (rows_[row].selected) return;
    // The operation may change this button: it runs from a copy.
    const std::function<void()> apply = applies_[std::size_t(row)];
    apply();
}

void ConversationDurationButton::show(QList<DurationChoiceLabel> rows, QString valueName, int duration, bool editable,
                                      std::vector<std::function<void()>> applies)
{
    // Stored before the comparison: functions cannot be compared, and new ones may capture other
    // state even when the rows look the same.
    applies_ = std::move(applies);
    if (rows == rows_ && valueName == valueName_ && duration == duration_ && editable == editable_) return;
    rows_ = std::move(rows);
    valueName_ = std::move(valueName);
    duration_ = duration;
    editable_ = editable;
    Q_EMIT changed();
}

parlume::MessageLifetime lifetimeOfTimer(parlume::ConversationTimer timer)
{
    // The two enums are matched by raw value; a timer whose value no lifetime shares becomes
    // permanent.
    return parlume::messageLifetimeFromRawValue(parlume::rawValue(timer)).value_or(parlume::MessageLifetime::permanent);
}

parlume::ConversationTimer timerOfLifetime(parlume::MessageLifetime lifetime)
{
    // A lifetime without a timer of the same raw value falls back to off.
    return parlume::conversationTimerFromRawValue(parlume::rawValue(lifetime))
        .value_or(parlume::ConversationTimer::off);
}

} // namespace zelvo

#include "moc_ConversationDurationButton.cpp"
