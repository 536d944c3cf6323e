#pragma once

// Two devices of a direct conversation, with keys, ids and tokens, for the tests of the direct
// client and its records.

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <exception>
#include <memory>

#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"

namespace parlume::testing {

struct TestDevice {
    DeviceIdentity identity;
    QUuid id;
    QString token;

    // This device's configuration for a conversation with `peer` on the relay at `address`.
    RelayConfiguration configurationWith(const TestDevice& peer, const QString& address) const
    {
        RelayConfiguration configuration;
        configuration.address = address;
        configuration.deviceID = id.toString(QUuid::WithoutBraces);
        configuration.token = token;
        configuration.peerID = peer.id.toString(QUuid::WithoutBraces);
        configuration.peerKey = peer.identity.publicKeyText();
        configuration.peerName = QStringLiteral("Pair");
        return configuration;
    }

    // A text from this device to `peer`.
    MessageEnvelope text(const TestDevice& peer, const QString& text,
                         const MessageEnvelope::TextOptions& options = {}) const
    {
        return MessageEnvelope::fromTextContent(text, id, identity, peer.id, peer.identity.publicKeyText(), options);
    }
};

inline TestDevice alice()
{
    return {DeviceIdentity(), QUuid::fromString(u"6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161"),
            QStringLiteral("aliceTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")};
}

inline TestDevice bob()
{
    return {DeviceIdentity(), QUuid::fromString(u"a1b2c3d4-e5f6-4789-9abc-def012345678"),
            QStringLiteral("bob-Token_BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB")};
}

// A task started now and watched without blocking the event loop, so a test can move a manual
// clock while the task waits on it.
template <typename T>
struct Started {
    explicit Started(QCoro::Task<T> task)
        : state(std::make_shared<detail::RunState<T>>()), driver(detail::drive(std::move(task), state))
    {}
    bool done() const { return state->done; }
    // Waits for the end (real time bounded) and rethrows the task's error.
    T finish()
    {
        if (!processEventsUntil([&] { return state->done; }, std::chrono::seconds(60))) throw DeadlineExceeded();
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }
    std::shared_ptr<detail::RunState<T>> state;
    QCoro::Task<void> driver;
};

// Runs a task to its end, moving `clock` to the next deadline whenever the task sleeps on it: the
// pauses before resends pass without real waiting.
template <typename T>
T runOnClock(QCoro::Task<T> task, ManualClock& clock)
{
    Started<T> started(std::move(task));
    const bool finished = processEventsUntil(
        [&] {
            if (const auto deadline = clock.nextDeadline()) clock.advanceTo(*deadline);
            return started.done();
        },
        std::chrono::seconds(60));
    if (!finished) throw DeadlineExceeded();
    return started.finish();
}

} // namespace parlume::testing
