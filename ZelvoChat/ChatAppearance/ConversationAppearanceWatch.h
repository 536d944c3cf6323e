#pragma once

// The conversation on screen follows what its other members share of its look: while it stays
// selected, each wallpaper, transparency and bubble colour they choose is applied to its record,
// which redraws the transcript. Another selection, or none, ends the watch.

#include <QObject>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class ConversationDirectory;

class ConversationAppearanceWatch : public QObject {
public:
    ConversationAppearanceWatch(ConversationDirectory& directory, QObject* parent)
        : QObject(parent), directory_(directory)
    {}
    ~ConversationAppearanceWatch() override { watching_.cancel(); }

    // Watches `conversation` from now on; the same one again changes nothing.
    void watch(const std::optional<QUuid>& conversation);

private:
    ConversationDirectory& directory_;
    std::optional<QUuid> watched_;
    parlume::CancellationSource watching_;
};

} // namespace zelvo
