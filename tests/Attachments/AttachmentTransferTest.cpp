/*
 * Sends staged attachments to a loopback relay and fetches sealed ones back, checking both the
 * requests the relay recorded and the bytes that come out. The tests share a fixture with one
 * relay, one door on a manual clock and a list of noted waits. Uploads can pause before a resend,
 * so they run through a helper that moves the clock to each deadline; downloads are expected not
 * to pause and run directly. Faults have to be queued before the run they should hit, and records
 * cleared between phases, because request counts cover everything since the last clearing. Several
 * download tests seed the relay with parts sealed here, so they do not depend on the upload path.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/AttachmentDownload.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "relay/AttachmentRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CryptoExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>
#include <random>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Plaintext length of each part but the last; sealing adds 28 bytes to it. A file of 26,000,000
// bytes fills three such parts (25,165,824 bytes) and leaves 834,176 for the fourth.
constexpr std::int64_t MiB8 = 8'388'608;
// Just over the largest file sent whole: four parts, the last of 834,176 bytes.
constexpr std::int64_t fourParts = 26'000'000;
// SetUp registers the device under this token and the door sends it, so the two must stay the same
// value.
const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
// Appears as text in the request's query and as a scope when parts are seeded; a download finds
// its parts only if both name the same peer.
const QUuid peer = QUuid::fromString(QStringLiteral("6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F"));

// With the same seed a shorter result is a prefix of a longer one: 5,000 bytes equal the first
// 5,000 of 100,000. Where unrelated bytes are wanted, another seed has to be passed, as
// chunkedDocument does for its key.
QByteArray randomBytes(std::int64_t size, std::uint32_t seed = 11)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator() >> 24);
    return bytes;
}

using Query = std::multimap<std::string, std::string>;

// Runs a task whose waits are on a manual clock: whenever it sleeps, the clock jumps to the
// sleeper's deadline, and the length of each wait is noted.
template <typename T>
T runWithClock(QCoro::Task<T> task, ManualClock& clock, std::vector<std::chrono::nanoseconds>& waits)
{
    // The driving coroutine leaves its result or its error in this shared state, and the loop
    // below watches `done`.
    auto state = std::make_shared<parlume::testing::detail::RunState<T>>();
    auto driver = parlume::testing::detail::drive(std::move(task), state);
    while (!state->done) {
        // The 30 seconds of real time run from one sleep to the next. Requests do not renew them,
        // so an upload that never sleeps has to finish within one such period.
        if (!processEventsUntil([&] { return state->done || clock.pendingSleepers() > 0; }, 30s))
            throw DeadlineExceeded();
        // Checked before the deadline is read: a finished task may have left no sleeper, and then
        // there is no deadline to dereference.
        if (state->done) break;
        const auto deadline = *clock.nextDeadline();
        waits.push_back(deadline - clock.now());
        clock.advanceTo(deadline);
    }
    // Rethrown in the caller's own stack, which lets helpers such as relayStatusOf catch a failure
    // of the task like that of an ordinary call.
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

// Passes only for a MessagingError of the case invalidFile. Returning normally or another case
// counts as a failure, and an exception of another type goes through to the test itself.
template <typename F>
void expectInvalidFile(F&& statement)
{
    try {
        statement();
        ADD_FAILURE() << "no error, expected invalidFile";
    } catch (const MessagingError& error) {
        EXPECT_EQ(error.errorCase(), MessagingError::Case::invalidFile) << MessagingError::caseName(error.errorCase());
    }
}

// Gives the relay's status code if the statement failed with one, and nullopt if it succeeded.
// Another MessagingError also gives nullopt but records a failure first, so it cannot pass for
// success in a comparison with nullopt.
std::optional<std::int64_t> relayStatusOf(const std::function<void()>& statement)
{
    try {
        statement();
    } catch (const MessagingError& error) {
        if (error.errorCase() == MessagingError::Case::relayStatus) return error.statusCode();
        ADD_FAILURE() << "MessagingError " << MessagingError::caseName(error.errorCase());
    }
    return std::nullopt;
}

// Each test gets a new relay, clock and list of waits. SetUp makes the relay know the token before
// a test sends anything.
class AttachmentTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device that uploads and downloads, under the token of the requests below.
        RelayConfiguration configuration = alice().configuration(relay.address());
        configuration.token = token;
        relay.addDevice(configuration);
    }

    // A device with `token` on the loopback relay.
    RelayConfiguration doorConfiguration() const
    {
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = QStringLiteral("a1b2c3d4-e5f6-4789-9abc-def012345678");
        configuration.token = token;
        return configuration;
    }

    // The attachment request of a message as the direct client builds it: "peer" then "id", the
    // bearer token, two minutes.
    RelayRequest attachmentRequest(const QUuid& message, bool draft = false) const
    {
        QUrl url = relay.url(QStringLiteral("v1/attachments"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("peer"), uuidText(peer));
        query.addQueryItem(QStringLiteral("id"), uuidText(message));
        // Added after peer and id, so the part items that an upload appends come behind it.
        if (draft) query.addQueryItem(QStringLiteral("draft"), QStringLiteral("1"));
        url.setQuery(query);
        RelayRequest request = door.request(url);
        request.timeout = 120s;
        return request;
    }

    // Builds the exact set of items a request should have. Comparing multimaps ignores the order
    // on the wire but notices a missing, extra or repeated item; the order is checked separately
    // on the part addresses.
    Query queryOf(const QUuid& message, std::initializer_list<std::pair<std::string, std::string>> more) const
    {
        Query query{{"peer", uuidText(peer).toStdString()}, {"id", uuidText(message).toStdString()}};
        for (const auto& item : more)
            query.insert(item);
        return query;
    }

    // Copies the matching records in the order they are listed, so the result stays usable after
    // the relay's records are cleared.
    std::vector<TestRelay::RecordedRequest> requestsTo(const std::string& method) const
    {
        std::vector<TestRelay::RecordedRequest> found;
        for (auto& r : relay.requests()) {
            if (r.method == method) found.push_back(r);
        }
        return found;
    }

    TestRelay relay;
    const QUuid self = alice().id;
    ManualClock clock;
    // Its initialiser reads the relay's address and takes the clock, so both have to be declared
    // above it.
    RelayDoor door{doorConfiguration(), clock};
    // Grows with each run in a test and is not emptied by the helper; a test that checks several
    // runs has to clear it or count on the earlier ones having had no wait.
    std::vector<std::chrono::nanoseconds> waits;
};

// A description without any sealed body, for tests that seal the parts themselves. The key is 32
// bytes from seed 5, so it does not repeat the start of a plaintext made with the default seed.
MessageFile chunkedDocument(std::int64_t size)
{
    MessageFile file;
    file.name = QStringLiteral("thèse.pdf");
    file.size = size;
    file.kind = MessageFile::Kind::document;
    file.chunked = true;
    file.key = randomBytes(32, 5);
    return file;
}

// Cuts the plaintext as the description says and seals each piece with its own number. For
// 20,000,000 bytes the offsets are 0, 8,388,608 and 16,777,216, the last piece having 3,222,784
// bytes. The plaintext must be as long as `file.size`, or the slice would reach past its end.
QList<QByteArray> sealedParts(const MessageFile& file, const QByteArray& plaintext)
{
    QList<QByteArray> parts;
    for (std::int64_t n = 0; n < partCount(file); ++n) {
        const PartRange range = partRange(file, n);
        parts << sealPart(file, QByteArrayView(plaintext).sliced(range.offset, range.length), n);
    }
    return parts;
}

} // namespace

// ----- Uploads -------------------------------------------------------------------------------

TEST_F(AttachmentTransferTest, AFileStagedOnDiskGoesUpPartByPartAndAFailedPartIsResentOnce)
{
    const QByteArray plaintext = randomBytes(fourParts);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("film.mov"));
    {
        // The block ends the life of this QFile, which flushes and closes it, so staging below
        // reads the complete file.
        QFile original(path);
        ASSERT_TRUE(original.open(QIODevice::WriteOnly));
        original.write(plaintext);
    }
    const auto staged = PreparedAttachment::fromFile(path, QStringLiteral("film.mov"), MessageFile::Kind::video, false);
    // Changing the original after staging cannot change what is sent.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(staged->isChunked());
    EXPECT_TRUE(staged->data().isFileBacked());

    const QUuid message = QUuid::createUuid();
    // Only the first attempt at part 1 is refused. That makes five PUTs for four parts, with
    // number 1 twice in a row and one pause between the two.
    relay.failNextPart(1, 503);
    runWithClock(staged->upload(door, attachmentRequest(message)), clock, waits);

    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{350ms}));
    const auto puts = requestsTo("PUT");
    ASSERT_EQ(puts.size(), 5u);
    const std::vector<std::string> partOrder = {"0", "1", "1", "2", "3"};
    for (std::size_t i = 0; i < puts.size(); ++i) {
        SCOPED_TRACE(i);
        // Only the request's own items and this part's: nothing piles up from one part to the next.
        EXPECT_EQ(puts[i].query, queryOf(message, {{"part", partOrder[i]}, {"parts", "4"}}));
        EXPECT_EQ(puts[i].header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(puts[i].header("Authorization"), "Bearer " + token.toStdString());
    }
    EXPECT_EQ(puts[1].body, puts[2].body) << "the resent part is the very same sealed part";
    // Parts are numbered 0 to 3, so 4 means that none is left, and no sealed part is kept for a
    // later attempt.
    EXPECT_EQ(staged->nextPart(), 4);
    EXPECT_FALSE(staged->stagedPart());
    EXPECT_FALSE(staged->uploading());

    const auto stored = relay.seeding().chunkedBody(message);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(decrypt(staged->file(), *stored) == AttachmentBytes(plaintext));

    // A completed upload makes no further request.
    relay.clearRecords();
    runWithClock(staged->upload(door, attachmentRequest(message)), clock, waits);
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(AttachmentTransferTest, PartAddressesKeepTheRequestsOwnItemsFirst)
{
    const QUrl base(QStringLiteral("https://relais.example.org/v1/attachments?peer=A&id=B&draft=1"));
    // An upload names the part and the total, while a download names just the part. Both append to
    // the items already there and neither reorders them.
    EXPECT_EQ(PreparedAttachment::partURL(base, 2, 3).query(), QStringLiteral("peer=A&id=B&draft=1&part=2&parts=3"));
    EXPECT_EQ(downloadPartURL(base, 2).query(), QStringLiteral("peer=A&id=B&draft=1&part=2"));
    // An empty address stays empty instead of turning into a bare query string.
    EXPECT_TRUE(PreparedAttachment::partURL(QUrl(), 0, 1).isEmpty());
    EXPECT_TRUE(downloadPartURL(QUrl(), 0).isEmpty());
}

TEST_F(AttachmentTransferTest, AnUploadThatFailsResumesWithTheSamePartBytes)
{
    const QByteArray plaintext = randomBytes(fourParts);
    const auto staged =
        PreparedAttachment::create(plaintext, QStringLiteral("thèse.pdf"), MessageFile::Kind::document, false);
    const QUuid message = QUuid::createUuid();

    // Parts 0 and 1 are accepted before this fault strikes, so the upload stops with nextPart() at
    // 2 and the sealed bytes of that part still held.
    relay.failNextPart(2, 500);
    EXPECT_EQ(
        relayStatusOf([&] { runWithClock(staged->upload(door, attachmentRequest(message, true)), clock, waits); }),
        std::optional<std::int64_t>(500));
    EXPECT_TRUE(waits.empty()) << "500 is not worth a resend";
    EXPECT_EQ(staged->nextPart(), 2);
    ASSERT_TRUE(staged->stagedPart());
    // A copy to compare with the two later runs; the staged part itself is gone once the upload
    // completes.
    const QByteArray failedPart = *staged->stagedPart();
    // Part 2 is a full one, the short part being number 3: 8,388,608 + 28 = 8,388,636 bytes.
    EXPECT_EQ(failedPart.size(), MiB8 + 28);
    EXPECT_EQ(requestsTo("PUT").back().body, failedPart.toStdString());

    // Twice unavailable: one resend, then the error, with the state kept again.
    relay.clearRecords();
    // Two faults for the same part: the first refuses the attempt, the second its single resend,
    // and then the 503 reaches the caller.
    relay.failNextPart(2, 503);
    relay.failNextPart(2, 503);
    EXPECT_EQ(
        relayStatusOf([&] { runWithClock(staged->upload(door, attachmentRequest(message, true)), clock, waits); }),
        std::optional<std::int64_t>(503));
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{350ms}));
    ASSERT_EQ(requestsTo("PUT").size(), 2u);
    EXPECT_EQ(staged->stagedPart(), failedPart);

    relay.clearRecords();
    // The third run starts at part 2, so it makes two PUTs, for parts 2 and 3.
    runWithClock(staged->upload(door, attachmentRequest(message, true)), clock, waits);
    const auto puts = requestsTo("PUT");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].query, queryOf(message, {{"draft", "1"}, {"part", "2"}, {"parts", "4"}}));
    EXPECT_EQ(puts[0].body, failedPart.toStdString()) << "the resumed part is sent byte for byte as before";
    EXPECT_EQ(puts[1].query, queryOf(message, {{"draft", "1"}, {"part", "3"}, {"parts", "4"}}));
    EXPECT_TRUE(relay.seeding().isDraft(message));
    // Parts 0 and 1 come from the first run, 2 and 3 from the last; that they decrypt together
    // shows that all the runs used one key and one numbering.
    EXPECT_TRUE(decrypt(staged->file(), *relay.seeding().chunkedBody(message)) == AttachmentBytes(plaintext));
}

TEST_F(AttachmentTransferTest, AWholeFileIsOnePutWithOneResendForPassingFailures)
{
    struct Case {
        const char* what;
        std::vector<int> faults;
        // Status the upload is expected to fail with; nullopt means that it succeeds.
        std::optional<std::int64_t> status;
        // PUTs in all, the resend included.
        std::size_t requests;
        std::size_t waitCount;
    };
    const std::vector<Case> cases = {
        // Which failures are resent is the door's to decide (tested with it); a whole file is sent
        // again byte for byte, and a refusal leaves the attachment free for another upload.
        {"accepted", {}, std::nullopt, 1, 0},
        {"unavailable, then accepted", {503}, std::nullopt, 2, 1},
        {"unavailable twice", {503, 503}, 503, 2, 1},
        {"too large", {413}, 413, 1, 0},
    };
    const QByteArray plaintext = randomBytes(100'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The relay and the waits are shared by all the cases, so what the previous one recorded
        // is dropped here, and each case stages its own attachment under a new message.
        relay.clearRecords();
        waits.clear();
        const auto staged =
            PreparedAttachment::create(plaintext, QStringLiteral("photo.heic"), MessageFile::Kind::image, false);
        const QUuid message = QUuid::createUuid();
        // Each fault answers one PUT in turn. With {503, 503} the attempt and its resend both
        // fail: two requests, one wait, and 503 as the result.
        for (int fault : c.faults)
            relay.failNextUpload(fault);
        EXPECT_EQ(relayStatusOf([&] { runWithClock(staged->upload(door, attachmentRequest(message)), clock, waits); }),
                  c.status);
        // The parentheses matter: they make `waitCount` copies of 350 ms, none for 0, where braces
        // would list the two values as elements.
        EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>(c.waitCount, 350ms));
        const auto puts = requestsTo("PUT");
        ASSERT_EQ(puts.size(), c.requests);
        for (const auto& put : puts) {
            // A whole file is sent without part or parts items.
            EXPECT_EQ(put.query, queryOf(message, {}));
            EXPECT_EQ(put.body, staged->data().toByteArray().toStdString());
        }
        if (!c.status) {
            EXPECT_EQ(openWhole(staged->file(), *relay.seeding().wholeBody(message)), plaintext);
        }
        // Holds after success and failure alike: an upload that ended with an error must not leave
        // the attachment marked as busy.
        EXPECT_FALSE(staged->uploading());
    }
}

TEST_F(AttachmentTransferTest, CancellingDuringThePauseEndsTheUploadAndKeepsItsState)
{
    const auto staged = PreparedAttachment::create(randomBytes(fourParts), QStringLiteral("thèse.pdf"),
                                                   MessageFile::Kind::document, false);
    const QUuid message = QUuid::createUuid();
    relay.failNextPart(0, 503);
    CancellationSource cancellation;
    auto state = std::make_shared<parlume::testing::detail::RunState<void>>();
    // Driven by hand, because runWithClock would move the clock past the pause in which the
    // cancellation has to fall.
    auto driver =
        parlume::testing::detail::drive(staged->upload(door, attachmentRequest(message), cancellation.token()), state);
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() > 0; }));
    // The clock stays where it is, so the pause can end through the cancellation alone and not
    // through its deadline.
    cancellation.cancel();
    ASSERT_TRUE(processEventsUntil([&] { return state->done; }));
    EXPECT_THROW(std::rethrow_exception(state->error), CancelledError);
    // Gives a resend that was wrongly left pending the chance to happen before the requests are
    // counted.
    drainEvents();
    EXPECT_EQ(requestsTo("PUT").size(), 1u) << "nothing is resent after a cancellation";
    // Part 0 was never accepted, so the position has not moved, and its sealed bytes stay ready
    // for another upload.
    EXPECT_EQ(staged->nextPart(), 0);
    EXPECT_TRUE(staged->stagedPart());
    EXPECT_FALSE(staged->uploading());

    // A token cancelled before the call sends nothing at all.
    relay.clearRecords();
    // The same source as above: once cancelled, its token stays cancelled.
    EXPECT_THROW(runWithClock(staged->upload(door, attachmentRequest(message), cancellation.token()), clock, waits),
                 CancelledError);
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(AttachmentTransferTest, ASecondUploadWhileOneRunsIsRefusedAndTheFirstGoesOn)
{
    const QByteArray plaintext = randomBytes(fourParts);
    auto staged =
        PreparedAttachment::create(plaintext, QStringLiteral("thèse.pdf"), MessageFile::Kind::document, false);
    const QUuid message = QUuid::createUuid();
    // The upload marks the object as busy during the call itself, before any event is processed,
    // so the second call below already finds it running.
    auto first = staged->upload(door, attachmentRequest(message));
    EXPECT_TRUE(staged->uploading());
    expectInvalidFile([&] { runTask(staged->upload(door, attachmentRequest(message))); });
    // The refused call must not clear the mark, which belongs to the first upload.
    EXPECT_TRUE(staged->uploading());

    // The running upload holds its object: letting it go meanwhile changes nothing.
    const auto file = staged->file();
    staged.reset();
    runWithClock(std::move(first), clock, waits);
    EXPECT_TRUE(decrypt(file, *relay.seeding().chunkedBody(message)) == AttachmentBytes(plaintext));
}

TEST_F(AttachmentTransferTest, AnotherAlbumMakesAFreshAttachmentOverTheSameSealedBody)
{
    const auto album = PhotoAlbum::make(QUuid::createUuid(), 0, 2);
    const auto photo = PreparedAttachment::create(randomBytes(5000), QStringLiteral("photo.jpg"),
                                                  MessageFile::Kind::image, false, std::nullopt, album);
    // The comparison is of pointers: passing no album, or the one it already has, gives back the
    // same object and not an equal one.
    EXPECT_EQ(photo->withAlbum(std::nullopt), photo);
    EXPECT_EQ(photo->withAlbum(album), photo);

    const auto other = PhotoAlbum::make(QUuid::createUuid(), 1, 2);
    const auto moved = photo->withAlbum(other);
    EXPECT_NE(moved, photo);
    EXPECT_EQ(moved->file().album, other);
    EXPECT_EQ(photo->file().album, album);
    // The album is not part of what was sealed, so both objects have the same sealed bytes and
    // either description opens them. The first object keeps its own album.
    EXPECT_TRUE(moved->data() == photo->data());
    EXPECT_EQ(openWhole(moved->file(), moved->data().view()), openWhole(photo->file(), photo->data().view()));

    // The album given at creation is dropped without an error for a chunked file, while asking for
    // one afterwards is refused with invalidFile.
    const auto video = PreparedAttachment::create(randomBytes(fourParts), QStringLiteral("film.mov"),
                                                  MessageFile::Kind::video, false, std::nullopt, album);
    EXPECT_FALSE(video->file().album) << "a chunked file never belongs to an album";
    expectInvalidFile([&] { video->withAlbum(other); });
}

// ----- Downloads ------------------------------------------------------------------------------

TEST_F(AttachmentTransferTest, PartsComeDownOneByOneSealedOrOpened)
{
    const QByteArray plaintext = randomBytes(20'000'000);
    const MessageFile file = chunkedDocument(plaintext.size());
    const QUuid message = QUuid::createUuid();
    const auto parts = sealedParts(file, plaintext);
    // Seeded directly into the relay under the sending device and the peer's scope, so no upload
    // takes part. The file has three parts.
    for (int n = 0; n < parts.size(); ++n)
        relay.seeding().storePart(self, RelayScope::peer(peer), message, n, parts[n]);

    // With `true` the parts are joined as they came, still sealed: 20,000,000 + 3 × 28 =
    // 20,000,084 bytes. With `false` below, the result is the plaintext.
    const AttachmentBytes sealedBody = runTask(downloadParts(door, file, attachmentRequest(message), true));
    EXPECT_TRUE(sealedBody.isFileBacked());
    EXPECT_EQ(sealedBody.toByteArray(), parts[0] + parts[1] + parts[2]);
    EXPECT_TRUE(decrypt(file, sealedBody) == AttachmentBytes(plaintext));

    relay.clearRecords();
    const AttachmentBytes opened = runTask(downloadParts(door, file, attachmentRequest(message), false));
    EXPECT_TRUE(opened.isFileBacked());
    EXPECT_TRUE(opened == AttachmentBytes(plaintext));
    const auto gets = requestsTo("GET");
    ASSERT_EQ(gets.size(), 3u);
    // One GET for each part, in ascending order, with its number but no total.
    for (std::size_t n = 0; n < gets.size(); ++n)
        EXPECT_EQ(gets[n].query, queryOf(message, {{"part", std::to_string(n)}}));
}

TEST_F(AttachmentTransferTest, ADamagedOrMissingPartFailsTheDownloadWithItsOwnError)
{
    const QByteArray plaintext = randomBytes(20'000'000);
    const MessageFile file = chunkedDocument(plaintext.size());
    const auto parts = sealedParts(file, plaintext);
    QByteArray changed = parts[1];
    // Flips one bit and keeps the length, so the part passes any check of its size and fails on
    // authentication.
    changed[100] = static_cast<char>(changed[100] ^ 1);

    enum class Expect {
        authentication,
        invalidFile,
        status404,
        status503
    };
    struct Case {
        const char* what;
        std::function<void(const QUuid&)> damage;
        Expect expected;
        // GETs made before the download gave up. Each part is checked on arrival, so damage in
        // part 1 costs two requests, and the third part is not asked for.
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"a changed byte", [&](const QUuid& id) { relay.seeding().setPart(id, 1, changed); }, Expect::authentication,
         2},
        {"parts out of order",
         [&](const QUuid& id) {
             // Both swapped parts are full ones of equal length, so their sizes give nothing away.
             // Part 0 fails at once because each part was sealed with its own number.
             relay.seeding().setPart(id, 0, parts[1]);
             relay.seeding().setPart(id, 1, parts[0]);
         },
         Expect::authentication, 1},
        {"a truncated part", [&](const QUuid& id) { relay.seeding().setPart(id, 2, parts[2].chopped(1)); },
         Expect::invalidFile, 3},
        {"a longer part", [&](const QUuid& id) { relay.seeding().setPart(id, 0, parts[0] + "x"); }, Expect::invalidFile,
         1},
        {"a missing part", [&](const QUuid& id) { relay.seeding().removePart(id, 1); }, Expect::status404, 2},
        {"a passing failure, never retried here", [&](const QUuid&) { relay.failNextDownloadPart(2, 503); },
         Expect::status503, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        relay.clearRecords();
        const QUuid message = QUuid::createUuid();
        for (int n = 0; n < parts.size(); ++n)
            relay.seeding().storePart(self, RelayScope::peer(peer), message, n, parts[n]);
        // Has to come after the intact parts are stored, since it replaces or removes some of
        // them.
        c.damage(message);
        const auto download = [&] { runTask(downloadParts(door, file, attachmentRequest(message), false)); };
        switch (c.expected) {
        case Expect::authentication:
            expectCryptoError(CryptoError::Kind::authenticationFailure, download);
            break;
        case Expect::invalidFile:
            expectInvalidFile(download);
            break;
        case Expect::status404:
            EXPECT_EQ(relayStatusOf(download), std::optional<std::int64_t>(404));
            break;
        case Expect::status503:
            EXPECT_EQ(relayStatusOf(download), std::optional<std::int64_t>(503));
            break;
        }
        EXPECT_EQ(requestsTo("GET").size(), c.requests);
    }

    // Descriptions that cannot be fetched in parts cost no request.
    relay.clearRecords();
    // Without the chunked mark, or below without a key, the description is refused before a part
    // is requested.
    MessageFile whole = file;
    whole.chunked.reset();
    MessageFile keyless = file;
    keyless.key.clear();
    expectInvalidFile([&] { runTask(downloadParts(door, whole, attachmentRequest(QUuid::createUuid()), false)); });
    expectInvalidFile([&] { runTask(downloadParts(door, keyless, attachmentRequest(QUuid::createUuid()), true)); });
    CancellationSource cancelled;
    cancelled.cancel();
    // The description is valid here; the token, cancelled beforehand, is what stops the call.
    EXPECT_THROW(runTask(downloadParts(door, file, attachmentRequest(QUuid::createUuid()), false, cancelled.token())),
                 CancelledError);
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(AttachmentTransferTest, AnAnswerLongerThanItsFileIsNotReadThrough)
{
    MessageFile whole;
    whole.name = QStringLiteral("notes.pdf");
    whole.size = 8'000'000;
    whole.kind = MessageFile::Kind::document;
    whole.key = QByteArray(32, 'k');
    const MessageFile chunked = chunkedDocument(fourParts);
    struct Row {
        const char* what;
        MessageFile file;
        std::int64_t expected; // the first answer's length as the description gives it
        // Bytes the route is set to send: the expected length for the last row and 16 times as
        // much for the others.
        std::int64_t answered;
    };
    const std::vector<Row> rows = {
        {"a part answered with 16 times its length", chunked, MiB8 + 28, 16 * (MiB8 + 28)},
        {"a whole file answered with 16 times its size", whole, whole.size + 28, 16 * (whole.size + 28)},
        {"a whole file of its exact sealed size", whole, whole.size + 28, whole.size + 28},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        // The route counts here what it has handed over while the test reads the total later,
        // hence an atomic shared by both.
        const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
        const std::string path = "/v1/long" + std::to_string(i); // the first route of a path wins
        // An answer of the length the description gives announces it, as the relay's own do; a
        // longer one comes in chunks, so that only its count of what came can stop it.
        relay.on("GET", path, TestRelay::filler(row.answered, row.answered == row.expected, sent));
        RelayRequest request = attachmentRequest(QUuid::createUuid());
        // Replaces the path alone; the query with peer and id stays as it was.
        request.url.setPath(QString::fromStdString(path));
        if (row.answered == row.expected) {
            // The filler was not sealed with the file's key, so this row can pass only because
            // downloadSealed hands the body back unopened.
            EXPECT_EQ(runTask(downloadSealed(door, row.file, request)).size(), row.expected);
            continue;
        }
        expectInvalidFile([&] { runTask(downloadSealed(door, row.file, request)); });
        // The relay could hand over little more than the expected length before the device
        // stopped reading (the rest of the margin is what the sockets buffer).
        EXPECT_LT(sent->load(), 4 * row.expected);
    }
}

TEST_F(AttachmentTransferTest, TheCacheOpensWhatItsFetchStepReturnsAndPassesFailuresOn)
{
    const QByteArray plaintext = randomBytes(20'000'000);
    const MessageFile file = chunkedDocument(plaintext.size());
    const QUuid message = QUuid::createUuid();
    const auto parts = sealedParts(file, plaintext);
    for (int n = 0; n < parts.size(); ++n)
        relay.seeding().storePart(self, RelayScope::peer(peer), message, n, parts[n]);
    const QString account = QStringLiteral("compte");

    int fetches = 0;
    // A coroutine lambda uses its captures through the lambda object, so that object must outlive
    // the task. Being a named local it does, as runTask finishes first.
    const auto fetchSealed = [&]() -> QCoro::Task<AttachmentBytes> {
        ++fetches;
        AttachmentBytes sealedBytes = co_await downloadParts(door, file, attachmentRequest(message), true);
        co_return sealedBytes;
    };
    const AttachmentBytes opened = runTask(
        EncryptedImageCache::shared().cachedFile(file, peer, message, account, std::nullopt, fetchSealed, false));
    EXPECT_TRUE(opened == AttachmentBytes(plaintext));
    EXPECT_EQ(fetches, 1);

    const SealedMessageFile small = sealed("bonjour", QStringLiteral("mot.txt"), MessageFile::Kind::document, false);
    const auto fetchWhole = [&]() -> QCoro::Task<AttachmentBytes> { co_return AttachmentBytes(small.body); };
    EXPECT_EQ(runTask(EncryptedImageCache::shared().cachedFile(small.file, peer, message, account, std::nullopt,
                                                               fetchWhole, true))
                  .toByteArray(),
              QByteArray("bonjour"));

    // Asks for a message that nothing was stored under, so the relay answers 404. The same small
    // file was opened just above, yet the failure is expected to come through rather than an
    // earlier result.
    const auto fetchMissing = [&]() -> QCoro::Task<AttachmentBytes> {
        QByteArray body = co_await sendRelayRequest(attachmentRequest(QUuid::createUuid()));
        co_return body;
    };
    EXPECT_EQ(relayStatusOf([&] {
                  runTask(EncryptedImageCache::shared().cachedFile(small.file, peer, message, account, std::nullopt,
                                                                   fetchMissing, true));
              }),
              std::optional<std::int64_t>(404));
    // One byte short: `bonjour` has 7 bytes and 35 once sealed, so 34 do not fit the description
    // and the cache must refuse them as invalidFile.
    const auto fetchOther = [&]() -> QCoro::Task<AttachmentBytes> { co_return AttachmentBytes(small.body.chopped(1)); };
    expectInvalidFile([&] {
        runTask(EncryptedImageCache::shared().cachedFile(small.file, peer, message, account, std::nullopt, fetchOther,
                                                         true));
    });
}
