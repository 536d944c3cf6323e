// The composer's timing log: the last twelve measurements and how each ended.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationPerformance.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"

using namespace parlume;
using zelvo::ConversationPerformance;

TEST(ConversationPerformanceTest, KeepsTheLastTwelveWithTheirDurationAndOutcome)
{
    ManualClock clock;
    ConversationPerformance log;
    std::vector<ConversationPerformance::Measurement> started;
    for (int i = 0; i < 14; ++i)
        started.push_back(log.begin(ConversationPerformance::Stage::textSend, clock));
    ASSERT_EQ(log.samples().size(), 12u);
    EXPECT_EQ(log.samples().front().measurement, started[2]) << "the oldest go first";
    EXPECT_EQ(log.samples().back().result, QStringLiteral("En cours"));
    EXPECT_FALSE(log.samples().back().duration);

    clock.advance(std::chrono::milliseconds(250));
    log.finish(started.back(), nullptr, clock);
    log.finish(started.front(), nullptr, clock); // dropped already: nothing to end
    EXPECT_EQ(log.samples().back().duration, std::chrono::milliseconds(250));
    EXPECT_EQ(log.samples().back().result, QStringLiteral("Terminé"));

    const std::vector<std::pair<std::exception_ptr, QString>> outcomes{
        {std::make_exception_ptr(CancelledError()), QStringLiteral("Annulé")},
        {std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, {})),
         QStringLiteral("Réseau timedOut")},
        {std::make_exception_ptr(MessagingError::relayStatus(503)), QStringLiteral("Relais HTTP 503")},
        {std::make_exception_ptr(MessagingError(MessagingError::Case::invalidFile)), QStringLiteral("Erreur")},
    };
    for (const auto& [failure, text] : outcomes)
        EXPECT_EQ(ConversationPerformance::resultText(failure), text);
}
