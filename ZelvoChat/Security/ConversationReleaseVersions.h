#pragma once

// The latest application version published on each update channel, fetched on demand and never
// more often than every 5 minutes while every channel answers, every minute while one does not.
// The interval runs on the continuous clock (CLOCK_BOOTTIME, counting a suspend), so a laptop
// that slept past the interval checks again at once. GUI thread.

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Security/UpdateChannel.h"

namespace zelvo {

class ConversationReleaseVersions : public QObject {
    Q_OBJECT

public:
    using Versions = std::map<parlume::UpdateChannel, QString>;
    // The channel's latest version, or none; a failure counts as none.
    using Fetch = std::function<QCoro::Task<std::optional<QString>>(parlume::UpdateChannel)>;

    static constexpr std::chrono::seconds interval{300};
    static constexpr std::chrono::seconds retryInterval{60};

    // The one every view reads: on the machine's clock, over the channels' feeds as the build
    // names them.
    static ConversationReleaseVersions& shared();

    ConversationReleaseVersions(parlume::ContinuousClock& clock, Fetch fetch, QObject* parent = nullptr);
    ~ConversationReleaseVersions() override;

    const Versions& versions() const { return versions_; }
    bool checking() const { return checking_; }
    std::optional<parlume::ContinuousClock::Instant> nextCheck() const { return nextCheck_; }

    // Starts a check unless one runs or the interval has not passed; returns at once.
    void refresh();

Q_SIGNALS:
    // Only when a check found other versions than those published.
    void versionsChanged();
    void checkFinished();

private:
    QCoro::Task<void> check();

    parlume::ContinuousClock& clock_;
    Fetch fetch_;
    Versions versions_;
    std::optional<parlume::ContinuousClock::Instant> nextCheck_;
    bool checking_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
