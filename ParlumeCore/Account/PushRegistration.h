#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

// The user's notification settings sent with a push registration; settings left absent are left out
// of the body.
struct PushRegistrationOptions {
    // Removes the token instead of registering it.
    bool remove = false;
    std::optional<QString> sound;
    std::optional<bool> groupCalls;
    std::optional<bool> acceptWizz;
    std::optional<bool> urgentCallbacksThroughFocus;
    // Asks the relay for a test push, which it must confirm.
    std::optional<bool> test;
    std::optional<std::map<QString, QString>> conversationSounds;
    std::optional<QString> callbackSound;
    std::optional<bool> privateMessageReferences;
};

// Tells the relay where and how to push notifications for this device: registers or removes a
// push token with the user's notification settings on "v1/push", and can ask for a test push.
// Only a namespace; the texts of `kind`, the sound names and the keys of `conversationSounds`
// come from the caller and are not checked here.
struct PushRegistration {
    using Options = PushRegistrationOptions;

    PushRegistration() = delete;

    // One registration (the word "register" itself is reserved in C++). With `test` true the
    // relay must confirm with "accepted": true, or the call fails with MessagingError relayStatus
    // 502; without it the answer is not read. Throws what RelayConnection throws for a bad
    // configuration (nothing sent), what sendRelayRequest throws, or DecodingError for a test
    // answer that is not an object of Booleans.
    static QCoro::Task<void> registerToken(const QByteArray& token, const QString& kind,
                                           const RelayConfiguration& configuration, Options options = {},
                                           CancellationToken cancellation = {});
};

} // namespace parlume
