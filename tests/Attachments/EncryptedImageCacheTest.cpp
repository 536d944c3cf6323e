#include <gtest/gtest.h>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Attachments/TemporaryPhotoStore.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

const QUuid chat = QUuid::fromString(QStringLiteral("6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F"));
const QUuid otherChat = QUuid::fromString(QStringLiteral("0A1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F"));

RelayConfiguration configuration(const QString& token)
{
    RelayConfiguration c;
    c.address = QStringLiteral("https://relais.example.fr");
    c.deviceID = QStringLiteral("2c1f3b0e-5a47-4d8e-9b61-0f2e3d4c5b6a");
    c.token = token;
    return c;
}

QByteArray pngLike(int size)
{
    QByteArray bytes("\x89PNG\r\n\x1A\n", 8);
    bytes.append(QByteArray(size - 8, 'p'));
    return bytes;
}

// A cache in a temporary folder, on a manual clock whose date starts on 2030-01-01.
struct CacheFixture : ::testing::Test {
    QTemporaryDir folder;
    ManualClock clock;
    const QDateTime origin = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    std::unique_ptr<EncryptedImageCache> cache;
    const RelayConfiguration mine = configuration(QStringLiteral("jeton-a"));
    const QString account = EncryptedImageCache::Account(mine).name;

    CacheFixture()
    {
        QDir(folder.path()).mkpath(QStringLiteral("Images"));
        cache = std::make_unique<EncryptedImageCache>(
            root(), folder.path() + QStringLiteral("/Images/ZelvoChat/Temporaires"),
            EncryptedImageCache::Environment{&clock, [this] { return now(); }});
    }
    QString root() const { return folder.path() + QStringLiteral("/EncryptedImages"); }
    QString shelf() const { return root() + QLatin1Char('/') + account; }
    QString at(const QUuid& conversation, const QUuid& message) const
    {
        return shelf() + QLatin1Char('/') + uuidText(conversation) + QLatin1Char('/') + uuidText(message);
    }
    QDateTime now() const
    {
        return origin.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count());
    }

    // A fetch that counts its calls and answers `body`.
    struct Counted {
        std::shared_ptr<int> calls = std::make_shared<int>(0);
        EncryptedImageCache::Fetch fetch(QByteArray body) const
        {
            return [calls = calls, body]() -> QCoro::Task<AttachmentBytes> {
                ++*calls;
                co_return AttachmentBytes(body);
            };
        }
    };

    AttachmentBytes request(const SealedMessageFile& sealed, const QUuid& message, std::optional<QDateTime> expires,
                            EncryptedImageCache::Fetch fetch, bool keepPhoto = false, const QUuid& where = chat)
    {
        return runTask(cache->cachedFile(sealed.file, where, message, account, expires, std::move(fetch), keepPhoto));
    }

    // A file of `size` bytes on disk (sparse) expiring at `expires`.
    void plant(const QString& path, std::int64_t size, const QDateTime& expires)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(expires, QFileDevice::FileModificationTime));
    }
};

mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

TEST_F(CacheFixture, StoresTheSealedBodyPrivatelyAndServesItFromDiskUntilItsExpiry)
{
    cache->activate(mine);
    const SealedMessageFile photo = sealed(pngLike(4000), QStringLiteral("photo.png"), MessageFile::Kind::image, false);
    const QUuid message = QUuid::createUuid();
    Counted fetched;
    const QDateTime expiry = now().addSecs(3600);

    EXPECT_EQ(request(photo, message, expiry, fetched.fetch(photo.body)).toByteArray(), pngLike(4000));
    EXPECT_EQ(request(photo, message, expiry, fetched.fetch(photo.body)).toByteArray(), pngLike(4000));
    EXPECT_EQ(*fetched.calls, 1);

    QFile stored(at(chat, message));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), photo.body); // still sealed
    EXPECT_EQ(stored.fileTime(QFileDevice::FileModificationTime).toUTC(), expiry);
    EXPECT_EQ(modeOf(at(chat, message)), 0600u);
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(modeOf(QFileInfo(at(chat, message)).path()), 0700u);

    // No expiry: the far date stands in. An expiry already past fails once the cache serves the
    // account, and is only fetched while none is active.
    const QUuid lasting = QUuid::createUuid();
    request(photo, lasting, std::nullopt, fetched.fetch(photo.body));
    EXPECT_EQ(EncryptedImageCache::entry(at(chat, lasting))->expires,
              QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));
    expectMessagingError(MessagingError::Case::invalidFile,
                         [&] { request(photo, QUuid::createUuid(), now().addSecs(-1), fetched.fetch(photo.body)); });
    cache->activate(std::nullopt);
    EXPECT_EQ(request(photo, QUuid::createUuid(), now().addSecs(-1), fetched.fetch(photo.body)).toByteArray(),
              pngLike(4000));
    EXPECT_TRUE(QDir(root()).isEmpty());
}

TEST_F(CacheFixture, AStoredFileIsUsedOnlyWhenItsDateAndSizeMatchTheRequest)
{
    cache->activate(mine);
    const SealedMessageFile doc =
        sealed(QByteArray(1000, 'd'), QStringLiteral("a.txt"), MessageFile::Kind::document, false);
    const QDateTime expiry = now().addSecs(600);
    struct Row {
        const char* what;
        std::int64_t dateOffsetMs;
        qsizetype extraBytes;
        bool used;
    } rows[] = {
        {"half a second off", 500, 0, true},
        {"a second off", 1000, 0, false},
        {"one byte short", 0, -1, false},
        {"already expired on disk", -700'000, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QUuid message = QUuid::createUuid();
        const QByteArray onDisk = doc.body.left(doc.body.size() + row.extraBytes);
        QDir().mkpath(QFileInfo(at(chat, message)).path());
        QFile file(at(chat, message));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(onDisk);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(expiry.addMSecs(row.dateOffsetMs), QFileDevice::FileModificationTime);
        file.close();
        Counted fetched;
        EXPECT_EQ(request(doc, message, expiry, fetched.fetch(doc.body)).toByteArray(), QByteArray(1000, 'd'));
        EXPECT_EQ(*fetched.calls, row.used ? 0 : 1);
        // A replaced file carries the requested expiry.
        if (!row.used) EXPECT_EQ(EncryptedImageCache::entry(at(chat, message))->expires, expiry);
    }
}

TEST_F(CacheFixture, TwentyConcurrentRequestsShareOneFetchAndAnotherExpiryStartsItsOwn)
{
    cache->activate(mine);
    const SealedMessageFile photo = sealed(pngLike(3000), QStringLiteral("p.png"), MessageFile::Kind::image, false);
    const QUuid message = QUuid::createUuid();
    auto calls = std::make_shared<int>(0);
    auto gates = std::make_shared<std::vector<Completion<>>>();
    const EncryptedImageCache::Fetch gated = [calls, gates, body = photo.body]() -> QCoro::Task<AttachmentBytes> {
        ++*calls;
        Completion<> gate;
        gates->push_back(gate);
        co_await gate;
        co_return AttachmentBytes(body);
    };
    const QDateTime expiry = now().addSecs(600);
    std::vector<std::unique_ptr<Started<AttachmentBytes>>> waiting;
    for (int i = 0; i < 20; ++i)
        waiting.push_back(std::make_unique<Started<AttachmentBytes>>(
            cache->cachedFile(photo.file, chat, message, account, expiry, gated, false)));
    // A cancelled waiter leaves alone; the others still get the bytes.
    CancellationSource leaving;
    Started<AttachmentBytes> cancelled(
        cache->cachedFile(photo.file, chat, message, account, expiry, gated, false, leaving.token()));
    Started<AttachmentBytes> later(
        cache->cachedFile(photo.file, chat, message, account, expiry.addSecs(5), gated, false));
    drainEvents();
    EXPECT_EQ(*calls, 2);
    EXPECT_EQ(cache->pendingDownloads(), 1u); // the newer expiry replaced the entry
    leaving.cancel();
    EXPECT_THROW(cancelled.finish(), CancelledError);
    (*gates)[0].resolve();
    for (auto& one : waiting)
        EXPECT_EQ(one->finish().toByteArray(), pngLike(3000));
    // The first download's end left the newer one's entry in place.
    EXPECT_EQ(cache->pendingDownloads(), 1u);
    (*gates)[1].resolve();
    EXPECT_EQ(later.finish().toByteArray(), pngLike(3000));
    EXPECT_EQ(cache->pendingDownloads(), 0u);
    EXPECT_EQ(*calls, 2);
}

TEST_F(CacheFixture, ActivationKeepsOnlyTheActiveAccountsFolderAndALateDownloadStoresNothing)
{
    cache->activate(mine);
    const SealedMessageFile doc = sealed("texte", QStringLiteral("a.txt"), MessageFile::Kind::document, false);
    const QUuid kept = QUuid::createUuid();
    Counted fetched;
    request(doc, kept, std::nullopt, fetched.fetch(doc.body));
    plant(root() + QStringLiteral("/stray"), 10, now().addSecs(60));
    cache->activate(mine);
    EXPECT_TRUE(QFile::exists(at(chat, kept)));
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/stray")));

    // A download in flight when the account changes hands its bytes over but writes nothing.
    Completion<> gate;
    const EncryptedImageCache::Fetch gated = [gate, body = doc.body]() -> QCoro::Task<AttachmentBytes> {
        co_await gate;
        co_return AttachmentBytes(body);
    };
    const QUuid late = QUuid::createUuid();
    Started<AttachmentBytes> inFlight(cache->cachedFile(doc.file, chat, late, account, std::nullopt, gated, false));
    drainEvents();
    const RelayConfiguration other = configuration(QStringLiteral("jeton-b"));
    cache->activate(other);
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    gate.resolve();
    EXPECT_THROW(inFlight.finish(), CancelledError);
    EXPECT_FALSE(QFile::exists(at(chat, late)));

    const QString otherAccount = EncryptedImageCache::Account(other).name;
    runTask(cache->cachedFile(doc.file, chat, late, otherAccount, std::nullopt, fetched.fetch(doc.body), false));
    EXPECT_EQ(QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{otherAccount});
    cache->activate(std::nullopt);
    EXPECT_TRUE(QDir(root()).isEmpty());
}

// Profiles of the application run side by side, each with its own account: each keeps its files
// apart, so that one's activation leaves the other's cache alone.
TEST_F(CacheFixture, EachProfileOfTheApplicationKeepsItsOwnFolders)
{
    const std::optional<QString> usual = EncryptedImageCache::defaultRoot(QString());
    const std::optional<QString> bobs = EncryptedImageCache::defaultRoot(QStringLiteral("bob"));
    ASSERT_TRUE(usual && bobs);
    EXPECT_TRUE(usual->endsWith(QStringLiteral("/fr.parlume.zelvochat/EncryptedImages"))) << usual->toStdString();
    EXPECT_TRUE(bobs->endsWith(QStringLiteral("/fr.parlume.zelvochat/Profiles/bob/EncryptedImages")))
        << bobs->toStdString();
    EXPECT_TRUE(
        TemporaryPhotoStore::defaultRoot().value_or(QString()).endsWith(QStringLiteral("/ZelvoChat/Temporaires")));
    EXPECT_TRUE(TemporaryPhotoStore::defaultRoot(QStringLiteral("bob"))
                    .value_or(QString())
                    .endsWith(QStringLiteral("/ZelvoChat-bob/Temporaires")));

    // Bob's profile has a file cached; the default profile takes another account.
    EncryptedImageCache bobsCache(*bobs, std::nullopt,
                                  EncryptedImageCache::Environment{&clock, [this] { return now(); }});
    bobsCache.activate(mine);
    const QString bobsFile = *bobs + QLatin1Char('/') + account + QStringLiteral("/chat/message");
    plant(bobsFile, 10, now().addSecs(3600));
    EncryptedImageCache usualCache(*usual, std::nullopt,
                                   EncryptedImageCache::Environment{&clock, [this] { return now(); }});
    usualCache.activate(configuration(QStringLiteral("jeton-b")));
    EXPECT_TRUE(QFile::exists(bobsFile));

    // Only a name the application takes for a profile names a folder.
    for (const QString& name : {QString(), QStringLiteral("bob"), QStringLiteral("Bob_2-b")})
        EXPECT_TRUE(EncryptedImageCache::setProfile(name)) << name.toStdString();
    for (const QString& name : {QStringLiteral("../bob"), QStringLiteral("a/b"), QStringLiteral("bob\n"),
                                QStringLiteral("élodie"), QString(33, QLatin1Char('a'))})
        EXPECT_FALSE(EncryptedImageCache::setProfile(name)) << name.toStdString();
    EncryptedImageCache::setProfile(QString());
}

TEST_F(CacheFixture, PruningDropsExpiredFilesEvictsBeyondTheBoundsAndWakesAtTheNextExpiry)
{
    QDir().mkpath(shelf());
    // 513 small files: the one expiring first goes.
    for (int i = 0; i < 513; ++i)
        plant(at(chat, QUuid::createUuid()) + QString::number(i), 1024, now().addSecs(100 + i));
    const QString earliest = at(chat, QUuid::createUuid());
    plant(earliest, 1024, now().addSecs(50));
    plant(at(otherChat, QUuid::createUuid()), 1024, now()); // expiring now: deleted
    cache->activate(mine);
    int count = 0;
    for (QDirIterator it(shelf(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++count;
    EXPECT_EQ(count, 512);
    EXPECT_FALSE(QFile::exists(earliest));
    EXPECT_TRUE(QDir(shelf() + QLatin1Char('/') + uuidText(otherChat)).exists()); // empty folders stay
    // The timer wakes at the earliest kept expiry (now + 101 s) and deletes that file.
    ASSERT_TRUE(clock.nextDeadline());
    EXPECT_EQ(*clock.nextDeadline() - clock.now(), std::chrono::seconds(101));
    clock.advance(101s);
    drainEvents();
    count = 0;
    for (QDirIterator it(shelf(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++count;
    EXPECT_EQ(count, 511);

    // By bytes: 200 MiB (expiring last), 100 MiB and 10 MiB (first): the 100 MiB file goes.
    cache->activate(std::nullopt);
    QDir().mkpath(shelf());
    const QString big = at(chat, QUuid::createUuid()), middle = at(chat, QUuid::createUuid()),
                  small = at(chat, QUuid::createUuid());
    plant(big, 200LL << 20, now().addSecs(300));
    plant(middle, 100LL << 20, now().addSecs(200));
    plant(small, 10LL << 20, now().addSecs(100));
    cache->activate(mine);
    EXPECT_TRUE(QFile::exists(big));
    EXPECT_FALSE(QFile::exists(middle));
    EXPECT_TRUE(QFile::exists(small));

    // An empty shelf leaves no timer.
    cache->activate(std::nullopt);
    cache->activate(mine);
    EXPECT_FALSE(clock.nextDeadline());
}

TEST_F(CacheFixture, MessageChangesRemoveOrRedateTheirFilesForTheActiveAccountOnly)
{
    cache->activate(mine);
    const QUuid message = QUuid::createUuid();
    const QDateTime expiry = now().addSecs(3600);
    plant(at(chat, message), 100, expiry);
    plant(at(otherChat, message), 100, expiry);

    cache->updateMessage(message, chat, configuration(QStringLiteral("autre")), true, std::nullopt);
    EXPECT_TRUE(QFile::exists(at(chat, message)));

    cache->updateMessage(message, chat, mine, false, expiry.addMSecs(400));
    EXPECT_EQ(EncryptedImageCache::entry(at(chat, message))->expires, expiry);
    cache->updateMessage(message, chat, mine, false, expiry.addSecs(10));
    EXPECT_EQ(EncryptedImageCache::entry(at(chat, message))->expires, expiry.addSecs(10));
    cache->updateMessage(message, std::nullopt, mine, false, std::nullopt);
    EXPECT_EQ(EncryptedImageCache::entry(at(otherChat, message))->expires, EncryptedImageCache::distantExpiry());

    cache->updateMessage(message, chat, mine, true, std::nullopt);
    EXPECT_FALSE(QFile::exists(at(chat, message)));
    EXPECT_TRUE(QFile::exists(at(otherChat, message)));
    plant(at(chat, message), 100, expiry);
    cache->updateMessage(message, std::nullopt, mine, true, std::nullopt);
    EXPECT_FALSE(QFile::exists(at(chat, message)));
    EXPECT_FALSE(QFile::exists(at(otherChat, message)));

    // A new expiry already past cancels the download in flight; a conversation removal lets its
    // download finish but keeps it from writing back.
    const SealedMessageFile doc = sealed("texte", QStringLiteral("a.txt"), MessageFile::Kind::document, false);
    Completion<> gates[2];
    const auto gated = [&doc](Completion<> gate) -> EncryptedImageCache::Fetch {
        return [gate, body = doc.body]() -> QCoro::Task<AttachmentBytes> {
            co_await gate;
            co_return AttachmentBytes(body);
        };
    };
    Started<AttachmentBytes> expiring(
        cache->cachedFile(doc.file, chat, message, account, expiry, gated(gates[0]), false));
    const QUuid second = QUuid::createUuid();
    Started<AttachmentBytes> removed(
        cache->cachedFile(doc.file, otherChat, second, account, expiry, gated(gates[1]), false));
    drainEvents();
    cache->updateMessage(message, chat, mine, false, now().addSecs(-5));
    cache->removeChat(otherChat, mine);
    EXPECT_FALSE(QDir(shelf() + QLatin1Char('/') + uuidText(otherChat)).exists());
    gates[0].resolve();
    gates[1].resolve();
    EXPECT_THROW(expiring.finish(), CancelledError);
    EXPECT_EQ(removed.finish().toByteArray(), QByteArray("texte"));
    EXPECT_FALSE(QFile::exists(at(otherChat, second)));
}

TEST_F(CacheFixture, CopiesThePhotoOfAnExpiringMessageOnlyWhenAskedAndNamesItAfterTheMessage)
{
    cache->activate(mine);
    struct Row {
        const char* what;
        MessageFile::Kind kind;
        bool sticker;
        bool keep;
        bool expires;
        bool copied;
        int size = 500;
    } rows[] = {
        {"an ephemeral photo the caller keeps", MessageFile::Kind::image, false, true, true, true},
        {"not asked", MessageFile::Kind::image, false, false, true, false},
        {"a message without expiry", MessageFile::Kind::image, false, true, false, false},
        {"a sticker", MessageFile::Kind::image, true, true, true, false},
        {"a document", MessageFile::Kind::document, false, true, true, false},
        {"the largest photo kept", MessageFile::Kind::image, false, true, true, true, 25'165'823},
        {"a photo of 24 MiB, sent whole", MessageFile::Kind::image, false, true, true, false, 25'165'824},
    };
    const QString photos = folder.path() + QStringLiteral("/Images/ZelvoChat/Temporaires");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const SealedMessageFile photo = sealed(pngLike(row.size), QStringLiteral("x.desktop"), row.kind, row.sticker);
        const QUuid message = QUuid::createUuid();
        Counted fetched;
        request(photo, message, row.expires ? std::optional(now().addSecs(60)) : std::nullopt,
                fetched.fetch(photo.body), row.keep);
        const QString copy = photos + QLatin1Char('/') + uuidText(message) + QStringLiteral(".png");
        EXPECT_EQ(QFile::exists(copy), row.copied);
        if (row.copied) {
            EXPECT_FALSE(QFile::exists(photos + QStringLiteral("/x.desktop")));
            EXPECT_EQ(TemporaryPhotoStore::readRecord(copy)->message, message);
        }
    }
    // With the composition's decoder: bytes that only carry a picture's signature are not copied,
    // and the check runs on the cache's worker, never on the event loop.
    std::vector<QThread*> checkedOn;
    cache->setImageCheck([&checkedOn](const QByteArray& bytes) {
        checkedOn.push_back(QThread::currentThread());
        return !bytes.endsWith("broken");
    });
    for (const bool decodes : {false, true}) {
        SCOPED_TRACE(decodes ? "bytes that decode" : "bytes that do not decode");
        const SealedMessageFile photo = sealed(pngLike(500) + (decodes ? "" : "broken"), QStringLiteral("photo.png"),
                                               MessageFile::Kind::image, false);
        const QUuid message = QUuid::createUuid();
        Counted fetched;
        request(photo, message, now().addSecs(60), fetched.fetch(photo.body), true);
        EXPECT_EQ(QFile::exists(photos + QLatin1Char('/') + uuidText(message) + QStringLiteral(".png")), decodes);
    }
    ASSERT_EQ(checkedOn.size(), 2u);
    for (QThread* thread : checkedOn)
        EXPECT_NE(thread, QThread::currentThread());
    // The photo goes with its message's expiry, on the cache's timer.
    clock.advance(60s);
    drainEvents();
    EXPECT_EQ(QDir(photos).entryList(QDir::Files), QStringList());
}

} // namespace
