/*
 * Checks how a request for the owner's presence ends when polkit allows it, refuses it, leaves it
 * hanging or is not there. The fixture starts a mock service before each of its tests, steers it
 * through the mock's own D-Bus interface and waits for its name to leave the bus afterwards. That
 * wait matters because the tests share one bus: a name left over would pass for the next test's
 * mock, and the test without the fixture needs the name to be free.
 */
#include <gtest/gtest.h>

// The owner's password prompt through polkit's D-Bus API, against python3-dbusmock's polkitd
// template on the private session bus this program runs on (run-on-session-bus.sh).

#include "ZelvoChat/WebVault/OwnerPresence.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

#include "ParlumeCore/Async/Guarded.h"
#include "support/TaskRunner.h"

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::OwnerPresenceError;
using zelvo::PolkitOwnerPresence;

const QString polkit = QStringLiteral("org.freedesktop.PolicyKit1");

// The mock polkitd, for the length of a test.
class MockPolkit : public ::testing::Test {
protected:
    QProcess daemon;
    QDBusConnection bus = QDBusConnection::sessionBus();

    void SetUp() override
    {
        ASSERT_TRUE(bus.isConnected());
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The Debian package's interpreter, which python3-dbusmock is installed for.
        daemon.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                      QStringLiteral("--template"), QStringLiteral("polkitd")});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(processEventsUntil(
            [&] {
                // An interpreter that exits early, for example because the module is missing, ends
                // the wait at once instead of using up the 30 seconds; the assertion on the state
                // below then tells the two endings apart.
                return daemon.state() == QProcess::NotRunning || bus.interface()->isServiceRegistered(polkit).value();
            },
            std::chrono::seconds(30)));
        ASSERT_EQ(daemon.state(), QProcess::Running) << "python3-dbusmock did not start";
    }
    void TearDown() override
    {
        daemon.terminate();
        daemon.waitForFinished();
        // The process may be gone before the bus has withdrawn its name, so its end alone is not
        // enough.
        ASSERT_TRUE(processEventsUntil([&] { return !bus.interface()->isServiceRegistered(polkit).value(); }));
    }

    // Calls a control method on the mock's Authority object and waits for the reply. A failed
    // assertion here marks the test as failed but leaves only this helper, not the test that
    // called it.
    void mock(const char* method, QVariantList arguments)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(polkit, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                           QStringLiteral("org.freedesktop.DBus.Mock"), QString::fromLatin1(method));
        call.setArguments(arguments);
        const QDBusMessage reply = bus.call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // Runs one confirmation to its end and gives nothing when it succeeded, or the error's case. A
    // cancellation is not caught here and passes on to the caller.
    std::optional<OwnerPresenceError::Case> outcome(CancellationToken token = {})
    {
        PolkitOwnerPresence presence(bus);
        try {
            runTask(presence.confirm(QStringLiteral("why"), token));
            return std::nullopt;
        } catch (const OwnerPresenceError& error) {
            return error.errorCase();
        }
    }
};

TEST_F(MockPolkit, OnlyTheShippedActionAllowedConfirms)
{
    EXPECT_EQ(outcome(), OwnerPresenceError::Case::refused);
    mock("SetAllowed", {QStringList{QStringLiteral("some.other.action")}});
    // Allowing some action is not enough: the one asked about must be on the list.
    EXPECT_EQ(outcome(), OwnerPresenceError::Case::refused);
    mock("SetAllowed", {QStringList{PolkitOwnerPresence::actionId}});
    EXPECT_EQ(outcome(), std::nullopt);
}

TEST_F(MockPolkit, AWithdrawnPromptEndsCancelled)
{
    // The action is allowed on purpose: without the hang the prompt would be confirmed, so a
    // cancelled ending can only come from the token.
    mock("SetAllowed", {QStringList{PolkitOwnerPresence::actionId}});
    mock("SimulateHang", {true});
    PolkitOwnerPresence presence(bus);
    CancellationSource source;
    bool cancelled = false;
    bool ended = false;
    // Named, so that the coroutine's captures outlive its first suspension.
    const auto ask = [&]() -> QCoro::Task<void> {
        try {
            co_await presence.confirm(QStringLiteral("why"), source.token());
        } catch (const CancelledError&) {
            cancelled = true;
        }
        // Reached after a confirmation as well as after a cancellation, which is why `cancelled`
        // is checked separately.
        ended = true;
    };
    detach(ask());
    // Waits until the mock holds the unanswered check. A cancellation sent sooner could arrive
    // before polkit had been asked at all.
    ASSERT_TRUE(processEventsUntil([&] {
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            polkit, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("HaveHangingCalls")));
        return !reply.arguments().isEmpty() && reply.arguments().front().toBool();
    }));
    source.cancel();
    // The mock does not end a check it was asked to cancel; a real polkitd does. Its answer, late,
    // changes nothing.
    mock("ReleaseHangingCalls", {});
    ASSERT_TRUE(processEventsUntil([&] { return ended; }));
    EXPECT_TRUE(cancelled);
}

// Uses no fixture, so no mock is started and the name has no owner.
TEST(NoPolkit, TheOwnerCannotBeAskedAndSaysSo)
{
    // A bus without polkitd: the prompt cannot be shown, and nothing waits for it.
    PolkitOwnerPresence presence(QDBusConnection::sessionBus());
    try {
        runTask(presence.confirm(QStringLiteral("why"), {}));
        ADD_FAILURE() << "confirmed without polkit";
    } catch (const OwnerPresenceError& error) {
        EXPECT_EQ(error.errorCase(), OwnerPresenceError::Case::unavailable);
        EXPECT_EQ(error.description(), QStringLiteral("Ce bureau ne peut pas demander ton mot de passe."));
    }
}

} // namespace
