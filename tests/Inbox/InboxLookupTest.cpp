// The single-call operations of the account inbox against a scripted relay: the unread list, the
// destination of a message and the notification message, with their fallbacks.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace parlume;
using namespace parlume::testing;
using nlohmann::json;

namespace {

std::string text(const QUuid& id)
{
    return uuidText(id).toStdString();
}

// What the scripted inbox answers to each kind of request.
struct Answer {
    // The defaults are a success with an empty object, so a test scripts only the answers it cares
    // about. A request it did not expect still shows up when `queries()` is compared.
    int status = 200;
    std::string body = "{}";
};

// The tests fill this with designated initialisers, which must follow the order of declaration:
// notification, destination, unread.
struct Script {
    Answer notification; // "message" and "prefetch"
    Answer destination;  // "message" alone
    Answer unread;       // "unread"
};

class InboxLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configuration = a.configurationWith(b, relay.address());
        // The handler holds its own share of the script. `script_` is declared after the relay and
        // so destroyed before it, and the answers must last as long as the handler can be called.
        relay.on("GET", "/v1/inbox", [script = script_](const HttpRequest& req, HttpResponse& res) {
            std::lock_guard lock(script->mutex);
            // "prefetch" has to be tested before falling through to the destination, since such a
            // request carries "message" as well. The reference points into the shared script, so
            // the lock is held until the answer has been written.
            const Answer& answer = req.has_param("unread")     ? script->answers.unread
                                   : req.has_param("prefetch") ? script->answers.notification
                                                               : script->answers.destination;
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        });
    }

    // Replaces all three answers together: those left out of `answers` go back to the default and
    // do not linger from an earlier step.
    void script(Script answers)
    {
        std::lock_guard lock(script_->mutex);
        script_->answers = std::move(answers);
    }

    // Each request as the items of its query, in the order the relay received them.
    std::vector<std::multimap<std::string, std::string>> queries() const
    {
        std::vector<std::multimap<std::string, std::string>> out;
        for (const auto& request : relay.requests())
            out.push_back(request.query);
        return out;
    }

    // The query a lookup is expected to send. The notification lookup differs from the destination
    // lookup only by the added "prefetch" item.
    std::multimap<std::string, std::string> lookupOf(const QUuid& message, bool prefetch = false) const
    {
        std::multimap<std::string, std::string> query{{"message", text(message)}};
        if (prefetch) query.emplace("prefetch", "1");
        return query;
    }

    const std::multimap<std::string, std::string> unreadQuery{{"unread", "1"}};

    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const QUuid message = QUuid::fromString(QStringLiteral("5d8b3a2e-8c4f-4e6a-9b1d-2f3e4a5b6c7d"));
    const QUuid otherChat = QUuid::createUuid();
    RelayConfiguration configuration;

private:
    // The answers and their lock live together because the test writes them while the relay's
    // handler reads them.
    struct Shared {
        std::mutex mutex;
        Script answers;
    };
    std::shared_ptr<Shared> script_ = std::make_shared<Shared>();
};

// Builds the body of an unread answer from pairs of conversation and message. Sequences count up
// from 1 in the order given, so two pairs get 1 and 2.
std::string markers(std::initializer_list<std::pair<QUuid, QUuid>> chatAndMessage)
{
    json out = json::array();
    std::int64_t sequence = 1;
    for (const auto& [chat, id] : chatAndMessage)
        out.push_back({{"chat", text(chat)}, {"id", text(id)}, {"sequence", sequence++}});
    return out.dump();
}

TEST_F(InboxLookupTest, TheUnreadListIsABareArray)
{
    script({.unread = {200, markers({{b.id, message}, {otherChat, QUuid::createUuid()}})}});
    const auto unread = runTask(InboxPage::fetchUnread(configuration));
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_EQ(unread[0], (InboxPage::Unread{b.id, message, 1, std::nullopt}));
    EXPECT_EQ(unread[1].chat, otherChat);
    EXPECT_EQ(queries(), std::vector{unreadQuery});
    EXPECT_EQ(relay.requests().at(0).header("Authorization"), "Bearer " + a.token.toStdString());

    // The same kind of marker wrapped in an object under "unread" must be rejected: the list
    // counts only as a bare array.
    script({.unread = {200, json{{"unread", json::parse(markers({{b.id, message}}))}}.dump()}});
    EXPECT_THROW(runTask(InboxPage::fetchUnread(configuration)), DecodingError);
}

// Each case fixes both the outcome and the exact requests made. A 404 or a 400 leads on to the
// unread markers; a 403, a 503 or an undecodable answer ends the lookup after one request.
TEST_F(InboxLookupTest, DestinationFallsBackToTheUnreadMarkersOnlyWhenTheLookupIsRefused)
{
    const auto lookup = lookupOf(message);
    struct Case {
        const char* what;
        Script answers;
        std::optional<QUuid> chat;
        std::vector<std::multimap<std::string, std::string>> requests;
        // Receives the call and runs it inside its own expectation, so that each case can name the
        // failure it wants.
        std::function<void(const std::function<void()>&)> fails; // none: succeeds
    };
    const auto relayStatus = [](std::int64_t status) {
        return [status](const std::function<void()>& call) { expectRelayStatus(status, call); };
    };
    const auto decodingError = [](const std::function<void()>& call) { EXPECT_THROW(call(), DecodingError); };
    const Case cases[] = {
        {"found", {.destination = {200, json{{"chat", text(b.id)}}.dump()}}, b.id, {lookup}, nullptr},
        {"found in lower case",
         {.destination = {200, json{{"chat", uuidText(b.id).toLower().toStdString()}}.dump()}},
         b.id,
         {lookup},
         nullptr},
        {"unknown to the relay", {.destination = {200, "{}"}}, std::nullopt, {lookup}, nullptr},
        {"404, then a matching marker",
         {.destination = {404, "{}"}, .unread = {200, markers({{otherChat, QUuid::createUuid()}, {b.id, message}})}},
         b.id,
         {lookup, unreadQuery},
         nullptr},
        {"400, then no matching marker",
         {.destination = {400, "{}"}, .unread = {200, markers({{otherChat, QUuid::createUuid()}})}},
         std::nullopt,
         {lookup, unreadQuery},
         nullptr},
        {"403", {.destination = {403, "{}"}}, std::nullopt, {lookup}, relayStatus(403)},
        {"503", {.destination = {503, "{}"}}, std::nullopt, {lookup}, relayStatus(503)},
        {"an answer that does not decode",
         {.destination = {200, R"({"chat":"ailleurs"})"}},
         std::nullopt,
         {lookup},
         decodingError},
        {"the fallback's own failure",
         {.destination = {404, "{}"}, .unread = {500, "{}"}},
         std::nullopt,
         {lookup, unreadQuery},
         relayStatus(500)},
        {"a fallback answered with an object",
         {.destination = {404, "{}"}, .unread = {200, R"({"unread":[]})"}},
         std::nullopt,
         {lookup, unreadQuery},
         decodingError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Records pile up over the whole test, so they are cleared for each case; otherwise the
        // comparison of queries would include those of earlier ones.
        relay.clearRecords();
        script(c.answers);
        const auto call = [&] { return runTask(InboxPage::destination(message, configuration)); };
        if (c.fails) {
            c.fails([&] { call(); });
        } else {
            EXPECT_EQ(call(), c.chat);
        }
        // Checked after failures too, which shows that a lookup meant to stop sent nothing more.
        EXPECT_EQ(queries(), c.requests);
    }
}

TEST_F(InboxLookupTest, NotificationMessageFallsBackToTheDestination)
{
    StoredMessage stored;
    stored.sequence = 7;
    stored.envelope = b.text(a, QStringLiteral("Tu viens ?"));
    // Encoded with the library's own codec, so the message that comes back can be compared whole
    // with `stored`.
    const json storedJson = Codec<StoredMessage>::encode(stored);
    const auto prefetch = lookupOf(message, true);
    const auto lookup = lookupOf(message);

    script({.notification = {200, json{{"chat", text(b.id)}, {"direct", storedJson}}.dump()}});
    auto found = runTask(InboxPage::notificationMessage(message, configuration));
    EXPECT_EQ(found, (InboxPage::NotificationMessage{b.id, stored, std::nullopt}));
    EXPECT_EQ(queries(), std::vector{prefetch});

    relay.clearRecords();
    // A refused notification lookup goes on to the plain destination, which can name the
    // conversation but not supply the message, so `direct` stays empty.
    script({.notification = {404, "{}"}, .destination = {200, json{{"chat", text(b.id)}}.dump()}});
    found = runTask(InboxPage::notificationMessage(message, configuration));
    EXPECT_EQ(found, (InboxPage::NotificationMessage{b.id, std::nullopt, std::nullopt}));
    EXPECT_EQ(queries(), (std::vector{prefetch, lookup}));

    relay.clearRecords();
    // The full chain: 400 for the notification, 404 for the destination, then the markers, where
    // the one for `message` names `otherChat`. Three requests, in that order.
    script({.notification = {400, "{}"}, .destination = {404, "{}"}, .unread = {200, markers({{otherChat, message}})}});
    found = runTask(InboxPage::notificationMessage(message, configuration));
    EXPECT_EQ(found, (InboxPage::NotificationMessage{otherChat, std::nullopt, std::nullopt}));
    EXPECT_EQ(queries(), (std::vector{prefetch, lookup, unreadQuery}));

    relay.clearRecords();
    // A 403 is passed on at once. The destination is left at its default success, so a wrong
    // fallback would show as a second request.
    script({.notification = {403, "{}"}});
    expectRelayStatus(403, [&] { runTask(InboxPage::notificationMessage(message, configuration)); });
    EXPECT_EQ(queries(), std::vector{prefetch});

    relay.clearRecords();
    // A successful status with a broken body: "direct" holds a sequence and nothing else, and
    // "chat" is absent.
    script({.notification = {200, json{{"direct", {{"sequence", 7}}}}.dump()}});
    EXPECT_THROW(runTask(InboxPage::notificationMessage(message, configuration)), DecodingError);
    EXPECT_EQ(queries(), std::vector{prefetch}) << "a decoding failure never falls back";
}

} // namespace
