/*
 * Exercises an archive that keeps each record as one AES-256-GCM file in a private folder. The
 * tests write typed records through the archive, then look at the same files from outside it:
 * their bytes, names, permissions and leftovers. A second decryption written directly on OpenSSL
 * confirms the file layout, and file size limits stand in for crashes and full disks. Every
 * fixture test works in its own temporary folder with its own random key. The folder does not
 * exist until the first write, so tests that expect an empty archive must look before writing.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Codec/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace parlume;

namespace {

// The record most tests store. The defaulted comparison covers every field, so a round trip that
// loses one of them fails.
struct Note {
    QString text;
    std::int64_t count = 0;
    QByteArray attachment;

    bool operator==(const Note&) const = default;
};

void to_json(Json& j, const Note& note)
{
    put(j, "text", note.text);
    put(j, "count", note.count);
    put(j, "attachment", note.attachment);
}

// required throws when a key is missing or of the wrong type, which is how a record of another
// kind is noticed while reading.
void from_json(const Json& j, Note& note)
{
    note.text = required<QString>(j, "text");
    note.count = required<std::int64_t>(j, "count");
    note.attachment = required<QByteArray>(j, "attachment");
}

// A record whose JSON form shares nothing with Note's.
struct Bookmark {
    std::vector<std::int64_t> positions;
};

// There is no matching writer, because this type is only ever read, against a file that holds a
// Note. The Note's JSON has no positions key, so the conversion has to fail.
void from_json(const Json& j, Bookmark& bookmark)
{
    bookmark.positions = required<std::vector<std::int64_t>>(j, "positions");
}

// The length can be changed to build keys that the archive must refuse; a length of 0 gives an
// empty key. The loop has to fill every byte, since the array starts out uninitialized.
QByteArray randomKey(int length = OfflineArchive::keyLength)
{
    QByteArray key(length, Qt::Uninitialized);
    for (char& byte : key)
        byte = char(QRandomGenerator::system()->bounded(256));
    return key;
}

// Gives an empty array both for an empty file and for one that can't be opened, so callers compare
// the result with content that is not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    // Creates missing folders first, which lets a test plant a file in an archive folder that no
    // archive has written to yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion leaves only this helper, not the calling test, but the test is still
    // marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Every entry of a folder, temporary files included.
QStringList entriesOf(const QString& folder)
{
    // QDir omits dot files unless Hidden is given, and a leftover temporary file has to show up
    // here even though the archive itself does not list it.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

mode_t permissionsOf(const QString& path)
{
    // The mask drops the file type bits and keeps the permission bits along with the setuid,
    // setgid and sticky ones, so an unexpected special bit also breaks the comparison.
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Opens a record file the way any other implementation of the format would: nonce, ciphertext
// and tag of AES-256-GCM, additional data rebuilt from its definition.
std::optional<QByteArray> openIndependently(const QByteArray& file, const QByteArray& key, const QByteArray& aad)
{
    // 12 bytes of nonce and 16 of tag are the least a file can hold. A file of 100 bytes would
    // thus carry 72 bytes of ciphertext.
    if (file.size() < 28) return std::nullopt;
    // Frees the context on every way out, including the early return after a failed step.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto* in = reinterpret_cast<const unsigned char*>(file.constData());
    QByteArray plain(file.size() - 28, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int n = 0;
    // A copy, because the OpenSSL call that sets the tag takes a pointer to mutable data.
    QByteArray tag = file.right(16);
    // The order matters. The additional data goes in first, with no output buffer, then the
    // ciphertext that starts after the nonce, then the tag. Only the final call compares the tag,
    // so the decrypted bytes must not be returned before it has succeeded.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), in) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.constData()),
                          int(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n, in + 12, int(plain.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n, &n) != 1)
        return std::nullopt;
    return plain;
}

// Holds the folder, the key and two records that differ in every field. The temporary root deletes
// itself with everything in it when the fixture is destroyed.
class OfflineArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Two missing levels: the archive creates both.
        folder = root.filePath(QStringLiteral("historique/compte-A"));
    }

    // The record name is used as the file name without any change, which is why names need such
    // strict checks.
    QString recordFile(const QString& name) const { return folder + QLatin1Char('/') + name; }

    QTemporaryDir root;
    QString folder;
    QByteArray key = randomKey();
    // The attachment is given with its length, since the zero byte at its start would otherwise
    // end it at once. The text includes characters of two to four bytes in UTF-8.
    const Note first{QStringLiteral("Bonjour « Zoé » 👋"), 7, QByteArray("\x00\xff\x10", 3)};
    const Note second{QStringLiteral("À demain"), -1, QByteArray(1000, 'x')};
};

} // namespace

TEST_F(OfflineArchiveTest, RoundTripsAndReplacesRecordsInPrivateFiles)
{
    const OfflineArchive archive(folder, key);
    // Before the first write there is neither a folder nor a file, and the read reports that as no
    // record, not as an error.
    EXPECT_EQ(archive.read<Note>(QStringLiteral("fil")), std::nullopt);

    archive.write(first, QStringLiteral("fil"));
    EXPECT_EQ(archive.read<Note>(QStringLiteral("fil")), first);
    const QByteArray firstBytes = readFile(recordFile(QStringLiteral("fil")));
    // The ciphertext is as long as the JSON, so the whole overhead is the 12-byte nonce plus the
    // 16-byte tag.
    EXPECT_EQ(firstBytes.size(), encodeJson(first).size() + 28);

    archive.write(second, QStringLiteral("fil"));
    EXPECT_EQ(archive.read<Note>(QStringLiteral("fil")), second);
    // A second archive with the same folder and key sees the replaced record, so nothing depends
    // on state held in the first one.
    EXPECT_EQ(OfflineArchive(folder, key).read<Note>(QStringLiteral("fil")), second);
    EXPECT_EQ(archive.recordNames(), QStringList{QStringLiteral("fil")});
    // Checked on the folder itself as well as through recordNames, which would not reveal a
    // temporary file left over from the replacement.
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("fil")});

    // A fresh nonce every time: the same record never gives the same bytes twice.
    archive.write(first, QStringLiteral("fil"));
    EXPECT_NE(readFile(recordFile(QStringLiteral("fil"))), firstBytes);

    // Both levels the archive had to create are closed to other users, not just the innermost one.
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_EQ(permissionsOf(QFileInfo(folder).path()), 0700u);
    EXPECT_EQ(permissionsOf(recordFile(QStringLiteral("fil"))), 0600u);

    // Filled with zeros, so that a failed lookup gives an empty text below and fails the
    // comparison instead of reading stray memory.
    char mark[16] = {};
    const auto length = ::getxattr(QFile::encodeName(QFileInfo(folder).path()).constData(), "user.xdg.robots.backup",
                                   mark, sizeof mark);
    // Only a file system without extended attributes justifies skipping; any other error goes on
    // to fail the comparison. The block comes last so that a skip does not drop the checks above
    // it.
    if (length < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "no extended attributes on the test file system";
    EXPECT_EQ(QByteArray(mark, int(length)), QByteArray("false"));
    EXPECT_LT(::getxattr(QFile::encodeName(folder).constData(), "user.xdg.robots.backup", mark, sizeof mark), 0)
        << "the mark goes on the parent, not on the archive folder";
}

TEST_F(OfflineArchiveTest, FileIsNonceCiphertextAndTagBoundToFolderComponentAndName)
{
    const OfflineArchive archive(folder, key);
    archive.write(first, QStringLiteral("fil"));
    // A fixed prefix, the last component of the folder and the record name. The parent path is not
    // part of it.
    const QByteArray aad = QByteArray("fr.parlume.offline-archive.v1/") + "compte-A/fil";
    EXPECT_EQ(archive.additionalData(QStringLiteral("fil")), aad);
    // Decrypting without the archive's own code shows that the layout is what it claims to be; a
    // round trip alone would also pass if reading and writing shared the same mistake.
    EXPECT_EQ(openIndependently(readFile(recordFile(QStringLiteral("fil"))), key, aad), encodeJson(first));
}

TEST_F(OfflineArchiveTest, ARecordOpensOnlyUnderItsKeyFolderComponentAndName)
{
    const OfflineArchive archive(folder, key);
    archive.write(first, QStringLiteral("fil"));
    const QByteArray sealed = readFile(recordFile(QStringLiteral("fil")));

    // The same last component under another parent is the same archive as far as the seal goes.
    const QString moved = root.filePath(QStringLiteral("ailleurs/compte-A"));
    // The file is put there by hand and no archive has written to this folder. It opens because
    // compte-A/fil, the part that is authenticated, is the same in both places.
    writeFile(moved + QStringLiteral("/fil"), sealed);
    EXPECT_EQ(OfflineArchive(moved, key).read<Note>(QStringLiteral("fil")), first);

    // One attempt to open a record, with everything needed to plant the file first: where it lies,
    // under which key and name it is read, and what it contains.
    struct Case {
        const char* what;
        QString folder;
        QByteArray key;
        QString name;
        QByteArray bytes;
    };
    const QString otherAccount = root.filePath(QStringLiteral("historique/compte-B"));
    // The sealed bytes are genuine in the first three cases and only their surroundings change. 27
    // bytes is one short of nonce plus tag, so such a file has to be refused before any
    // decryption.
    const std::vector<Case> cases = {
        {"another key", folder, randomKey(), QStringLiteral("fil"), sealed},
        {"copied to another name", folder, key, QStringLiteral("copie"), sealed},
        {"copied to another account's folder", otherAccount, key, QStringLiteral("fil"), sealed},
        {"one byte flipped", folder, key, QStringLiteral("abime"),
         [&] {
             auto b = sealed;
             b[20] = char(b[20] ^ 1);
             return b;
         }()},
        {"27 bytes", folder, key, QStringLiteral("court"), sealed.left(27)},
        {"empty file", folder, key, QStringLiteral("vide"), QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case with another key reads the record that the archive wrote itself, so that file
        // is not written again.
        if (c.name != QLatin1String("fil") || c.folder != folder)
            writeFile(c.folder + QLatin1Char('/') + c.name, c.bytes);
        // All causes lead to the same exception: a wrong key can't be told from a damaged or moved
        // file.
        EXPECT_THROW(OfflineArchive(c.folder, c.key).read<Note>(c.name), OfflineArchive::InvalidRecord);
        // Left in place for the caller to decide.
        EXPECT_TRUE(QFileInfo::exists(c.folder + QLatin1Char('/') + c.name));
    }

    // Opens, but holds another kind of record.
    EXPECT_THROW(archive.read<Bookmark>(QStringLiteral("fil")), OfflineArchive::InvalidRecord);
    EXPECT_EQ(archive.read<Note>(QStringLiteral("fil")), first);
}

TEST(OfflineArchive, AKeyOfAnotherLengthIsTheCorruptFileError)
{
    // AES-256 takes 32 bytes. 31 and 33 sit on either side of that, and 16 would be a valid key
    // for AES-128 but is refused all the same.
    for (const int length : {0, 16, 31, 33, 64}) {
        SCOPED_TRACE(length);
        try {
            // The constructor itself has to throw, so an archive with an unusable key never comes
            // into being.
            OfflineArchive(QDir::tempPath() + QStringLiteral("/jamais-cree"), randomKey(length));
            ADD_FAILURE() << "accepted a key of " << length << " bytes";
        } catch (const OfflineArchive::FileError& error) {
            EXPECT_EQ(error.code(), OfflineArchive::FileError::Code::fileReadCorruptFile);
            // Pins the numeric value as well as the enumerator, so renumbering the codes breaks
            // this test.
            EXPECT_EQ(static_cast<int>(error.code()), 259);
        }
    }
}

TEST_F(OfflineArchiveTest, MissingRecordsAndFoldersAreNoError)
{
    // Opening an archive creates nothing on disk. The check on the folder below would fail if the
    // constructor made it.
    const OfflineArchive archive(folder, key);
    EXPECT_EQ(archive.recordNames(), QStringList());
    EXPECT_EQ(archive.read<Note>(QStringLiteral("fil")), std::nullopt);
    EXPECT_NO_THROW(archive.remove(QStringLiteral("fil")));
    EXPECT_NO_THROW(archive.removeAll());
    EXPECT_FALSE(QFileInfo::exists(folder)) << "reading, removing and listing create nothing";

    archive.write(first, QStringLiteral("a"));
    archive.write(second, QStringLiteral("b"));
    archive.remove(QStringLiteral("a"));
    // Removing a record a second time is accepted, so a caller need not check whether it still
    // exists.
    EXPECT_NO_THROW(archive.remove(QStringLiteral("a")));
    EXPECT_EQ(archive.recordNames(), QStringList{QStringLiteral("b")});
    // Takes the folder away together with the remaining record. The parent stays, and with it any
    // neighbouring archive folders.
    archive.removeAll();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(folder).path())) << "only the archive folder goes";
}

TEST_F(OfflineArchiveTest, ACrashMidWriteLeavesTheOldRecordAndTheNextOpenCleansUp)
{
    const OfflineArchive archive(folder, key);
    archive.write(first, QStringLiteral("fil"));
    // 262,144 bytes of attachment, far more than the 4096-byte limit set below, so the write is
    // certain to be cut off partway.
    const Note large{QStringLiteral("long"), 1, QByteArray(256 * 1024, 'z')};

    // Run in a child that the kernel kills in the middle of writing the new bytes.
    const auto crashMidWrite = [&] {
        // Runs inside the child process that the exit check starts, so none of these limits touch
        // the test process. This one keeps the kill from leaving a core dump behind.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The current limits are read first so that only the soft one changes and the hard one is
        // passed back as it was.
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &size);
        archive.write(large, QStringLiteral("fil"));
        // Reached only if the write got through. The child then ends normally, and the expectation
        // of a death by signal fails.
        std::_Exit(0);
    };
    // Crossing the file size limit raises SIGXFSZ, which ends the process by default. No
    // destructor or error handler gets to run, as in a real crash.
    EXPECT_EXIT(crashMidWrite(), ::testing::KilledBySignal(SIGXFSZ), "");

    // One entry is the old record and the other the unfinished file. This proves that the crash
    // came during the write, without which the checks below would show nothing.
    ASSERT_GT(entriesOf(folder).size(), 1) << "the crash left its temporary file behind";
    // The archive that was already open does not list the leftover file and still reads the old
    // record, because the new bytes had not yet taken its place.
    EXPECT_EQ(archive.recordNames(), QStringList{QStringLiteral("fil")});
    EXPECT_EQ(archive.read<Note>(QStringLiteral("fil")), first);

    // Cleaning up is the work of the constructor, so this archive has to be built after the crash
    // for the leftover to disappear.
    const OfflineArchive reopened(folder, key);
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("fil")});
    EXPECT_EQ(reopened.read<Note>(QStringLiteral("fil")), first);
    reopened.write(large, QStringLiteral("fil"));
    EXPECT_EQ(reopened.read<Note>(QStringLiteral("fil")), large);
}

TEST_F(OfflineArchiveTest, AFullDiskFailsTheWriteAndKeepsTheOldRecord)
{
    const OfflineArchive archive(folder, key);
    archive.write(first, QStringLiteral("fil"));
    const Note large{QStringLiteral("long"), 1, QByteArray(256 * 1024, 'z')};

    // A file size limit makes the kernel refuse the write the way a full disk does.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The outcome is kept and checked only after the limit has been lifted, so that the checks and
    // anything the test program writes itself run under normal conditions.
    std::optional<OfflineArchive::FileError::Code> failure;
    try {
        archive.write(large, QStringLiteral("fil"));
    } catch (const OfflineArchive::FileError& error) {
        failure = error.code();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // The kernel reports a file that is too large, and the archive maps that to its out of space
    // code.
    EXPECT_EQ(failure, OfflineArchive::FileError::Code::fileWriteOutOfSpace);
    EXPECT_EQ(archive.read<Note>(QStringLiteral("fil")), first);
    // Unlike after a crash, the archive is still running when the write fails and has to delete
    // its unfinished file itself.
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("fil")}) << "no temporary file is left behind";
}

TEST_F(OfflineArchiveTest, NamesThatAreNotOneSafeFileNameAreRefused)
{
    const OfflineArchive archive(folder, key);
    archive.write(first, QStringLiteral("fil"));
    // Taken after the first write, so the folders that the archive created are already in the list
    // and any later difference comes from a refused name.
    const QStringList rootBefore = entriesOf(root.path());

    // The name with a NUL is built with an explicit length of 5, or it would end after fil. A lone
    // surrogate has no valid UTF-8 form. The last entry uses the archive's own prefix for
    // unfinished files, which records may not take.
    const std::vector<std::pair<const char*, QString>> refused = {
        {"empty", QString()},
        {"dot", QStringLiteral(".")},
        {"dot dot", QStringLiteral("..")},
        {"slash", QStringLiteral("/")},
        {"climbs out", QStringLiteral("../compte-B")},
        {"absolute", QStringLiteral("/etc/passwd")},
        {"nested", QStringLiteral("a/b")},
        {"NUL", QString::fromUtf16(u"fil\0x", 5)},
        {"line feed", QStringLiteral("fil\n")},
        {"escape", QStringLiteral("\x1b[31m")},
        {"delete", QStringLiteral("fil\x7f")},
        {"C1 control", QString::fromUtf16(u"fil\u0085")},
        {"lone surrogate", QString(QChar(0xD800))},
        {"temporary file", QString::fromLatin1(OfflineArchive::temporaryPrefix) + QStringLiteral("fil")},
    };
    for (const auto& [what, name] : refused) {
        SCOPED_TRACE(what);
        // The check can be called on its own, and each of the three operations has to apply it
        // too. Reading or removing under such a name would otherwise reach outside the folder just
        // as writing would.
        EXPECT_FALSE(OfflineArchive::isValidRecordName(name));
        EXPECT_THROW(archive.write(second, name), OfflineArchive::InvalidRecordName);
        EXPECT_THROW(archive.read<Note>(name), OfflineArchive::InvalidRecordName);
        EXPECT_THROW(archive.remove(name), OfflineArchive::InvalidRecordName);
    }
    // Neither the folder nor the root has gained or lost an entry, so the names were refused
    // before anything touched the disk.
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("fil")});
    EXPECT_EQ(entriesOf(root.path()), rootBefore);
    EXPECT_EQ(archive.read<Note>(QStringLiteral("fil")), first);

    // Unusual but harmless names stay usable.
    for (const QString& name :
         {QStringLiteral("..."), QStringLiteral(".cache"), QStringLiteral("-rf"), QStringLiteral("fil de Zoé 漢字"),
          QStringLiteral("a\\b"), QStringLiteral("x").repeated(255)}) {
        SCOPED_TRACE(name.toStdString());
        // A backslash is an ordinary character here, and a leading dash means nothing without a
        // shell. 255 bytes is the longest file name on common Linux file systems, so a temporary
        // name can't be formed by putting a prefix before the record's name.
        archive.write(second, name);
        EXPECT_EQ(archive.read<Note>(name), second);
        // The name .cache has to be listed although it is a dot file, so the listing can't simply
        // leave out hidden files to get rid of temporary ones.
        EXPECT_TRUE(archive.recordNames().contains(name));
    }
}
