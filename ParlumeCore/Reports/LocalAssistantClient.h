#pragma once

// The assistant: an outside https service that answers one short question. Only an account on the
// operator's default relay may ask it, and the account's bearer token never leaves for it: before
// each question the relay hands out a token of ten minutes for the audience "assistant"
// ("v1/assistant-token"), the only credential the service sees.

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

class LocalAssistantClient {
public:
    // The longest question, in UTF-8 bytes once trimmed.
    static constexpr qsizetype maximumPromptBytes = 2048;

    // None unless the configuration is valid, its relay is `defaultRelay` (compared as URLs) and
    // `origin` is a bare https origin (a host; no user, password, query, fragment; a path of
    // nothing or "/") on another host than the relay's.
    static std::optional<LocalAssistantClient> make(const RelayConfiguration& configuration, const QString& origin,
                                                    const QString& defaultRelay);

    const QUrl& endpoint() const { return endpoint_; }

    // The UTF-8 length of the question once white space is trimmed from both ends.
    static qsizetype promptLength(const QString& prompt);

    // The answer text as it came (possibly empty). MessagingError invalidMessage for an empty or
    // too long question, before any request; otherwise what the relay's token request and the
    // service's answer throw (MessagingError, a transport error, a DecodingError).
    QCoro::Task<QString> ask(QString prompt, CancellationToken cancellation = {}) const;

private:
    LocalAssistantClient(RelayConfiguration configuration, QUrl endpoint);

    RelayConfiguration configuration_;
    QUrl endpoint_;
};

} // namespace parlume
