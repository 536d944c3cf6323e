// The optional artwork against the relay over HTTP: what a download keeps and refuses, one request
// per digest whoever asks, the bulk preparation of the stickers, the revisions the views follow,
// and the catalogues the application carries against the files the relay program serves.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"
#include "support/RelayProgramStart.h"
#include "support/TaskRunner.h"
#include "support/TestRelay.h"

namespace {

using parlume::testing::processEventsUntil;
using parlume::testing::runTask;
using parlume::testing::Started;
using parlume::testing::TestRelay;
using zelvo::ArtworkError;
using zelvo::OptionalArtwork;
using Asset = OptionalArtwork::Asset;
using Kind = ArtworkError::Kind;

// The digest is written in lower-case hex, the form a download is compared with. Passing nullopt
// as the extension leaves the entry without one.
Asset assetOf(const QByteArray& bytes, std::optional<QString> extension = QStringLiteral("svg"))
{
    return {.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
            .size = bytes.size(),
            .fileExtension = std::move(extension)};
}

// Works the name out separately from Asset::storedName, with png standing in for an absent
// extension. The served and the kept folder both use it.
QString storedName(const Asset& asset)
{
    return asset.sha256 + QLatin1Char('.') + asset.fileExtension.value_or(QStringLiteral("png"));
}

std::string artworkPath(const Asset& asset)
{
    return "/artwork/" + storedName(asset).toStdString();
}

// The folder must exist already, since opening a file creates none. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file reads as empty bytes, so the result cannot tell it from an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Returns nullopt on success and the error's kind otherwise. The task is created inside the try
// block, so an error thrown at its start counts as well as one thrown while it runs. Other
// exception types pass through and fail the test, and bytes is written only on success.
std::optional<Kind> failureOf(const std::function<QCoro::Task<QByteArray>()>& start, QByteArray* bytes = nullptr)
{
    try {
        QByteArray received = runTask(start());
        if (bytes) *bytes = received;
        return std::nullopt;
    } catch (const ArtworkError& error) {
        return error.kind();
    }
}

// The relay serving one folder, and an artwork fetching from it into another.
struct ArtworkFixture {
    // Must stay above relay: members are initialised in order of declaration, and the relay's
    // options read this path. In reverse, the relay is destroyed before the folder it serves.
    QTemporaryDir served;
    QTemporaryDir kept;
    TestRelay relay{[this] {
        TestRelay::Options options;
        options.artworkFolder = served.path().toStdString();
        return options;
    }()};

    void serve(const Asset& asset, const QByteArray& bytes) { writeFile(served.filePath(storedName(asset)), bytes); }
    // Each artwork built from this uses the same kept folder, so a second one sees the files of
    // the first but none of what it holds in memory.
    OptionalArtwork::Setup setup(OptionalArtwork::Catalog catalog = {}, OptionalArtwork::MobileCatalog media = {})
    {
        return {.directory = kept.filePath(QStringLiteral("zelvochat/artwork")),
                .relay = QUrl(relay.address()),
                .catalog = std::move(catalog),
                .media = std::move(media)};
    }
    QString keptFile(const Asset& asset) const
    {
        return kept.filePath(QStringLiteral("zelvochat/artwork/") + storedName(asset));
    }
};

// Each case runs one download to its end, checks the folder, the record of checked files and the
// relay's hit count, then asks again. The second request tells the two outcomes apart: a success
// is answered from disk, a failure goes back to the relay.
TEST(OptionalArtworkTest, ADownloadKeepsOnlyTheBytesItsEntryNames)
{
    ArtworkFixture fixture;
    const QByteArray drawing = QByteArrayLiteral("<svg>a drawing of the relay</svg>");
    // Shared with the script of the endless case, so the amount sent can still be read after the
    // loop.
    const std::shared_ptr<std::atomic<std::int64_t>> endlessSent = std::make_shared<std::atomic<std::int64_t>>(0);
    struct Case {
        const char* name;
        QByteArray bytes; // what the catalogue names
        std::optional<QString> extension = QStringLiteral("svg");
        // Changes the catalogue entry after its digest and size were taken from the bytes, so an
        // entry can disagree with its own file.
        std::function<Asset(Asset)> entry = [](Asset a) { return a; };
        // What the relay does: serve these bytes from its folder, or answer with a script.
        std::optional<QByteArray> served;
        TestRelay::Handler script = {};
        std::optional<Kind> failure = std::nullopt;
    };
    // All cases share one relay and one kept folder, so each needs bytes of its own: a different
    // digest gives a different path, and hit counts do not mix. Replacing 'a' by 'o' keeps the
    // length, so that body passes the size check and only the digest can refuse it.
    const std::vector<Case> cases{
        {.name = "the file as named", .bytes = drawing, .served = drawing},
        {.name = "no extension: png", .bytes = drawing + "png", .extension = std::nullopt, .served = drawing + "png"},
        {.name = "a longer body than the entry's size",
         .bytes = drawing + "1",
         .served = drawing + "1 and more",
         .failure = Kind::badServerResponse},
        {.name = "a shorter body",
         .bytes = drawing + "2",
         .served = drawing.left(4),
         .failure = Kind::badServerResponse},
        {.name = "the right size, another digest",
         .bytes = drawing + "3",
         .served = QByteArray(drawing + "3").replace('a', 'o'),
         .failure = Kind::corruptFile},
        {.name = "a digest in upper case never matches",
         .bytes = drawing + "4",
         .entry =
             [](Asset a) {
                 // The file is served under the upper-case name too, because the path is built
                 // from the changed entry. The download therefore arrives, and the failure comes
                 // from comparing digests, not from a missing file.
                 a.sha256 = a.sha256.toUpper();
                 return a;
             },
         .served = drawing + "4",
         .failure = Kind::corruptFile},
        {.name = "not on the relay", .bytes = drawing + "5", .failure = Kind::badServerResponse},
        {.name = "a redirect to another host",
         .bytes = drawing + "6",
         .script = TestRelay::redirectTo(302, "http://localhost:1/artwork/elsewhere.svg"),
         .failure = Kind::badServerResponse},
        {.name = "an endless body",
         .bytes = drawing + "7",
         .script = TestRelay::filler(-1, false, endlessSent),
         .failure = Kind::badServerResponse},
        {.name = "a body announced longer than the entry",
         .bytes = drawing + "8",
         .script = TestRelay::filler(1 << 20, true),
         .failure = Kind::badServerResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Asset asset = c.entry(assetOf(c.bytes, c.extension));
        // With neither served bytes nor a script the relay has nothing under this path, which is
        // the "not on the relay" case.
        if (c.served) fixture.serve(asset, *c.served);
        if (c.script) fixture.relay.on("GET", artworkPath(asset), c.script);
        // A file already kept under the name stays as it was when the download fails.
        const QByteArray before = QByteArrayLiteral("kept before");
        // These 11 bytes match neither the size nor the digest of the entry, so a request still
        // goes out, and any partial write over them would show afterwards.
        if (c.failure) {
            QDir().mkpath(QFileInfo(fixture.keptFile(asset)).path());
            writeFile(fixture.keptFile(asset), before);
        }
        // A new object for each case starts with no checked digests, so the results below come
        // from this download alone.
        OptionalArtwork artwork(fixture.setup());
        QByteArray bytes;
        EXPECT_EQ(failureOf([&] { return artwork.data(asset); }, &bytes), c.failure);
        // The entry for a running download has to go on failure as well, or a later caller would
        // join a request that is already over.
        EXPECT_EQ(artwork.runningDownloads(), 0u);
        EXPECT_EQ(fixture.relay.hits("GET", artworkPath(asset)), 1u);
        if (c.failure) {
            EXPECT_EQ(readFile(fixture.keptFile(asset)), before);
            // The digest may enter the checked set only after a good download, since that record
            // lets later calls skip the hashing.
            EXPECT_FALSE(artwork.checked().contains(asset.sha256));
            // Failed files are asked for again: nothing of the failure is kept.
            EXPECT_EQ(failureOf([&] { return artwork.data(asset); }), c.failure);
            EXPECT_EQ(fixture.relay.hits("GET", artworkPath(asset)), 2u);
        } else {
            EXPECT_EQ(bytes, c.bytes);
            EXPECT_EQ(readFile(fixture.keptFile(asset)), c.bytes);
            EXPECT_TRUE(artwork.checked().contains(asset.sha256));
            EXPECT_EQ(artwork.downloadedFile(asset), fixture.keptFile(asset));
            // Kept: the next caller reads the folder, not the relay.
            EXPECT_EQ(failureOf([&] { return artwork.data(asset); }), std::nullopt);
            EXPECT_EQ(fixture.relay.hits("GET", artworkPath(asset)), 1u);
        }
    }
    // The endless body was cut off near the entry's size, not read on and on.
    EXPECT_LT(endlessSent->load(), 16 << 20);
}

TEST(OptionalArtworkTest, CallersOfOneDigestShareOneRequest)
{
    ArtworkFixture fixture;
    const QByteArray drawing = QByteArrayLiteral("<svg>shared</svg>");
    const Asset asset = assetOf(drawing);
    fixture.serve(asset, drawing);
    const QString id = QStringLiteral("Sticker-Pelvane");
    // The sticker and the icon point at the same asset, so the sharing has to go by digest and not
    // by name or kind.
    OptionalArtwork artwork(fixture.setup({.stickers = {{id, asset}}, .icons = {{QStringLiteral("Nuit"), asset}}}));

    Started<QByteArray> first(artwork.stickerData(id));
    Started<QByteArray> second(artwork.stickerData(id));
    Started<QByteArray> icon(artwork.iconData(QStringLiteral("Nuit")));
    // Checked before any events are processed: the three callers have started, and the first must
    // already have registered its download for the others to join.
    EXPECT_EQ(artwork.runningDownloads(), 1u);
    ASSERT_TRUE(processEventsUntil([&] { return first.done() && second.done() && icon.done(); }));
    EXPECT_EQ(first.finish(), drawing);
    EXPECT_EQ(second.finish(), drawing);
    EXPECT_EQ(icon.finish(), drawing) << "an icon with the same file shares it";
    EXPECT_EQ(fixture.relay.hits("GET", artworkPath(asset)), 1u);
    EXPECT_EQ(artwork.runningDownloads(), 0u);
    // Two sticker callers waited, so the revision goes from 0 to 2. The icon caller waited for the
    // same download but does not count here.
    EXPECT_EQ(artwork.stickerRevision(), 2) << "each sticker caller that waited for the download";

    // On disk: no download, no redraw.
    EXPECT_EQ(runTask(artwork.stickerData(id)), drawing);
    EXPECT_EQ(artwork.stickerRevision(), 2);
    // Reads the kept bytes directly, with no task to run.
    EXPECT_EQ(artwork.downloadedStickerData(id), drawing);

    // Not in the catalogue: the shipped preview; nothing at all: the missing file.
    const QString shipped = QStringLiteral("Sticker-Brelunot");
    // The catalogue of this test lists one sticker only, so this id falls back to the built-in
    // data without a request and without a new revision.
    EXPECT_EQ(runTask(artwork.stickerData(shipped)), zelvo::BuiltInSticker::data(shipped));
    EXPECT_EQ(failureOf([&] { return artwork.stickerData(QStringLiteral("Sticker-Nowhere")); }), Kind::missingFile);
    EXPECT_EQ(artwork.stickerRevision(), 2);
}

TEST(OptionalArtworkTest, WallpapersAndSoundsComeAsCheckedFiles)
{
    ArtworkFixture fixture;
    const QByteArray wallpaper = QByteArrayLiteral("<svg>dunes</svg>");
    const QByteArray sound = QByteArrayLiteral("RIFF a short sound");
    const Asset wall = assetOf(wallpaper);
    const Asset tone = assetOf(sound, QStringLiteral("wav"));
    fixture.serve(wall, wallpaper);
    fixture.serve(tone, sound);
    // The first argument, the catalogue of stickers and icons, stays empty: wallpapers and sounds
    // come from the second one alone.
    OptionalArtwork artwork(fixture.setup(
        {}, {.wallpapers = {{QStringLiteral("Dunes"), wall}}, .sounds = {{QStringLiteral("Gong"), tone}}}));
    int redraws = 0;
    QObject::connect(&artwork, &OptionalArtwork::wallpaperRevisionChanged, [&] { ++redraws; });

    EXPECT_TRUE(artwork.offersWallpaper(QStringLiteral("Dunes")));
    // Names are looked up by kind, so a wallpaper's name does not answer for a sound.
    EXPECT_FALSE(artwork.offersSound(QStringLiteral("Dunes")));
    EXPECT_EQ(artwork.downloadedWallpaperFile(QStringLiteral("Dunes")), std::nullopt);
    // Wallpapers and sounds are handed out as paths in the kept folder rather than as bytes. The
    // second call returns the same path but must not raise the revision again.
    EXPECT_EQ(runTask(artwork.wallpaperFile(QStringLiteral("Dunes"))), fixture.keptFile(wall));
    EXPECT_EQ(artwork.wallpaperRevision(), 1);
    EXPECT_EQ(runTask(artwork.wallpaperFile(QStringLiteral("Dunes"))), fixture.keptFile(wall));
    EXPECT_EQ(redraws, 1) << "a wallpaper on disk redraws nothing";
    EXPECT_EQ(runTask(artwork.soundFile(QStringLiteral("Gong"))), fixture.keptFile(tone));
    EXPECT_EQ(artwork.downloadedSoundFile(QStringLiteral("Gong")), fixture.keptFile(tone));

    // Checked once in full, a file is trusted while its size holds; another size is fetched again.
    writeFile(fixture.keptFile(tone), QByteArray(sound).replace('a', 'e'));
    EXPECT_FALSE(artwork.needsDownload(tone));
    writeFile(fixture.keptFile(tone), sound + "!");
    EXPECT_TRUE(artwork.needsDownload(tone));
    // Shares the folder but starts with no record of checked files.
    OptionalArtwork fresh(fixture.setup());
    // Puts the size back to 18 with wrong content, so that only hashing can reveal the difference.
    writeFile(fixture.keptFile(tone), QByteArray(sound).replace('a', 'e'));
    EXPECT_TRUE(fresh.needsDownload(tone)) << "a new run hashes the file again";

    try {
        // The line after this one is reached only if no error is thrown, so a silent success also
        // fails the test.
        runTask(artwork.wallpaperFile(QStringLiteral("Nowhere")));
        ADD_FAILURE() << "an unlisted wallpaper";
    } catch (const ArtworkError& error) {
        EXPECT_EQ(error.kind(), Kind::missingFile);
    }

    // Only over TLS or from this machine's relay: a plain address elsewhere is not asked at all.
    for (const char* address : {"http://relais.example", "http://localhost.example", "ftp://127.0.0.1"}) {
        OptionalArtwork::Setup plain =
            fixture.setup({}, {.wallpapers = {}, .sounds = {{QStringLiteral("Gong"), tone}}});
        // A folder of its own keeps the sound fetched earlier from answering in place of the
        // relay.
        plain.directory = fixture.kept.filePath(QStringLiteral("elsewhere"));
        plain.relay = QUrl(QString::fromLatin1(address));
        OptionalArtwork remote(std::move(plain));
        try {
            runTask(remote.soundFile(QStringLiteral("Gong")));
            ADD_FAILURE() << address;
        } catch (const ArtworkError& error) {
            EXPECT_EQ(error.kind(), Kind::badServerResponse) << address;
        }
        EXPECT_EQ(remote.downloadedSoundFile(QStringLiteral("Gong")), std::nullopt);
    }
}

TEST(OptionalArtworkTest, CataloguesAreReadWholeOrNotAtAll)
{
    const auto read = OptionalArtwork::readCatalog(
        R"({"stickers": {"Sticker-A": {"sha256": "ab", "size": 3}}, "icons": {"Nuit": {"sha256": "cd", "size": 4, "fileExtension": "svg"}}})");
    ASSERT_TRUE(read);
    // An entry without a fileExtension is valid and leaves the field unset; it equals an asset
    // built without one.
    EXPECT_EQ(read->stickers.at(QStringLiteral("Sticker-A")), (Asset{.sha256 = QStringLiteral("ab"), .size = 3}));
    EXPECT_EQ(read->icons.at(QStringLiteral("Nuit")).fileExtension, QStringLiteral("svg"));
    // In order: no icons key, no sha256, a fractional size, an extension that is not a string, an
    // array at the top, and no JSON at all. One bad entry is enough to reject the whole catalogue.
    for (const char* faulty :
         {R"({"stickers": {}})", R"({"stickers": {"A": {"size": 3}}, "icons": {}})",
          R"({"stickers": {"A": {"sha256": "ab", "size": 2.5}}, "icons": {}})",
          R"({"stickers": {"A": {"sha256": "ab", "size": 2, "fileExtension": 1}}, "icons": {}})", "[]", "not json"})
        EXPECT_FALSE(OptionalArtwork::readCatalog(faulty)) << faulty;
    // Empty groups are accepted, but both keys must be present, as the next line shows.
    EXPECT_TRUE(OptionalArtwork::readMobileCatalog(R"({"wallpapers": {}, "sounds": {}})"));
    EXPECT_FALSE(OptionalArtwork::readMobileCatalog(R"({"wallpapers": {}})"));

    // A catalogue cannot name a file outside the folder.
    for (const auto& [sha256, extension] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("../../etc/passwd"), QStringLiteral("png")},
                                                  {QString(64, QLatin1Char('a')), QStringLiteral("png/..")}}) {
        // The second pair has a digest of the proper length, so there the extension alone must
        // cause the refusal.
        const Asset asset{.sha256 = sha256, .size = 1, .fileExtension = extension};
        EXPECT_EQ(asset.storedName(), std::nullopt) << sha256.toStdString();
    }
}

// Nine missing stickers: four workers, positions 0/4/8, 1/5, 2/6 and 3/7, never more than four
// requests at once; one redraw for the whole run, and a second run while one goes does nothing.
TEST(OptionalArtworkTest, ThePreparationFetchesFourAtATime)
{
    ArtworkFixture fixture;
    OptionalArtwork::Catalog catalog;
    std::vector<Asset> order;
    std::map<std::string, QByteArray> bodies;
    for (int i = 0; i < 9; ++i) {
        const QByteArray bytes = QByteArrayLiteral("<svg>sticker ") + QByteArray::number(i) + "</svg>";
        const Asset asset = assetOf(bytes);
        catalog.stickers.emplace(QStringLiteral("Sticker-%1").arg(i), asset);
        bodies.emplace(artworkPath(asset), bytes);
    }
    // Takes the order from the catalogue itself, because the positions handed to the workers
    // follow it and not the numbers in the loop above. This has to come before the kept sticker is
    // added, so that it lists the nine missing ones only.
    for (const auto& [id, asset] : catalog.stickers)
        order.push_back(asset);
    // One already kept and valid is not fetched.
    const QByteArray present = QByteArrayLiteral("<svg>present</svg>");
    catalog.stickers.emplace(QStringLiteral("Sticker-present"), assetOf(present));
    QDir().mkpath(fixture.kept.filePath(QStringLiteral("zelvochat/artwork")));
    writeFile(fixture.keptFile(assetOf(present)), present);

    // Holds requests back so that the test can see how many run at the same time. The relay's
    // handlers and the test both use it, and the mutex guards all of its fields.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int active = 0;
        int most = 0;
        bool open = false;
        std::vector<std::string> arrived;
    };
    // Shared ownership, because the handler registered with the relay keeps its copy after this
    // local is gone; the fixture is declared earlier and destroyed later.
    auto gate = std::make_shared<Gate>();
    fixture.relay.on("GET", "/artwork/.*",
                     [gate, bodies](const parlume::relay::HttpRequest& req, parlume::relay::HttpResponse& res) {
                         std::unique_lock lock(gate->mutex);
                         gate->arrived.push_back(req.path);
                         // Counts the request first and then records the peak, so a fifth
                         // simultaneous request would leave 5 here for good.
                         gate->most = std::max(gate->most, ++gate->active);
                         gate->changed.notify_all();
                         // Waiting releases the mutex, which lets further requests come in and be
                         // counted while this one is held. Once open is set, later requests pass
                         // straight through.
                         gate->changed.wait(lock, [&] { return gate->open; });
                         --gate->active;
                         res.status = 200;
                         res.set_content(bodies.at(req.path).toStdString(), "application/octet-stream");
                     });

    OptionalArtwork artwork(fixture.setup(catalog));
    int redraws = 0;
    QObject::connect(&artwork, &OptionalArtwork::stickerRevisionChanged, [&] { ++redraws; });
    Started<void> preparing(artwork.prepareStickers());
    EXPECT_TRUE(artwork.preparing());
    // Events must keep running here, since the client sends its requests from this thread's event
    // loop. The lock is taken for each look only, so the handlers can go on between them.
    ASSERT_TRUE(processEventsUntil([&] {
        std::lock_guard lock(gate->mutex);
        return gate->active == 4;
    }));
    // The gate is still closed, so the first run cannot have ended. If this call waited for that
    // run, it would never come back.
    runTask(artwork.prepareStickers()); // returns at once: one run at a time
    {
        std::lock_guard lock(gate->mutex);
        // Four requests may arrive in any order, so both lists are sorted before they are
        // compared. With four workers the first positions are 0, 1, 2 and 3.
        std::vector<std::string> first = gate->arrived;
        std::sort(first.begin(), first.end());
        std::vector<std::string> expected;
        for (std::size_t k = 0; k < 4; ++k)
            expected.push_back(artworkPath(order[k]));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(first, expected) << "each worker starts with its own first position";
        // Opened under the lock, so no handler can miss the change between testing the flag and
        // going to sleep. The block then ends and frees the mutex, which the handlers need in
        // order to wake up.
        gate->open = true;
        gate->changed.notify_all();
    }
    ASSERT_TRUE(processEventsUntil([&] { return preparing.done(); }));
    preparing.finish();
    // Exactly four: fewer would mean the workers do not run side by side, more would break the
    // limit.
    EXPECT_EQ(gate->most, 4);
    // Nine missing stickers and nine requests: the kept one was not asked for and none was fetched
    // twice.
    EXPECT_EQ(gate->arrived.size(), 9u);
    EXPECT_EQ(redraws, 1);
    EXPECT_FALSE(artwork.preparing());
    EXPECT_EQ(artwork.runningDownloads(), 0u);

    // Everything kept: nothing is fetched, nothing redrawn, and the run never starts.
    runTask(artwork.prepareStickers());
    EXPECT_EQ(gate->arrived.size(), 9u);
    EXPECT_EQ(redraws, 1);
}

// The catalogues the application carries name exactly the files the relay program serves: every
// entry fetched through the relay passes its check.
TEST(OptionalArtworkTest, TheShippedCataloguesMatchTheServedFiles)
{
    const auto catalog = OptionalArtwork::shippedCatalog();
    const auto media = OptionalArtwork::shippedMobileCatalog();
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(media);
    // Equal sizes together with the loop below show that the catalogue has the ids of the built-in
    // table and no others.
    EXPECT_EQ(catalog->stickers.size(), zelvo::BuiltInSticker::tableSize);
    for (const zelvo::BuiltInSticker::Row& row : zelvo::BuiltInSticker::table())
        EXPECT_TRUE(catalog->stickers.contains(zelvo::BuiltInSticker::id(row))) << row.suffix;
    EXPECT_FALSE(catalog->icons.empty());
    EXPECT_FALSE(media->wallpapers.empty());
    EXPECT_FALSE(media->sounds.empty());

    // The relay program as the run command starts it: no folder given, the one the build filled.
    QTemporaryDir kept;
    QProcess program;
    // The helper supplies the port and the callback turns it into arguments. A port of 0 in the
    // result means the program did not start, and its output is then printed.
    const parlume::testing::RelayProgramStart started =
        parlume::testing::startRelayProgram(program, QStringLiteral(PARLUME_RELAY_PROGRAM), [&](quint16 port) {
            return QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                               QStringLiteral("--state"), kept.filePath(QStringLiteral("state.db"))};
        });
    ASSERT_NE(started.port, 0) << started.output.toStdString();
    // Set up once the program is known to run, so that it is stopped however the test ends. The
    // guard is declared after the process and the folder, so it runs before either is destroyed.
    const auto stop = qScopeGuard([&] {
        program.terminate();
        program.waitForFinished();
    });
    OptionalArtwork artwork({.directory = kept.filePath(QStringLiteral("artwork")),
                             .relay = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(started.port)),
                             .catalog = catalog,
                             .media = media});
    runTask(artwork.prepareStickers());
    // One for the whole run, however many stickers it fetched, unlike single sticker calls, which
    // each raise it.
    EXPECT_EQ(artwork.stickerRevision(), 1);
    // Names each sticker that the run did not leave on disk with the right size and digest.
    for (const auto& [id, asset] : catalog->stickers)
        EXPECT_FALSE(artwork.needsDownload(asset)) << id.toStdString();
    // The preparation covers stickers only, so icons, wallpapers and sounds are fetched one by
    // one. Any mismatch between an entry and its served file would throw here and be reported by
    // name.
    for (const OptionalArtwork::Assets* assets : {&catalog->icons, &media->wallpapers, &media->sounds})
        for (const auto& [name, asset] : *assets) {
            EXPECT_NO_THROW(runTask(artwork.data(asset))) << name.toStdString();
            EXPECT_FALSE(artwork.needsDownload(asset)) << name.toStdString();
        }
}

} // namespace
