#pragma once

// A copy on trial watches for its window: the first frame it shows passes the trial; no frame
// within the limit rolls back to the copy it replaced, which is handed on to start in its place.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <chrono>
#include <functional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "update-driver/ReleaseTrial.h"

namespace zelvo {

class UpdateTrialWatch : public QObject {
    Q_OBJECT

public:
    // Longer than the window waits for the stored account at the most.
    static constexpr std::chrono::minutes limit{2};

    UpdateTrialWatch(updates::ReleaseTrial trial, QQuickWindow* window, parlume::ContinuousClock& clock,
                     std::function<void(const QString& previous)> giveWay, QObject* parent = nullptr);
    ~UpdateTrialWatch() override;

private:
    void shown();
    void expired();

    updates::ReleaseTrial trial_;
    std::function<void(const QString&)> giveWay_;
    bool done_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
