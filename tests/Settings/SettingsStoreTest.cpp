/*
 * Runs a settings store mostly against real files in temporary folders, checking what it returns
 * as well as the bytes it leaves on disk. Values go in through setValue and come back through
 * value, in places from a second instance on the same path that can know only what the file holds.
 * Where the input must be odd, such as wrong types, damaged JSON or a blocked folder, raw bytes
 * are planted before the store is built. Steps within a test share a folder or a store, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Settings/SettingsStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <limits>

#include <sys/stat.h>

using namespace parlume;

namespace {

// GoogleTest builds a new fixture object for every test, so no settings file carries over from one
// test to the next.
class SettingsStoreTest : public ::testing::Test {
protected:
    // QTemporaryDir creates only the root, so "config" is absent at first and a successful save
    // here also shows that the store creates its parent folder.
    QString path() const { return dir_.filePath(QStringLiteral("config/settings.json")); }

    // A file that cannot be opened gives the same empty array as an empty file, so a caller that
    // must tell them apart checks existence first.
    static QByteArray readFile(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void writeFile(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        // ASSERT_TRUE returns from this helper alone, which is why the helper must be void; the
        // calling test goes on after the recorded failure.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static unsigned modeOf(const QString& p)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(p).constData(), &st) != 0) return 0;
        // The mask drops the file type and keeps the permission bits: 0100600 for a regular file
        // becomes 0600. The 0 of a failed stat cannot match an expected 0600.
        return st.st_mode & 07777;
    }

    QTemporaryDir dir_;
};

const QString kRelayKey = QStringLiteral("relay/https://relay.example.fr:8443/v1");

} // namespace

TEST_F(SettingsStoreTest, ValuesSurviveIntoANewInstanceWithKeysKeptWhole)
{
    // The explicit length matters because the first byte is zero and would otherwise end the array
    // at once. 0xfe and 0xff are not valid UTF-8, so the bytes cannot go into JSON as plain text.
    const QByteArray bytes("\x00\x01\xfe\xff", 4);
    const Json object = {{"nested", {1, 2}}, {"b", true}};
    {
        SettingsStore store(path());
        EXPECT_TRUE(store.keys().isEmpty());
        store.setValue(QStringLiteral("zelvochat.notifications.quiet-hours.enabled"), false);
        store.setValue(QStringLiteral("start"), 1439);
        // Above 2^53 a double cannot hold every integer, so a detour through double would change
        // this value.
        store.setValue(QStringLiteral("max"), INT64_MAX);
        store.setValue(QStringLiteral("min"), qint64(INT64_MIN));
        store.setValue(QStringLiteral("ratio"), 0.25);
        store.setValue(QStringLiteral("name"), QStringLiteral("Zoé ✓ 😀"));
        // A plain literal is a const char*, which C++ converts to bool if no better overload
        // exists; reading it back as text shows that it was not stored as true.
        store.setValue(QStringLiteral("literal"), "texte");
        store.setValue(QStringLiteral("bytes"), bytes);
        store.setValue(QStringLiteral("object"), object);
        store.setValue(kRelayKey, QStringLiteral("relay"));
        store.setValue(QStringLiteral("a:b/c"), 3);
        EXPECT_TRUE(store.lastSaveError().isEmpty()) << store.lastSaveError().toStdString();
    }
    const SettingsStore store(path());
    // The default is the opposite of the stored value, so a lost key cannot pass for a false that
    // was read.
    EXPECT_FALSE(store.value(QStringLiteral("zelvochat.notifications.quiet-hours.enabled"), true));
    EXPECT_EQ(store.value(QStringLiteral("start"), 0), 1439);
    EXPECT_EQ(store.value<std::int64_t>(QStringLiteral("max"), 0), INT64_MAX);
    EXPECT_EQ(store.value<qint64>(QStringLiteral("min"), 0), INT64_MIN);
    EXPECT_EQ(store.value(QStringLiteral("ratio"), 0.0), 0.25);
    EXPECT_EQ(store.value(QStringLiteral("name"), QString()), QStringLiteral("Zoé ✓ 😀"));
    EXPECT_EQ(store.value(QStringLiteral("literal"), QString()), QStringLiteral("texte"));
    EXPECT_EQ(store.value(QStringLiteral("bytes"), QByteArray()), bytes);
    EXPECT_EQ(store.value(QStringLiteral("object"), Json()), object);
    EXPECT_EQ(store.value(kRelayKey, QString()), QStringLiteral("relay"));
    EXPECT_EQ(store.value(QStringLiteral("a:b/c"), 0), 3);

    // One flat object: a key with "/" or ":" is one member, never a path.
    const Json onDisk = parseJson(readFile(path()));
    EXPECT_TRUE(onDisk.contains(kRelayKey.toStdString()));
    EXPECT_TRUE(onDisk.contains("a:b/c"));
    EXPECT_FALSE(onDisk.contains("relay"));
    // Eleven distinct keys were set above, so this also rules out any extra member written by the
    // store itself.
    EXPECT_EQ(onDisk.size(), 11u);
}

TEST_F(SettingsStoreTest, AbsentOrWrongTypeReadsTheDefault)
{
    // As another version of the application might have left it.
    const QString file = dir_.filePath(QStringLiteral("settings.json"));
    // The values sit just outside what a reader may accept: 1099511627776 is 2^40, too wide for a
    // 32-bit int, and "Zm9" is "Zm9v" (the bytes "foo") cut to an incomplete group of four.
    writeFile(file, R"({"bool":true,"int":5,"big":1099511627776,"neg":-3,"float":1.5,"text":"true",)"
                    R"("b64":"Zm9v","badb64":"Zm9","null":null,"obj":{"a":1}})");
    const SettingsStore store(file);
    auto k = [](const char* key) { return QString::fromLatin1(key); };
    const QByteArray fallback("d");

    // Results of different types are held as Json so that one loop can compare them. The defaults
    // differ from what a lenient conversion would give: 1.5 read as an integer must give 7, not 1,
    // and 2^40 as int must give 4, not the 0 left in its low 32 bits.
    const struct {
        const char* read;
        Json actual;
        Json expected;
    } rows[] = {
        {"bool as bool", store.value(k("bool"), false), true},
        {"integer as bool", store.value(k("int"), false), false},
        {"text \"true\" as bool", store.value(k("text"), false), false},
        {"absent bool", store.value(k("absent"), true), true},
        {"integer as int64", store.value<qint64>(k("int"), 0), 5},
        {"float as int64", store.value<qint64>(k("float"), 7), 7},
        {"text as int64", store.value<std::int64_t>(k("text"), 7), 7},
        {"2^40 as int", store.value(k("big"), 4), 4},
        {"negative as int", store.value(k("neg"), 0), -3},
        {"integer as double", store.value(k("int"), 0.5), 5.0},
        {"float as double", store.value(k("float"), 0.5), 1.5},
        {"bool as double", store.value(k("bool"), 0.5), 0.5},
        {"integer as text", store.value(k("int"), QStringLiteral("d")), "d"},
        {"text as text", store.value(k("text"), QStringLiteral("d")), "true"},
        {"base64 as bytes", store.value(k("b64"), fallback), Json(QByteArray("foo"))},
        {"bad base64 as bytes", store.value(k("badb64"), fallback), Json(fallback)},
        {"object as Json", store.value(k("obj"), Json()), Json({{"a", 1}})},
        {"null as Json", store.value(k("null"), Json(7)), 7},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.read;
    EXPECT_FALSE(store.contains(k("null")));
    // Presence does not depend on type: this member cannot be read as bytes, yet it is there. A
    // null member, by contrast, counts as absent.
    EXPECT_TRUE(store.contains(k("badb64")));
    EXPECT_FALSE(store.keys().contains(k("null")));
}

TEST_F(SettingsStoreTest, ChangedFiresOnlyWhenTheStoredValueChanges)
{
    SettingsStore store(path());
    // The spy records emissions as they happen on this thread, so the count can be checked right
    // after each step without an event loop.
    QSignalSpy spy(&store, &SettingsStore::changed);
    const QString key = QStringLiteral("conversations.slowAtNight");

    // Each step starts from the state the previous one left, so the order is part of the test. For
    // example, "remove" fires only because the NaN step before it left 1.0 in place.
    const struct {
        const char* step;
        std::function<void()> act;
        bool fires;
    } steps[] = {
        {"first value", [&] { store.setValue(key, true); }, true},
        {"same value", [&] { store.setValue(key, true); }, false},
        {"other value", [&] { store.setValue(key, false); }, true},
        {"integer 1", [&] { store.setValue(key, 1); }, true},
        {"same number as a double is another type", [&] { store.setValue(key, 1.0); }, true},
        {"same double", [&] { store.setValue(key, 1.0); }, false},
        {"not finite: not stored", [&] { store.setValue(key, std::numeric_limits<double>::quiet_NaN()); }, false},
        {"remove", [&] { store.remove(key); }, true},
        {"remove again", [&] { store.remove(key); }, false},
        {"null Json on an absent key", [&] { store.setValue(key, Json()); }, false},
        {"set again", [&] { store.setValue(key, QStringLiteral("x")); }, true},
        {"null Json removes", [&] { store.setValue(key, Json()); }, true},
        {"other key", [&] { store.setValue(kRelayKey, Json::array()); }, true},
        {"equal Json", [&] { store.setValue(kRelayKey, Json::array()); }, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        spy.clear();
        s.act();
        // A fatal check, because spy.at(0) below needs an entry and the later steps build on this
        // one.
        ASSERT_EQ(spy.count(), s.fires ? 1 : 0);
        if (s.fires) {
            const QString signalled = spy.at(0).at(0).toString();
            EXPECT_TRUE(signalled == key || signalled == kRelayKey);
        }
    }
    EXPECT_FALSE(store.contains(key));
    // A second store built here reads the file afresh, so the check does not rest on the first
    // store's memory.
    EXPECT_EQ(SettingsStore(path()).contains(key), false) << "the removal reached the file";
}

TEST_F(SettingsStoreTest, CorruptFileReadsEmptyAndIsSetAsideBeforeTheNextWrite)
{
    // Besides broken syntax, the cases cover valid JSON whose top level is no object, an empty
    // file, a truncated object and a string with an invalid UTF-8 byte.
    const QByteArray cases[] = {
        "not json", "[1, 2]", "\"text\"", "", "{\"a\": 1", QByteArray("{\"a\":\"\xff\"}"),
    };
    for (const QByteArray& corrupt : cases) {
        SCOPED_TRACE(corrupt.toStdString());
        // Every case needs its own folder, as a ".corrupt" copy left by an earlier case would
        // satisfy the existence check below.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.json"));
        const QString copy = file + QStringLiteral(".corrupt");
        writeFile(file, corrupt);

        SettingsStore store(file);
        EXPECT_TRUE(store.keys().isEmpty());
        EXPECT_EQ(store.value(QStringLiteral("a"), 9), 9);
        EXPECT_EQ(readFile(file), corrupt) << "reading alone must not overwrite";
        ASSERT_TRUE(QFile::exists(copy));
        EXPECT_EQ(readFile(copy), corrupt);
        EXPECT_EQ(modeOf(copy), 0600u);

        store.setValue(QStringLiteral("a"), 1);
        EXPECT_EQ(parseJson(readFile(file)), Json({{"a", 1}}));
        EXPECT_EQ(readFile(copy), corrupt) << "the set-aside copy stays";
    }
}

TEST_F(SettingsStoreTest, FileIsReadableByTheOwnerOnly)
{
    SettingsStore store(path());
    store.setValue(QStringLiteral("k"), 1);
    EXPECT_EQ(modeOf(path()), 0600u);

    // A file that someone loosened is tightened again by the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    SettingsStore again(path());
    // The value differs from the stored 1, so this is a real change that has to reach the file.
    again.setValue(QStringLiteral("k"), 2);
    EXPECT_EQ(modeOf(path()), 0600u);
}

TEST_F(SettingsStoreTest, AFailedSaveKeepsTheValueInMemoryAndSaysWhy)
{
    // The folder cannot be created: its place is taken by a file.
    writeFile(dir_.filePath(QStringLiteral("blocked")), "x");
    // A regular file in place of the folder makes the save fail even for root, which permission
    // bits alone would not stop.
    SettingsStore store(dir_.filePath(QStringLiteral("blocked/settings.json")));
    store.setValue(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(store.lastSaveError().isEmpty());
    EXPECT_EQ(store.value(QStringLiteral("k"), QString()), QStringLiteral("v"));
}

TEST(SettingsStoreStandard, IsOneStoreInTheApplicationConfigFolder)
{
    // This is the real configuration path, not a temporary one, so the test sets no value and
    // compares only addresses and paths.
    SettingsStore& standard = SettingsStore::standard();
    EXPECT_EQ(&standard, &SettingsStore::standard());
    EXPECT_EQ(standard.filePath(), SettingsStore::defaultFilePath());
    EXPECT_TRUE(standard.filePath().endsWith(QStringLiteral("/settings.json")));
}
