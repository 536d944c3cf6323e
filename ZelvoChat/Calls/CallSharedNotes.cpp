/*
 * Holds the notes' text and open state and a list of hosts, signals real changes only, and works
 * out the presenting host from the list at each request, so no stored choice can go stale.
 */
#include "ZelvoChat/Calls/CallSharedNotes.h"

#include <algorithm>

namespace zelvo {

void CallSharedNotes::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    Q_EMIT changed();
}

void CallSharedNotes::setOpen(bool open)
{
    if (open == open_) return;
    open_ = open;
    Q_EMIT changed();
}

void CallSharedNotes::registerHost(const QUuid& host, int priority)
{
    const auto held = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.id == host; });
    if (held != hosts_.end()) {
        if (held->priority == priority) return;
        // Changed in place: the host keeps its position, which decides between equal priorities.
        held->priority = priority;
    } else {
        hosts_.push_back({host, priority});
    }
    Q_EMIT hostsChanged();
}

void CallSharedNotes::unregisterHost(const QUuid& host)
{
    const auto gone = std::remove_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.id == host; });
    if (gone == hosts_.end()) return;
    hosts_.erase(gone, hosts_.end());
    Q_EMIT hostsChanged();
}

// Priorities 1, 3, 3 in order of registration give the second host; were it removed, the third
// would follow.
std::optional<QUuid> CallSharedNotes::presentingHost() const
{
    // The first of the highest: max_element keeps the earliest of equal priorities.
    const auto best = std::max_element(hosts_.begin(), hosts_.end(),
                                       [](const Host& a, const Host& b) { return a.priority < b.priority; });
    if (best == hosts_.end()) return std::nullopt;
    return best->id;
}

} // namespace zelvo

#include "moc_CallSharedNotes.cpp"
