// The composer's timing log: the last twelve measurements and how each ended.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationPerformance.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"

using namespace parlume;
using zelvo::ConversationPerformance;

// Fourteen measurements start on one manual clock, which moves only when told to, so each duration
// is exact. The handle that begin returns is what finish later uses to find its sample.
TEST(ConversationPerformanceTest, KeepsTheLastTwelveWithTheirDurationAndOutcome)
{
    ManualClock clock;
    ConversationPerformance log;
    std::vector<ConversationPerformance::Measurement> started;
    for (int i = 0; i < 14; ++i)
        started.push_back(log.begin(ConversationPerformance::Stage::textSend, clock));
    ASSERT_EQ(log.samples().size(), 12u);
    // Of the fourteen begun, started[0] and started[1] have been dropped, so the front is
    // started[2] and the back is started[13].
    EXPECT_EQ(log.samples().front().measurement, started[2]) << "the oldest go first";
    EXPECT_EQ(log.samples().back().result, QStringLiteral("En cours"));
    EXPECT_FALSE(log.samples().back().duration);

    clock.advance(std::chrono::milliseconds(250));
    log.finish(started.back(), nullptr, clock);
    // Finishing a dropped measurement must leave the kept samples alone; the two checks below
    // still find the last one at 250 ms and ended normally.
    log.finish(started.front(), nullptr, clock); // dropped already: nothing to end
    EXPECT_EQ(log.samples().back().duration, std::chrono::milliseconds(250));
    EXPECT_EQ(log.samples().back().result, QStringLiteral("Terminé"));

    // A null failure gives the normal ending above; here the type of the exception picks the text,
    // and a relay status keeps its number. A MessagingError that carries no relay status falls
    // back to the general word.
    const std::vector<std::pair<std::exception_ptr, QString>> outcomes{
        {std::make_exception_ptr(CancelledError()), QStringLiteral("Annulé")},
        {std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, {})), QStringLiteral("Réseau -1001")},
        {std::make_exception_ptr(TransportError(TransportError::Kind::notConnectedToInternet, {})),
         QStringLiteral("Réseau -1009")},
        {std::make_exception_ptr(MessagingError::relayStatus(429)), QStringLiteral("Relais HTTP 429")},
        {std::make_exception_ptr(MessagingError::relayStatus(503)), QStringLiteral("Relais HTTP 503")},
        {std::make_exception_ptr(MessagingError(MessagingError::Case::invalidFile)), QStringLiteral("Erreur")},
    };
    for (const auto& [failure, text] : outcomes)
        EXPECT_EQ(ConversationPerformance::resultText(failure), text);
}

TEST(ConversationPerformanceTest, TheReportHoldsTheLastFifteenMinutesLineByLine)
{
    using namespace std::chrono_literals;
    using Stage = ConversationPerformance::Stage;
    ManualClock clock;
    ConversationPerformance log;
    const auto old = log.begin(Stage::photo, clock);
    clock.advance(100ms);
    const auto edge = log.begin(Stage::typing, clock);
    clock.advance(100ms);
    const auto send = log.begin(Stage::textSend, clock);
    // This is 1999.9 ms, chosen so that the report's 1999 shows the fraction being cut off, not
    // rounded up to 2000.
    clock.advance(1999900us);
    log.finish(send, nullptr, clock);
    const auto file = log.begin(Stage::attachmentSend, clock);
    clock.advance(412ms);
    log.finish(file, std::make_exception_ptr(MessagingError::relayStatus(429)), clock);
    Q_UNUSED(old);
    Q_UNUSED(edge);

    // 900 s after the first began it is left out; the second, begun 899.9 s before, stays and is
    // still running.
    clock.advance(900s - 200ms - 1999900us - 412ms);
    // A running measurement is reported with its time so far: begun at 100 ms and read at 900 s,
    // it gives 899900 ms. Lines follow the order of beginning, with no line break after the last.
    EXPECT_EQ(log.report(clock), QStringLiteral("Réactivité de la saisie · 899900 ms · En cours\n"
                                                "Envoi d’un message · 1999 ms · Terminé\n"
                                                "Envoi d’une pièce jointe · 412 ms · Relais HTTP 429"));
    // Age counts from the beginning, so even the measurement that is still running drops out.
    clock.advance(901s);
    EXPECT_EQ(log.report(clock), QString());

    for (const Stage stage : {Stage::typing, Stage::photo, Stage::textSend, Stage::attachmentSend})
        EXPECT_EQ(ConversationPerformance::stageFromName(ConversationPerformance::stageName(stage)), stage);
    // The names use the typographic apostrophe; the straight one here must not match, since a name
    // is compared exactly and an unknown one gives no stage.
    EXPECT_EQ(ConversationPerformance::stageFromName(QStringLiteral("Envoi d'un message")), std::nullopt);
}
