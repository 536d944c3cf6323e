#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

// The one expanded video of the application: which attachment it shows and the task that closes it
// when the message expires. Main thread only.
class AttachmentVideoPresenter {
public:
    static AttachmentVideoPresenter& shared();

    const std::optional<QString>& presentedVideo() const { return presented_; }

    // Closes the video when no id is given or the id is the presented one: the expiry task is
    // cancelled, playback stops and nothing is presented any more.
    void dismiss(const std::optional<QString>& id = std::nullopt);

private:
    std::optional<QString> presented_;
    std::unique_ptr<parlume::CancellationSource> expiryTask_;
};

} // namespace zelvo
