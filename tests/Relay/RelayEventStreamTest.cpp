// One response of the relay's event stream, read line by line: what reaches the caller from the
// bytes the relay sends, however the response ends.

#include "ParlumeCore/Relay/RelayEventStream.h"

#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

// The shared pointers are taken by value, so the coroutine's frame keeps both results alive. The
// stream is only borrowed and must outlive the loop. The flag is set only once an empty line has
// ended the loop: if nextLine throws, it stays false and the test's last wait fails.
QCoro::Task<void> readAll(RelayEventStream& stream, std::shared_ptr<std::vector<QStringList>> lines,
                          std::shared_ptr<bool> done)
{
    for (;;) {
        auto line = co_await stream.nextLine();
        if (!line) break;
        lines->push_back(*line);
    }
    *done = true;
}

} // namespace

TEST(RelayEventStream, YieldsTheLinesOfTheResponseFromItsReadyLineOn)
{
    struct Case {
        const char* name;
        std::string tail;
        bool dropped;
        std::vector<QStringList> after; // lines yielded after the ready line
    };
    // The first two tails differ only in the carriage return and in how the response ends. "calls"
    // has no newline after it, so a drop discards it while a clean end yields it. In the third,
    // the later ready line is passed on like any other, with both its texts.
    const Case cases[] = {
        {"a drop keeps the complete lines and loses the rest", "[\"groups\"]\r\n[\"calls\"]", true, {{"groups"}}},
        {"a clean end makes the rest a line", "[\"groups\"]\n[\"calls\"]", false, {{"groups"}, {"calls"}}},
        {"what is not an array of texts is skipped",
         "\n   \npas du JSON\n[\"messages\",3]\n{\"messages\":1}\n[\"ready\",\"x\"]\n",
         false,
         {{"ready", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A relay and feed for each case, so the connection count and the first recorded request
        // belong to this case alone.
        TestRelay relay;
        TestRelay::Feed feed;
        relay.on("GET", "/v1/events", feed.handler());
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
        configuration.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
        ManualClock clock;
        // Declared before the stream, which borrows it, and so destroyed after it.
        QNetworkAccessManager session;
        RelayEventStream stream(session, RelayDoor(configuration, clock), {});

        auto lines = std::make_shared<std::vector<QStringList>>();
        auto done = std::make_shared<bool>(false);
        // Not awaited: the coroutine runs up to its first wait for a line, then goes on from the
        // event loop inside the waits below.
        readAll(stream, lines, done);
        ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 1; }));
        // Nothing counts before the ready line of the response.
        feed.send("[\"messages\"]\n[\"software-update\",\"12\",\"x\"]\n[\"ready\"]\n");
        // The ready line must have arrived before the tail goes out, so that a drop cannot take it
        // along. This also shows that lines are yielded while the response is still open.
        ASSERT_TRUE(processEventsUntil([&] { return !lines->empty(); }));
        feed.send(c.tail);
        c.dropped ? feed.drop() : feed.end();
        ASSERT_TRUE(processEventsUntil([&] { return *done; }));

        std::vector<QStringList> expected{{"ready"}};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(*lines, expected);
        const auto request = relay.requests().front();
        EXPECT_EQ(request.header("Authorization"), "Bearer " + configuration.token.toStdString());
        EXPECT_EQ(request.header("Accept"), "application/x-ndjson");
    }
    drainEvents(); // the last stream's silence timer ends from the event loop
}
