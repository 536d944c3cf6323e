// A photo uploaded as a draft while its message is still being written, and withdrawn again.

#include "ParlumeCore/Attachments/AttachmentDraftTransport.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <regex>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// The generator starts from a fixed seed, so a given size and seed yield the same bytes on each
// run and a failure can be reproduced.
QByteArray randomBytes(std::int64_t size, std::uint32_t seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator() >> 24);
    return bytes;
}

// Moves the manual clock to each deadline a task sleeps until, noting every wait. The bound on
// real time is a bound on silence: it starts again with every request the relay has taken
// (`requestsTaken`), so a loaded machine moving a large upload part by part is never mistaken for
// a task that stalled.
template <typename T>
T runNotingWaits(QCoro::Task<T> task, ManualClock& clock, std::vector<std::chrono::nanoseconds>& waits,
                 const std::function<std::size_t()>& requestsTaken)
{
    Started<T> started(std::move(task));
    while (!started.done()) {
        // Taken anew on each turn: if a request arrives before the task ends or sleeps, the wait
        // below returns, `continue` comes back here and the 30 seconds start again.
        const std::size_t taken = requestsTaken();
        const auto settled = [&] { return started.done() || clock.pendingSleepers() > 0; };
        if (!processEventsUntil([&] { return settled() || requestsTaken() != taken; }, 30s)) throw DeadlineExceeded();
        if (!settled()) continue;
        // Being settled can mean finished or asleep. A finished task must leave here, since
        // dereferencing nextDeadline() below needs a pending sleeper.
        if (started.done()) break;
        const auto deadline = *clock.nextDeadline();
        // The length has to be noted before the clock moves; after advanceTo the difference would
        // be gone.
        waits.push_back(deadline - clock.now());
        clock.advanceTo(deadline);
    }
    return started.finish();
}

// Joins a relay, a manual clock and a client for device `a` paired with `b`. Members are
// initialised in declaration order, and the client's initialiser reads `relay`, `clock`, `a` and
// `b`, so it has to stay below them.
class AttachmentDraftTest : public ::testing::Test {
protected:
    void SetUp() override { relay.addDevice(a.configurationWith(b, relay.address())); }

    // The handle as the direct client builds it for a draft stored under `message`.
    AttachmentDraftTransport draftFor(const QUuid& message) const
    {
        return AttachmentDraftTransport{client.door, client.attachmentRequest(message)};
    }

    // Peer first, then id: the tests compare whole addresses as text, so this order is part of
    // what they check.
    std::string attachmentQuery(const QUuid& message) const
    {
        return "peer=" + uuidText(b.id).toStdString() + "&id=" + uuidText(message).toStdString();
    }

    TestRelay relay;
    ManualClock clock;
    const TestDevice a = alice();
    const TestDevice b = bob();
    RelayClient client{a.configurationWith(b, relay.address()), clock};
    std::vector<std::chrono::nanoseconds> waits;
    // Feeds runNotingWaits with the number of attachment requests so far, which is what renews its
    // time limit.
    const std::function<std::size_t()> requestsTaken = [this] { return relay.hits("/v1/attachments"); };
};

TEST_F(AttachmentDraftTest, UploadAndDeleteWorkOnCopiesOfTheSlot)
{
    const QUuid message = QUuid::createUuid();
    const AttachmentDraftTransport draft = draftFor(message);
    const QString slot =
        relay.address() + QStringLiteral("/v1/attachments?") + QString::fromStdString(attachmentQuery(message));

    const RelayRequest upload = draft.uploadRequest();
    EXPECT_EQ(upload.url.toString(QUrl::FullyEncoded), slot + QStringLiteral("&draft=1"));
    EXPECT_EQ(upload.timeout, 120s);
    EXPECT_EQ(upload.method, "GET") << "the staged file sets the method of each part";
    EXPECT_EQ(upload.header("Authorization"), "Bearer " + a.token.toUtf8());

    const RelayRequest withdrawal = draft.deleteRequest();
    EXPECT_EQ(withdrawal.url.toString(QUrl::FullyEncoded), slot) << "no draft item on the withdrawal";
    EXPECT_EQ(withdrawal.method, "DELETE");
    EXPECT_EQ(withdrawal.timeout, 8s);
    EXPECT_TRUE(withdrawal.body.isEmpty());
    EXPECT_EQ(withdrawal.header("Authorization"), "Bearer " + a.token.toUtf8());

    // Read after both calls: the stored request still has no draft item, the method GET and 10
    // seconds, though the copies took 120 s and 8 s. A builder that edited the request in place
    // would fail here.
    EXPECT_EQ(draft.request.url.toString(QUrl::FullyEncoded), slot);
    EXPECT_EQ(draft.request.method, "GET");
    EXPECT_EQ(draft.request.timeout, 10s);

    // A slot without an address gets none.
    EXPECT_TRUE((AttachmentDraftTransport{client.door, RelayRequest{}}.uploadRequest().url.isEmpty()));
}

TEST_F(AttachmentDraftTest, APhotoGoesUpAsADraftWithOneResendAndIsWithdrawn)
{
    const QByteArray photo = randomBytes(200'000);
    const auto staged = PreparedAttachment::create(photo, QStringLiteral("plage.jpg"), MessageFile::Kind::image, false);
    const QUuid message = QUuid::createUuid();
    const AttachmentDraftTransport draft = draftFor(message);

    // One fault is queued, so the first PUT gets 503 and the second goes through: two hits and a
    // single pause of 350 ms.
    relay.failNextUpload(503);
    runNotingWaits(draft.upload(staged), clock, waits, requestsTaken);
    EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{350ms});
    ASSERT_EQ(relay.hits("/v1/attachments"), 2u);
    for (const auto& put : relay.requests()) {
        EXPECT_EQ(put.method, "PUT");
        EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
        // Both PUTs, the refused one and its resend, must carry these items. A multimap is sorted
        // by key, so this finds extra or repeated items but not a change in their order on the
        // wire.
        EXPECT_EQ(put.query, (std::multimap<std::string, std::string>{{"peer", uuidText(b.id).toStdString()},
                                                                      {"id", uuidText(message).toStdString()},
                                                                      {"draft", "1"}}));
    }
    EXPECT_TRUE(relay.seeding().isDraft(message));
    ASSERT_TRUE(relay.seeding().wholeBody(message));
    EXPECT_EQ(openWhole(staged->file(), *relay.seeding().wholeBody(message)), photo);

    // The record and the waits both accumulate, so they are emptied here to make the counts below
    // speak of the withdrawal alone.
    relay.clearRecords();
    waits.clear();
    runNotingWaits(draft.remove(), clock, waits, requestsTaken);
    EXPECT_TRUE(waits.empty());
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_FALSE(requests[0].query.contains("draft"));
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_FALSE(relay.seeding().wholeBody(message)) << "the relay no longer holds the draft";
}

TEST_F(AttachmentDraftTest, EveryPartOfALargeDraftCarriesTheSlotThenDraftThenItsNumber)
{
    // The relay's handler appends to `targets` and the test reads it afterwards, so both sides
    // hold this mutex.
    std::mutex mutex;
    std::vector<std::string> targets;
    // Answers 200 to each part and keeps the raw target, where the order of the query items is
    // still visible.
    relay.on("PUT", "/v1/attachments", [&](const HttpRequest& req, HttpResponse& res) {
        std::lock_guard lock(mutex);
        targets.push_back(req.target);
        res.status = 200;
    });
    // Just over the largest file sent whole: four parts.
    const auto staged = PreparedAttachment::create(randomBytes(26'000'000), QStringLiteral("rapport.pdf"),
                                                   MessageFile::Kind::document, false);
    const QUuid message = QUuid::createUuid();
    runNotingWaits(draftFor(message).upload(staged), clock, waits, requestsTaken);

    std::lock_guard lock(mutex);
    ASSERT_EQ(targets.size(), 4u);
    for (std::size_t part = 0; part < targets.size(); ++part) {
        // Parts count from zero: the third target must end in `&draft=1&part=2&parts=4`.
        EXPECT_EQ(targets[part],
                  "/v1/attachments?" + attachmentQuery(message) + "&draft=1&part=" + std::to_string(part) + "&parts=4");
    }
}

// ----- Withdrawal resend -----------------------------------------------------------------------

TEST_F(AttachmentDraftTest, AWithdrawalIsResentOnceAfterAPassingFailure)
{
    // Which failures are resent, the pause and a cancellation during it belong to the door and are
    // tested with it; here the withdrawal takes the door's resend.
    auto deletes = std::make_shared<std::atomic<int>>(0);
    // fetch_add returns the value before the increment, so the first DELETE sees 0 and gets 503,
    // and later ones get 200. The lambda holds the shared pointer by value, which keeps the
    // counter alive as long as the handler.
    relay.on("DELETE", "/v1/attachments", [deletes](const HttpRequest&, HttpResponse& res) {
        res.status = deletes->fetch_add(1) == 0 ? 503 : 200;
        res.set_content(R"({"ignored":true})", "application/json");
    });
    runNotingWaits(draftFor(QUuid::createUuid()).remove(), clock, waits, requestsTaken);
    EXPECT_EQ(relay.hits("/v1/attachments"), 2u);
    EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{350ms});
}

} // namespace
