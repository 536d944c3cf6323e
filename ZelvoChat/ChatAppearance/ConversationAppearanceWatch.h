#pragma once

// The conversation on screen follows what its other members share of its look: while it stays
// selected, each wallpaper, transparency and bubble colour they choose is applied to its record,
// which redraws the transcript. Another selection, or none, ends the watch.

#include <QObject>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class SharedAppearances;

class ConversationAppearanceWatch : public QObject {
public:
    ConversationAppearanceWatch(SharedAppearances& appearances, QObject* parent)
        : QObject(parent), appearances_(appearances)
    {}
    ~ConversationAppearanceWatch() override { watching_.cancel(); }

    // Watches `conversation` from now on; the same one again changes nothing.
    void watch(const std::optional<QUuid>& conversation);

private:
    SharedAppearances& appearances_;
    std::optional<QUuid> watched_;
    parlume::CancellationSource watching_;
};

} // namespace zelvo
