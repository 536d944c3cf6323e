/*
 * Supplies ready-made group members and two helpers for asynchronous tests. One GroupDevice holds
 * the secrets of a device and derives from them the relay configuration, the group member and the
 * contact, so the three agree on id and public key. Started runs a task alongside the test, which
 * can check done(), act, and then collect the result with finish().
 */
#pragma once

// Devices of a group for the tests of the group records and client: keys, ids, tokens, their
// relay configuration, member record and contact record, and the error expectations they share.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <vector>

#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"

namespace parlume::testing {

// An aggregate: the factories below fill it by position, so the order of the fields matters.
struct GroupDevice {
    DeviceIdentity identity;
    QUuid id;
    QString token;
    QString name;

    RelayConfiguration configuration(const QString& address) const
    {
        RelayConfiguration configuration;
        configuration.address = address;
        configuration.deviceID = uuidText(id);
        configuration.token = token;
        return configuration;
    }
    GroupChat::Member member() const { return {id, name, identity.publicKeyText()}; }
    ConversationSettings::Contact contact() const { return {id, identity.publicKeyText(), name, {}, {}}; }
};

// The id, token and name are fixed but the identity is constructed on each call. Keep the returned
// device for the whole test, so the registered key matches the one that opens messages.
inline GroupDevice odile()
{
    return {DeviceIdentity(), QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161"),
            QStringLiteral("odileTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), QStringLiteral("Odile")};
}

inline GroupDevice bastien()
{
    return {DeviceIdentity(), QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678"),
            QStringLiteral("bastienToken_BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"), QStringLiteral("Bastien")};
}

inline GroupDevice capucine()
{
    return {DeviceIdentity(), QUuid::fromString(u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
            QStringLiteral("capucine-Token_CCCCCCCCCCCCCCCCCCCCCCCCCCCC"), QStringLiteral("Capucine")};
}

inline GroupDevice damien()
{
    return {DeviceIdentity(), QUuid::fromString(u"99999999-8888-4777-8666-555555555555"),
            QStringLiteral("damienTokenDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"), QStringLiteral("Damien")};
}

// Fails on no error, on another case and on another exception type. None of these stops the test,
// so a loop over several cases goes on.
template <typename F>
void expectVideoCallError(VideoCallError::Case expected, F&& statement)
{
    try {
        statement();
        ADD_FAILURE() << "no error, expected " << VideoCallError::caseName(expected);
    } catch (const VideoCallError& error) {
        EXPECT_EQ(error.errorCase(), expected) << VideoCallError::caseName(error.errorCase());
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error instead of " << VideoCallError::caseName(expected) << ": " << error.what();
    }
}

// A task started now and watched without blocking the event loop, so a test can move a manual
// clock while the task waits on it.
template <typename T>
struct Started {
    // `state` has to be declared before `driver`: members are initialised in that order, and the
    // driver is built from the state.
    explicit Started(QCoro::Task<T> task)
        : state(std::make_shared<detail::RunState<T>>()), driver(detail::drive(std::move(task), state))
    {}
    bool done() const { return state->done; }
    // Runs the event loop until the task ends, for at most 60 seconds, then throws
    // DeadlineExceeded. Call it once, since the value is moved out.
    T finish()
    {
        if (!processEventsUntil([&] { return state->done; }, std::chrono::seconds(60))) throw DeadlineExceeded();
        // Checked before the value, because a task that failed has none to return.
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }
    std::shared_ptr<detail::RunState<T>> state;
    QCoro::Task<void> driver;
};

} // namespace parlume::testing
