#include "ParlumeCore/Account/PushRegistration.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

namespace {

using namespace std::chrono_literals;

// The request body: the token as lower-case hexadecimal, its kind and the settings.
Json registrationBody(const QByteArray& token, const QString& kind, const PushRegistrationOptions& options)
{
    Json j = Json::object();
    put(j, "token", QString::fromLatin1(token.toHex()));
    put(j, "kind", kind);
    put(j, "remove", options.remove);
    putOptional(j, "sound", options.sound);
    putOptional(j, "groupCalls", options.groupCalls);
    putOptional(j, "acceptWizz", options.acceptWizz);
    putOptional(j, "urgentCallbacksThroughFocus", options.urgentCallbacksThroughFocus);
    putOptional(j, "test", options.test);
    putOptional(j, "conversationSounds", options.conversationSounds);
    putOptional(j, "callbackSound", options.callbackSound);
    putOptional(j, "privateMessageReferences", options.privateMessageReferences);
    return j;
}

QCoro::Task<void> sendRegistration(RelayDoor door, RelayRequest request, bool test, CancellationToken cancellation)
{
    const QByteArray answer = co_await door.send(std::move(request), std::move(cancellation));
    if (!test) co_return;
    // A confirmation is an object of Booleans; anything else in it means the relay did not answer
    // the question asked.
    const auto values = decodeJson<std::map<QString, bool>>(answer);
    const auto accepted = values.find(QStringLiteral("accepted"));
    if (accepted == values.end() || !accepted->second) throw MessagingError::relayStatus(502);
}

} // namespace

QCoro::Task<void> PushRegistration::registerToken(const QByteArray& token, const QString& kind,
                                                  const RelayConfiguration& configuration, Options options,
                                                  CancellationToken cancellation)
{
    // Everything the caller passed by reference is read here, before the first suspension.
    const RelayDoor door(configuration);
    RelayRequest request =
        door.jsonRequest(door.url(QStringLiteral("v1/push")), dumpJson(registrationBody(token, kind, options)));
    request.timeout = 10s;
    co_await sendRegistration(door, std::move(request), options.test.value_or(false), std::move(cancellation));
}

} // namespace parlume
