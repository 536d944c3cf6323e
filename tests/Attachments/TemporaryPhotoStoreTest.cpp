/*
 * Runs TemporaryPhotoStore against real files in a temporary folder: saving, tracking through an
 * extended attribute, expiry, and removal by conversation. Each test gets a fresh store whose root
 * lies two levels below an "Images" folder. A test calls the store, then looks at the disk or
 * reads the record back with readRecord. Time comes in as an argument, so expiries are reached
 * without waiting. The temporary folder must be on a file system that accepts extended attributes,
 * since the tests read and write them directly.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Attachments/TemporaryPhotoStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/xattr.h>
#include <unistd.h>

#include <system_error>

using namespace parlume;

namespace {

const QString account = QStringLiteral("compte");
const QDateTime now = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);

// FF D8 FF E0 is how a JPEG file starts; the rest is filler, so the bytes pass for a picture
// without holding one. The size includes those four bytes: jpegLike(100) is 4 + 96.
QByteArray jpegLike(int size)
{
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    bytes.append(QByteArray(size - 4, 'j'));
    return bytes;
}

// The declared size stays 100 whatever bytes are saved with it; only the first test, which saves
// jpegLike(100), compares a recorded size.
MessageFile photoFile(const QString& name)
{
    MessageFile file;
    file.name = name;
    file.kind = MessageFile::Kind::image;
    file.size = 100;
    return file;
}

struct PhotoFixture : ::testing::Test {
    // Must stay declared before the store: members are built in order, and the store's initializer
    // calls root(), which reads this path. Destruction runs the other way, so the store goes
    // before its folder.
    QTemporaryDir folder;
    QString pictures() const { return folder.path() + QStringLiteral("/Images"); }
    QString root() const { return pictures() + QStringLiteral("/ZelvoChat/Temporaires"); }
    TemporaryPhotoStore store{root()};
    // Only "Images" is made here. The two folders below it are left out, which lets the link test
    // put a symbolic link in place of "ZelvoChat".
    PhotoFixture() { QDir().mkpath(pictures()); }
    // The path the store is expected to choose: the message's UUID without braces, in upper case.
    // QUuid writes lower case, so without toUpper the lookup would miss on a case-sensitive file
    // system.
    QString saved(const QUuid& message, const char* extension = "jpg") const
    {
        return root() + QLatin1Char('/') + message.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') +
               QLatin1String(extension);
    }
};

TEST_F(PhotoFixture, KeepsOnlyPicturesUnderTheMessagesOwnNameAndNeverTouchesAUsersCopy)
{
    const QUuid chat = QUuid::createUuid();
    const QUuid message = QUuid::createUuid();
    // The offered name ends in ".desktop" while the bytes are a JPEG: neither its stem nor its
    // extension may reach the disk.
    store.save(jpegLike(100), photoFile(QStringLiteral("x.desktop")), message, chat, account, now.addSecs(60), now);
    EXPECT_TRUE(QFile::exists(saved(message)));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/x.desktop")));
    EXPECT_EQ(QFile(saved(message)).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const auto record = TemporaryPhotoStore::readRecord(saved(message));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->message, message);
    EXPECT_EQ(record->size, 100);
    EXPECT_EQ(record->expiry, now.addSecs(60));

    // Not a picture, an expiry past, or nothing at all: nothing is written.
    for (const QByteArray& data : {QByteArray("[Desktop Entry]\nExec=sh"), QByteArray()}) {
        const QUuid other = QUuid::createUuid();
        store.save(data, photoFile(QStringLiteral("a.jpg")), other, chat, account, now.addSecs(60), now);
        // The one file is the photo saved above. QDir::Files alone leaves hidden files out of the
        // count.
        EXPECT_EQ(QDir(root()).entryList(QDir::Files).size(), 1);
    }
    // The bytes are a good picture this time, so the expiry decides: one equal to now already
    // counts as past.
    store.save(jpegLike(50), photoFile(QStringLiteral("a.jpg")), QUuid::createUuid(), chat, account, now, now);
    EXPECT_EQ(QDir(root()).entryList(QDir::Files).size(), 1);

    // The user's copy keeps the attribute but is another file: never tracked, never deleted, even
    // by a reload without account; the user's rename is found again and goes at its expiry.
    const QString copy = root() + QStringLiteral("/copie.jpg");
    ASSERT_TRUE(QFile::copy(saved(message), copy));
    QByteArray attribute(2048, 0);
    // The attribute is carried over by hand, so the test does not depend on what QFile::copy does
    // with it. The returned length, -1 on failure, is also the exact size to write back.
    const auto length = ::getxattr(QFile::encodeName(saved(message)).constData(), TemporaryPhotoStore::attributeName,
                                   attribute.data(), attribute.size());
    ASSERT_GT(length, 0);
    ::setxattr(QFile::encodeName(copy).constData(), TemporaryPhotoStore::attributeName, attribute.constData(), length,
               0);
    const QString renamed = root() + QStringLiteral("/vacances.jpg");
    // A rename keeps the file and its attribute, whereas the copy is a new file. Both now hold the
    // same record, yet the reload must count one photo.
    ASSERT_TRUE(QFile::rename(saved(message), renamed));
    store.reload(account);
    EXPECT_EQ(store.photos().size(), 1u);
    // Removal includes the exact moment of expiry, and the empty result says that no later expiry
    // is left to wait for.
    EXPECT_EQ(store.removeExpired(now.addSecs(60)), std::nullopt);
    EXPECT_FALSE(QFile::exists(renamed));
    EXPECT_TRUE(QFile::exists(copy));
    store.reload(std::nullopt);
    EXPECT_TRUE(QFile::exists(copy));
}

TEST_F(PhotoFixture, ExpiryChangesAndConversationRemovalFollowTheRecords)
{
    const QUuid chat = QUuid::createUuid(), otherChat = QUuid::createUuid();
    const QUuid message = QUuid::createUuid(), second = QUuid::createUuid();
    store.save(jpegLike(80), photoFile(QStringLiteral("a.jpg")), message, chat, account, now.addSecs(60), now);
    store.save(jpegLike(80), photoFile(QStringLiteral("b.jpg")), second, otherChat, account, now.addSecs(90), now);
    // The result is the earliest expiry still ahead: +60 out of +60 and +90. Once the first photo
    // moves to +600, the same call gives +90.
    EXPECT_EQ(store.removeExpired(now), now.addSecs(60));

    // Without a conversation, the message and account are enough to apply the change; a
    // conversation that is given has to match, as the next calls show.
    store.updateExpiry(message, std::nullopt, account, now.addSecs(600), now);
    EXPECT_EQ(TemporaryPhotoStore::readRecord(saved(message))->expiry, now.addSecs(600));
    EXPECT_EQ(store.removeExpired(now), now.addSecs(90));
    store.updateExpiry(message, otherChat, account, std::nullopt, now); // another conversation
    EXPECT_TRUE(QFile::exists(saved(message)));
    store.updateExpiry(message, chat, QStringLiteral("autre"), std::nullopt, now); // another account
    EXPECT_TRUE(QFile::exists(saved(message)));
    store.updateExpiry(message, chat, account, std::nullopt, now); // the message is gone
    EXPECT_FALSE(QFile::exists(saved(message)));

    store.removeChat(otherChat, account);
    EXPECT_FALSE(QFile::exists(saved(second)));
    EXPECT_EQ(store.removeExpired(now), std::nullopt);
}

TEST_F(PhotoFixture, ALinkInPlaceOfAFolderOrABrokenRecordKeepsTheStoreAway)
{
    // "ZelvoChat" as a symbolic link to a folder elsewhere: saving refuses, nothing lands there.
    const QString elsewhere = folder.path() + QStringLiteral("/ailleurs");
    // The target has its own "Temporaires", so a save that followed the link would find a folder
    // ready and succeed.
    QDir().mkpath(elsewhere + QStringLiteral("/Temporaires"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(pictures() + QStringLiteral("/ZelvoChat")).constData()),
              0);
    const QUuid message = QUuid::createUuid();
    // Caught by hand because the error code matters too: either EACCES or EEXIST is accepted.
    try {
        store.save(jpegLike(80), photoFile(QStringLiteral("a.jpg")), message, QUuid::createUuid(), account,
                   now.addSecs(60), now);
        ADD_FAILURE() << "saved through a link";
    } catch (const std::system_error& error) {
        EXPECT_TRUE(error.code().value() == EACCES || error.code().value() == EEXIST) << error.what();
    }
    EXPECT_TRUE(QDir(elsewhere + QStringLiteral("/Temporaires")).isEmpty());

    // Records that do not read back: a missing key, or an attribute over 2048 bytes.
    const QString plain = folder.path() + QStringLiteral("/plain.jpg");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpegLike(10));
    file.close();
    // The first value names no message. The second is well-formed JSON of 8 + 2100 + 2 = 2110
    // bytes, so its length is over the limit too. With flags 0, setxattr replaces the value of the
    // previous round.
    for (const QByteArray& value :
         {QByteArray(R"({"account":"compte","chat":"6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F","size":10,"expiry":1})"),
          QByteArray(R"({"pad":")") + QByteArray(2100, 'x') + QByteArray(R"("})")}) {
        ::setxattr(QFile::encodeName(plain).constData(), TemporaryPhotoStore::attributeName, value.constData(),
                   value.size(), 0);
        EXPECT_FALSE(TemporaryPhotoStore::readRecord(plain));
    }
}

} // namespace
