// What the user waits for from the media caches and link cards, each beside a baseline measured in
// the same run:
//
// - a cached 5 MB photo opened from the encrypted image cache and decoded to a 512-pixel
//   thumbnail (target 50 ms), beside decoding the same photo from memory;
// - pruning a shelf of 512 files (target 5 ms), beside listing the same folder;
// - the metadata of a 1 MiB page (target 10 ms), and of 1 MiB of tags that never close, which must
//   stay linear, beside lower-casing the same text;
// - a hit of the link card cache (target 50 µs), beside a lookup in a map of URLs.

#include "BenchmarkMain.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Messages/RichLinks.h"
#include "ZelvoChat/Bubble/LinkCardCache.h"
#include "support/TaskRunner.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>

using namespace parlume;

namespace {

// The fixed seed gives the same bytes on every call, so the cached benchmark and its baseline
// decode an identical photo. Random green values leave JPEG little to compress, which is what
// makes 2600 by 1950 pixels weigh megabytes; the photo_MB counter reports the real size.
QByteArray photoOfAbout5MB()
{
    QImage image(2600, 1950, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x + y) % 256, random.bounded(256), (x * 3) % 256);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QImage thumbnail(QByteArray bytes)
{
    // The buffer reads through a pointer to the by-value parameter, which outlives both it and the
    // reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    // Set before read() so that the JPEG decoder can work at a reduced scale instead of producing
    // the full image first. 2600 by 1950 fitted into 512 by 512 gives 512 by 384.
    reader.setScaledSize(size.scaled(512, 512, Qt::KeepAspectRatio));
    return reader.read();
}

// Fixed values, so the account activated in a cache and the account name computed from a second
// call agree.
RelayConfiguration account()
{
    RelayConfiguration c;
    c.address = QStringLiteral("https://relais.example.fr");
    c.deviceID = QStringLiteral("2C1F3B0E-5A47-4D8E-9B61-0F2E3D4C5B6A");
    c.token = QStringLiteral("jeton");
    return c;
}

void BM_CachedPhotoToThumbnail(benchmark::State& state)
{
    // Declared before the cache, so the folder is removed only after the cache is destroyed.
    QTemporaryDir folder;
    EncryptedImageCache cache(folder.filePath(QStringLiteral("cache")), std::nullopt);
    cache.activate(account());
    const QByteArray photo = photoOfAbout5MB();
    const SealedMessageFile sealedPhoto = sealed(photo, QStringLiteral("photo.jpg"), MessageFile::Kind::image, false);
    const QUuid chat = QUuid::createUuid(), message = QUuid::createUuid();
    const QString name = EncryptedImageCache::Account(account()).name;
    // Stands in for the download by handing back the sealed body. The captured body belongs to the
    // closure, not to the coroutine's frame, so the closure is kept in a local that lives through
    // every runTask.
    const EncryptedImageCache::Fetch fetch = [body = sealedPhoto.body]() -> QCoro::Task<AttachmentBytes> {
        co_return AttachmentBytes(body);
    };
    // Untimed first request: it puts the photo in the cache, so that the loop measures opening it
    // from there.
    testing::runTask(cache.cachedFile(sealedPhoto.file, chat, message, name, std::nullopt, fetch, false));
    for (auto _ : state) {
        const AttachmentBytes opened =
            testing::runTask(cache.cachedFile(sealedPhoto.file, chat, message, name, std::nullopt, fetch, false));
        benchmark::DoNotOptimize(thumbnail(opened.toByteArray()));
    }
    state.counters["photo_MB"] = double(photo.size()) / 1e6;
    state.counters["target_ms"] = 50;
}
BENCHMARK(BM_CachedPhotoToThumbnail)->Unit(benchmark::kMillisecond);

void BM_PhotoThumbnailFromMemoryBaseline(benchmark::State& state)
{
    const QByteArray photo = photoOfAbout5MB();
    for (auto _ : state)
        benchmark::DoNotOptimize(thumbnail(photo));
}
BENCHMARK(BM_PhotoThumbnailFromMemoryBaseline)->Unit(benchmark::kMillisecond);

// A shelf of 512 files of 1 KiB in 16 conversations, none expired.
struct Shelf {
    // Member order matters: the cache's path comes from the folder, and the cache is destroyed
    // before the folder is deleted.
    QTemporaryDir folder;
    QString shelf;
    EncryptedImageCache cache{folder.filePath(QStringLiteral("cache")), std::nullopt};
    Shelf()
    {
        cache.activate(account());
        // Read after activate(), and dereferenced unchecked: the setup relies on an active account
        // having a shelf.
        shelf = *cache.shelf();
        const QDateTime later = QDateTime::currentDateTimeUtc().addDays(1);
        for (int i = 0; i < 512; ++i) {
            // Spreads the files evenly, 32 to a conversation: files 1, 17 and 33 all land in
            // chat-1.
            const QString chat = shelf + QStringLiteral("/chat-%1").arg(i % 16);
            QDir().mkpath(chat);
            QFile file(chat + QStringLiteral("/%1").arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(1024, 'x'));
            file.close();
            // Closing first flushes the write, which would otherwise change the modification time
            // after it was set. setFileTime needs an open file, and ReadWrite reopens it without
            // truncating the 1 KiB.
            file.open(QIODevice::ReadWrite);
            // Times run from one day ahead to 511 seconds beyond that, all distinct.
            file.setFileTime(later.addSecs(i), QFileDevice::FileModificationTime);
        }
    }
};

void BM_Prune512Files(benchmark::State& state)
{
    // Built once, outside the timing. As no file is expired, each pass should meet the same 512
    // files.
    Shelf shelf;
    for (auto _ : state)
        shelf.cache.pruneAndScheduleExpiry();
    state.counters["target_ms"] = 5;
}
BENCHMARK(BM_Prune512Files)->Unit(benchmark::kMillisecond);

void BM_List512FilesBaseline(benchmark::State& state)
{
    Shelf shelf;
    for (auto _ : state) {
        int count = 0;
        // Subdirectories is needed because the files sit one level down; the Files filter keeps
        // the chat folders out of the count.
        for (QDirIterator it(shelf.shelf, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++count;
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_List512FilesBaseline)->Unit(benchmark::kMillisecond);

QString pageOf1MiB()
{
    QString page = QStringLiteral(
        "<html><head><title>Une page</title><meta property=\"og:title\" content=\"Le titre\">"
        "<meta name=\"description\" content=\"Un résumé\"><link rel=\"icon\" href=\"/i.png\"></head><body>");
    while (page.size() < RichLinks::longestPageText)
        page +=
            QStringLiteral("<div class=\"c\"><p>Du texte, <a href=\"/x\">un lien</a>, encore du texte.</p></div>\n");
    // The loop overshoots by part of a line, so the cut brings the text to exactly the limit,
    // possibly in the middle of a tag.
    return page.left(RichLinks::longestPageText);
}

QString unclosedTagsOf1MiB()
{
    // Each 59-character fragment opens four tags and never writes a closing bracket. A parser
    // searching to the end of the text from every opening would take quadratic time. The lone
    // quote closes only at the next fragment's quote.
    QString page;
    while (page.size() < RichLinks::longestPageText)
        page += QStringLiteral("<meta a=b c='d <link rel=icon <title <span id=productTitle ");
    return page.left(RichLinks::longestPageText);
}

const QUrl pageURL(QStringLiteral("https://www.amazon.fr/dp/B0CHX1W1XY"));

void BM_Metadata1MiB(benchmark::State& state)
{
    const QString page = pageOf1MiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(RichLinks::metadata(page, pageURL));
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_Metadata1MiB)->Unit(benchmark::kMillisecond);

void BM_MetadataUnclosedTags1MiB(benchmark::State& state)
{
    const QString page = unclosedTagsOf1MiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(RichLinks::metadata(page, pageURL));
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_MetadataUnclosedTags1MiB)->Unit(benchmark::kMillisecond);

void BM_LowerCase1MiBBaseline(benchmark::State& state)
{
    // The same text as BM_Metadata1MiB; toLower() leaves it unchanged, so every pass does equal
    // work.
    const QString page = pageOf1MiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(page.toLower());
}
BENCHMARK(BM_LowerCase1MiBBaseline)->Unit(benchmark::kMillisecond);

void BM_CardCacheHit(benchmark::State& state)
{
    zelvo::LinkCardCache cache(
        [](QUrl url, CancellationToken) -> QCoro::Task<std::optional<zelvo::LinkCardData>> {
            QImage icon(20, 20, QImage::Format_ARGB32);
            // A new QImage has uninitialised pixels, so it is filled before use.
            icon.fill(Qt::red);
            co_return zelvo::LinkCardData{url.host(), icon};
        },
        {});
    const QUrl url(QStringLiteral("https://exemple.fr/article"));
    // Runs the loader once, untimed, so the loop finds the card already there. The timed figure
    // still includes runTask's own cost of driving the coroutine.
    testing::runTask(cache.data(url, std::nullopt));
    for (auto _ : state)
        benchmark::DoNotOptimize(testing::runTask(cache.data(url, std::nullopt)));
    state.counters["target_us"] = 50;
}
BENCHMARK(BM_CardCacheHit)->Unit(benchmark::kMicrosecond);

void BM_UrlMapLookupBaseline(benchmark::State& state)
{
    std::map<QUrl, QString> table;
    for (int i = 0; i < 64; ++i)
        table[QUrl(QStringLiteral("https://exemple.fr/%1").arg(i))] = QString::number(i);
    const QUrl url(QStringLiteral("https://exemple.fr/article"));
    // Makes the lookup a hit among 65 entries, about seven URL comparisons deep in the ordered
    // map.
    table[url] = QStringLiteral("article");
    for (auto _ : state)
        benchmark::DoNotOptimize(table.find(url));
}
BENCHMARK(BM_UrlMapLookupBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
