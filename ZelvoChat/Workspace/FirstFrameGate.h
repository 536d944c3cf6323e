#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>

#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class ConversationDirectory;
class InboxPreviews;

// Whether what the workspace window shows first is known: the stored account read (the onboarding
// or the workspace) and, for an account, the conversations' previews read back from this device,
// so that the list's first frame holds them in their order. Until then the window is not shown:
// a configured account never sees the onboarding for a moment, nor a list that moves into place.
// A store that does not answer delays the window by `bound` at most.
class FirstFrameGate : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds standardBound{1500};

    // `previews`: none where no inbox runs (the account alone decides).
    FirstFrameGate(ConversationDirectory& directory, InboxPreviews* previews, parlume::ContinuousClock& clock,
                   std::chrono::milliseconds bound = standardBound, QObject* parent = nullptr);
    ~FirstFrameGate() override;

    bool isOpen() const { return open_; }

Q_SIGNALS:
    // Once, as it opens.
    void opened();

private:
    void follow();
    void openNow();

    ConversationDirectory& directory_;
    QPointer<InboxPreviews> previews_;
    bool open_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
