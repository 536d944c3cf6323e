// What a log line says of a failure: its kind and a relay's status, never its detail, which may
// quote an address or what the relay answered.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ZelvoChat/Build/Logging.h"

#include <stdexcept>

using zelvo::failureSummary;

TEST(LoggingTest, AFailureIsNamedByItsKindAlone)
{
    const QString detail = QStringLiteral("https://relais.example/v1/inbox?token=s3cr3t");
    struct Case {
        std::exception_ptr failure;
        QByteArray summary;
    };
    const Case cases[] = {
        {std::make_exception_ptr(parlume::MessagingError::relayStatus(503)), "relay status 503"},
        {std::make_exception_ptr(parlume::MessagingError(parlume::MessagingError::Case::invalidResponse)),
         "invalidResponse"},
        {std::make_exception_ptr(parlume::TransportError(parlume::TransportError::Kind::timedOut, detail)),
         "network timedOut"},
        {std::make_exception_ptr(parlume::CancelledError()), "cancelled"},
        {std::make_exception_ptr(std::runtime_error(detail.toStdString())), "failure"},
        {std::make_exception_ptr(42), "unknown failure"},
        {nullptr, "unknown failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        const QByteArray summary = failureSummary(c.failure);
        EXPECT_EQ(summary, c.summary);
        EXPECT_FALSE(summary.contains("s3cr3t"));
    }
}
