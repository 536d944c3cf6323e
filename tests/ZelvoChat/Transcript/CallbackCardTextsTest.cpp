// What a conversation's call-back card says: who asked whom and how urgently, and the callee's
// answer once there is one, read on both sides.

#include <gtest/gtest.h>

#include "ZelvoChat/Transcript/MessageRowBuilder.h"

using namespace parlume;
using zelvo::MessageRowBuilder;

namespace {

// Builds one call-back request in three states, unanswered, answered without a time and answered
// with one, and compares the French lines made for each side. The flag picks the reader: true
// words the line for the one who asked, false for the one asked. The name given is that of the
// other person, so "Alice" is the callee in the first case and the caller in the second.
TEST(CallbackCardTextsTest, HeaderAndAnswerLines)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
    CallbackRequest request{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), CallbackUrgency::urgent,
                            now.toSecsSinceEpoch() + 3600};
    request.sentAt = now.toSecsSinceEpoch() - 60;
    const QString alice = QStringLiteral("Alice");

    EXPECT_EQ(MessageRowBuilder::callbackHeader(request, alice, true), QStringLiteral("Tu as demandé à être rappelé"));
    EXPECT_EQ(MessageRowBuilder::callbackHeader(request, alice, false),
              QStringLiteral("Alice aimerait être rappelé · Urgent"));
    // Unanswered: no answer line on either side.
    EXPECT_EQ(MessageRowBuilder::callbackAnswer(request, alice, true, now), QString());
    EXPECT_EQ(MessageRowBuilder::callbackAnswer(request, alice, false, now), QString());

    CallbackRequest unknown = request;
    // An answer without a time still counts as one: each side now gets a line where it had none.
    unknown.estimate = CallbackEstimate::unknown;
    unknown.replyAt = now.toSecsSinceEpoch();
    EXPECT_EQ(MessageRowBuilder::callbackAnswer(unknown, alice, true, now),
              QStringLiteral("Alice ne sait pas encore quand te rappeler"));
    EXPECT_EQ(MessageRowBuilder::callbackAnswer(unknown, alice, false, now),
              QStringLiteral("Tu n’as pas encore indiqué d’heure de rappel"));

    CallbackRequest timed = request;
    timed.estimate = CallbackEstimate::thirty;
    timed.replyAt = now.toSecsSinceEpoch();
    timed.eta = now.toSecsSinceEpoch() + 1800;
    // Taken from the request itself, so the test fixes the words around the time but not how the
    // time is written. It is dereferenced at once, which needs the `eta` set above, 1800 seconds
    // or half an hour ahead.
    const QString time = *timed.callBackTimeText(now);
    EXPECT_EQ(MessageRowBuilder::callbackAnswer(timed, alice, true, now),
              QStringLiteral("Alice prévoit de te rappeler · ") + time);
    EXPECT_EQ(MessageRowBuilder::callbackAnswer(timed, alice, false, now),
              QStringLiteral("Tu prévois de rappeler · ") + time);
}

} // namespace
