#include "ParlumeCore/Account/PushRegistration.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

namespace {

using namespace std::chrono_literals;

// The request body.
struct Input {
    QString token;
    QString kind;
    bool remove = false;
    std::optional<QString> sound;
    std::optional<bool> groupCalls;
    std::optional<bool> acceptWizz;
    std::optional<bool> urgentCallbacksThroughFocus;
    std::optional<bool> test;
    std::optional<std::map<QString, QString>> conversationSounds;
    std::optional<QString> callbackSound;
    std::optional<bool> privateMessageReferences;

    bool operator==(const Input&) const = default;
};

void to_json(Json& j, const Input& input)
{
    put(j, "token", input.token);
    put(j, "kind", input.kind);
    put(j, "remove", input.remove);
    putOptional(j, "sound", input.sound);
    putOptional(j, "groupCalls", input.groupCalls);
    putOptional(j, "acceptWizz", input.acceptWizz);
    putOptional(j, "urgentCallbacksThroughFocus", input.urgentCallbacksThroughFocus);
    putOptional(j, "test", input.test);
    putOptional(j, "conversationSounds", input.conversationSounds);
    putOptional(j, "callbackSound", input.callbackSound);
    putOptional(j, "privateMessageReferences", input.privateMessageReferences);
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

QCoro::Task<void> PushRegistration::registerToken(
    const QByteArray& token, const QString& kind, bool remove, const std::optional<QString>& sound,
    std::optional<bool> groupCalls, std::optional<bool> acceptWizz, std::optional<bool> urgentCallbacksThroughFocus,
    std::optional<bool> test, const std::optional<std::map<QString, QString>>& conversationSounds,
    const std::optional<QString>& callbackSound, std::optional<bool> privateMessageReferences,
    const RelayConfiguration& configuration, CancellationToken cancellation)
{
    // Everything the caller passed by reference is read here, before the first suspension.
    const RelayDoor door(configuration);
    const Input input{QString::fromLatin1(token.toHex()),
                      kind,
                      remove,
                      sound,
                      groupCalls,
                      acceptWizz,
                      urgentCallbacksThroughFocus,
                      test,
                      conversationSounds,
                      callbackSound,
                      privateMessageReferences};
    RelayRequest request = door.jsonRequest(door.url(QStringLiteral("v1/push")), encodeJson(input));
    request.timeout = 10s;
    co_await sendRegistration(door, std::move(request), test.value_or(false), std::move(cancellation));
}

} // namespace parlume
