// The attachment bubble's model without a window: where its preview comes from (the cache, its own
// load, nothing once the message expired), when it downloads, what a failure and the retry do, the
// pictures refused before any large allocation, and a sticker's size.

#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Attachments/AttachmentBubbleLabels.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/AttachmentStickerLook.h"
#include "ZelvoChat/Attachments/QuotedPhotoPreviewModel.h"
#include "ZelvoChat/Attachments/SharedMeetingNotesDocument.h"
#include "ZelvoChat/Attachments/SharedMeetingNotesLink.h"
#include "support/EncodedImage.h"
#include "support/TaskRunner.h"

#include <QPointer>

#include <deque>

using namespace std::chrono_literals;
using parlume::AttachmentBytes;
using parlume::Completion;
using parlume::ManualClock;
using parlume::MessageFile;
using parlume::testing::encodedImage;
using parlume::testing::processEventsUntil;
using zelvo::AttachmentBubbleModel;
using zelvo::AttachmentBubbleStore;
using State = zelvo::AttachmentBubbleModel::PreviewState;

namespace {

MessageFile imageFile(const QString& name = QStringLiteral("photo.jpg"))
{
    MessageFile file;
    file.name = name;
    file.size = 5000;
    file.kind = MessageFile::Kind::image;
    file.key = QByteArray(32, 'k');
    return file;
}

struct Fixture {
    ManualClock clock;
    QDateTime date{QDate(2026, 5, 1), QTime(9, 0), Qt::UTC};
    zelvo::AttachmentPreviewCache cache{{.clock = &clock, .currentDate = [this] { return date; }}};
    // Each download waits here until the test answers it.
    std::deque<Completion<QByteArray>> downloads;
    int downloadCount = 0;
    AttachmentBubbleStore store{{
        .download = [this](MessageFile, QUuid, parlume::CancellationToken) -> QCoro::Task<AttachmentBytes> {
            ++downloadCount;
            downloads.emplace_back();
            const Completion<QByteArray> answer = downloads.back();
            AttachmentBytes body = co_await answer;
            co_return body;
        },
        .cache = &cache,
        .currentDate = [this] { return date; },
        .clock = &clock,
    }};
    const QUuid id = QUuid::createUuid();
    QImage still = [] {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }();

    AttachmentBubbleModel& bubble(MessageFile file = imageFile(), std::optional<QDateTime> expiresAt = std::nullopt)
    {
        AttachmentBubbleModel* model = store.bubble(AttachmentBubbleStore::key(id));
        model->setInput({.id = id, .file = std::move(file), .expiresAt = expiresAt});
        return *model;
    }
    void answer(QByteArray bytes)
    {
        ASSERT_FALSE(downloads.empty());
        downloads.front().resolve(std::move(bytes));
        downloads.pop_front();
    }
    void refuse()
    {
        ASSERT_FALSE(downloads.empty());
        downloads.front().fail(std::make_exception_ptr(std::runtime_error("gone")));
        downloads.pop_front();
    }
    bool settlesIn(AttachmentBubbleModel& model, State state)
    {
        return processEventsUntil([&] { return model.previewState() == state; });
    }
};

} // namespace

TEST(AttachmentBubbleModelTest, ACachedStillNeverDownloadsButAGIFOfAnyCaseDownloadsToAnimate)
{
    struct Case {
        const char* name;
        QString fileName;
        bool downloads;
    };
    const std::vector<Case> cases{
        {"a JPEG", QStringLiteral("photo.jpg"), false},
        {"a GIF named in upper case", QStringLiteral("DANSE.GIF"), true},
        {"a GIF", QStringLiteral("danse.gif"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const MessageFile file = imageFile(c.fileName);
        f.cache.insert(f.still, f.id, file, std::nullopt, f.cache.session());
        AttachmentBubbleModel& model = f.bubble(file);
        model.setVisible(true);
        EXPECT_EQ(model.previewState(), State::shown) << "the cached still shows at once";
        EXPECT_DOUBLE_EQ(model.aspect(), 1.5);
        parlume::testing::drainEvents();
        EXPECT_EQ(f.downloadCount, c.downloads ? 1 : 0);
        if (!c.downloads) continue;
        EXPECT_FALSE(model.animates());
        f.answer(QByteArray("GIF89a the whole file"));
        ASSERT_TRUE(processEventsUntil([&] { return model.animates(); }));
        EXPECT_EQ(model.gifData(), QByteArray("GIF89a the whole file"));
        // Off screen, the bubble's own bytes go; the cache keeps the still.
        model.setVisible(false);
        EXPECT_FALSE(model.animates());
        EXPECT_EQ(model.previewState(), State::shown);
    }
}

TEST(AttachmentBubbleModelTest, ADownloadedPhotoIsDecodedCachedAndComesBackAfterItsDiscardOnlyByANewDownload)
{
    Fixture f;
    AttachmentBubbleModel& model = f.bubble();
    model.setVisible(true);
    EXPECT_EQ(model.previewState(), State::loading);
    f.answer(encodedImage(2800, 1400, "png"));
    ASSERT_TRUE(f.settlesIn(model, State::shown));
    EXPECT_EQ(model.previewImage()->size(), QSize(1400, 700)) << "decoded at 1400 pixels at most";
    EXPECT_EQ(f.cache.entryCount(), 1u);
    EXPECT_FALSE(model.preview().isEmpty());
    EXPECT_FALSE(zelvo::AttachmentImages::shared().image(model.preview().path().mid(1)).isNull())
        << "the provider hands the decoded picture over";

    // 300 s later the cache's entry is gone, but the bubble on screen keeps its picture.
    f.clock.advance(300s);
    parlume::testing::drainEvents();
    EXPECT_EQ(f.cache.entryCount(), 0u);
    EXPECT_EQ(model.previewState(), State::shown);
    // Away and back: it downloads and decodes again.
    model.setVisible(false);
    model.setVisible(true);
    EXPECT_EQ(model.previewState(), State::loading);
    EXPECT_EQ(f.downloadCount, 2);
    // Answered, the second download leaves nothing waiting behind the test.
    f.answer(encodedImage(2800, 1400, "png"));
    EXPECT_TRUE(f.settlesIn(model, State::shown));
}

TEST(AttachmentBubbleModelTest, FailuresShowTheRetryButtonAndRetryLoadsAgain)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> answer;
    };
    const std::vector<Case> cases{
        {"a failed download", [](Fixture& f) { f.refuse(); }},
        {"bytes that are no picture", [](Fixture& f) { f.answer(QByteArray("no picture")); }},
        {"a PNG announcing 30,000 × 30,000 pixels",
         [](Fixture& f) { f.answer(parlume::testing::pngAnnouncing(30'000, 30'000)); }},
        {"a GIF announcing 30,000 × 30,000 pixels",
         [](Fixture& f) { f.answer(parlume::testing::gifAnnouncing(30'000, 30'000)); }},
        {"an account reset during the load",
         [](Fixture& f) {
             f.cache.reset();
             f.answer(encodedImage(40, 40, "png"));
         }},
        {"the message expiring during the load",
         [](Fixture& f) {
             f.date = f.date.addSecs(120);
             f.answer(encodedImage(40, 40, "png"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        AttachmentBubbleModel& model = f.bubble(imageFile(), f.date.addSecs(60));
        model.setVisible(true);
        c.answer(f);
        ASSERT_TRUE(f.settlesIn(model, State::failed));
        EXPECT_EQ(f.cache.entryCount(), 0u);
        EXPECT_TRUE(model.showsRetry());
        EXPECT_TRUE(model.labels()->retryShowsText());
    }

    // The retry raises the attempt and the new load starts by clearing the failure.
    Fixture f;
    AttachmentBubbleModel& model = f.bubble();
    model.setVisible(true);
    f.refuse();
    ASSERT_TRUE(f.settlesIn(model, State::failed));
    model.retry();
    EXPECT_EQ(model.previewAttempt(), 1);
    EXPECT_EQ(model.previewState(), State::loading);
    EXPECT_EQ(f.downloadCount, 2);
    f.answer(encodedImage(40, 40, "png"));
    ASSERT_TRUE(f.settlesIn(model, State::shown));
}

TEST(AttachmentBubbleModelTest, AnotherSourceOfBytesKeepsTheModelsAndTheirInputsAndLoadsFromIt)
{
    // A failed photo and a quoted photo on screen, then the transcript turns to another source
    // (another conversation's model): the delegates still hold these models, so they must stay,
    // keep their inputs and load from the new source.
    Fixture f;
    AttachmentBubbleModel& model = f.bubble();
    model.setVisible(true);
    f.refuse();
    ASSERT_TRUE(f.settlesIn(model, State::failed));
    const QString quoteKey = QStringLiteral("citation");
    zelvo::QuotedPhotoPreviewModel* quote = f.store.quotedPhoto(quoteKey);
    f.store.updateQuotes({{quoteKey, {.id = f.id, .file = imageFile()}}});
    quote->setVisible(true);
    f.refuse();
    // A bubble of the old conversation only, which the update right after the switch drops.
    const QUuid gone = QUuid::createUuid();
    AttachmentBubbleModel* old = f.store.bubble(AttachmentBubbleStore::key(gone));
    old->setInput({.id = gone, .file = imageFile()});
    old->setVisible(true);
    f.refuse();

    std::vector<QUuid> asked;
    f.store.setDownload([&](MessageFile, QUuid id, parlume::CancellationToken) -> QCoro::Task<AttachmentBytes> {
        asked.push_back(id);
        co_return encodedImage(60, 30, "png");
    });
    f.store.update({{AttachmentBubbleStore::key(f.id), model.input()}});
    f.store.updateQuotes({{quoteKey, {.id = f.id, .file = imageFile()}}});
    const QPointer<AttachmentBubbleModel> kept(&model);
    const QPointer<zelvo::QuotedPhotoPreviewModel> keptQuote(quote);
    ASSERT_TRUE(f.settlesIn(model, State::shown));
    ASSERT_TRUE(processEventsUntil([&] { return quote->hasPreview(); }));
    parlume::testing::drainEvents();
    EXPECT_TRUE(kept && keptQuote) << "a model a delegate holds was deleted";
    EXPECT_EQ(f.store.bubble(AttachmentBubbleStore::key(f.id)), &model);
    EXPECT_EQ(f.store.quotedPhoto(quoteKey), quote);
    EXPECT_EQ(model.input().id, f.id);
    EXPECT_DOUBLE_EQ(model.aspect(), 2);
    // The quote may find the photo in the cache once the bubble decoded it, or ask for it too.
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(std::count(asked.begin(), asked.end(), f.id), qsizetype(asked.size()))
        << "the dropped bubble asked the new source too";
    EXPECT_EQ(f.downloadCount, 3) << "nothing more went to the old source";
}

TEST(AttachmentBubbleModelTest, ACallsExportedNotesOpenInASheetUntilTheirMessageExpires)
{
    using zelvo::SharedMeetingNotesLink;
    MessageFile notes;
    notes.name = QStringLiteral("Notes de la réunion.html");
    notes.size = 200;
    notes.kind = MessageFile::Kind::document;
    notes.key = QByteArray(32, 'k');
    notes.temporaryMeetingNotes = true;
    // `expiresIn`: none for a message that never expires. `before`: the time that passes between
    // the press and the download's answer. Then the clock runs on by `after`.
    struct Case {
        const char* name;
        std::optional<int> expiresIn;
        int before;
        bool refused;
        int after;
        bool opensSheet;
        bool sheetAfter;
        bool enabledAfter;
    };
    const std::vector<Case> cases{
        {"never expiring", std::nullopt, 0, false, 100'000'000, true, true, true},
        {"open just before the expiry, closed at it", 60, 0, false, 60, true, false, false},
        {"open until just before the expiry", 60, 0, false, 59, true, true, true},
        {"arriving after the expiry", 60, 61, false, 0, false, false, false},
        {"refused", 60, 0, true, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const QDateTime start = f.date;
        const auto pass = [&](int seconds) {
            f.date = f.date.addSecs(seconds);
            f.clock.advance(std::chrono::seconds(seconds));
            parlume::testing::drainEvents();
        };
        std::optional<QDateTime> expiresAt;
        if (c.expiresIn) expiresAt = start.addSecs(*c.expiresIn);
        AttachmentBubbleModel& model = f.bubble(notes, expiresAt);
        EXPECT_EQ(model.content(), AttachmentBubbleModel::Content::meetingNotes);
        EXPECT_FALSE(model.isDocument()) << "no document row";
        SharedMeetingNotesLink* link = model.meetingNotes();
        ASSERT_TRUE(link);
        model.setVisible(true);
        parlume::testing::drainEvents();
        EXPECT_EQ(f.downloadCount, 0) << "nothing is read before a press";
        EXPECT_TRUE(link->canOpen());
        link->open();
        EXPECT_FALSE(link->canOpen()) << "one download at a time";
        pass(c.before);
        if (c.refused)
            f.refuse();
        else
            f.answer("<h1>Budget</h1>");
        ASSERT_TRUE(processEventsUntil([&] { return !link->loading(); }));
        EXPECT_EQ(link->reading() != nullptr, c.opensSheet);
        EXPECT_EQ(link->errorText(), c.refused ? QStringLiteral("gone") : QString());
        pass(c.after);
        EXPECT_EQ(link->reading() != nullptr, c.sheetAfter);
        EXPECT_EQ(link->canOpen(), c.enabledAfter);
        if (c.refused) {
            // Pressed again, the old failure goes while the new download runs.
            link->open();
            EXPECT_TRUE(link->loading());
            EXPECT_TRUE(link->errorText().isEmpty());
            f.answer("");
            ASSERT_TRUE(processEventsUntil([&] { return !link->loading(); }));
            EXPECT_TRUE(link->reading()) << "an empty document opens too";
        }
        if (!link->reading()) continue;
        // Each press opens a document of its own; another file in the same bubble closes it.
        const QPointer<zelvo::SharedMeetingNotesDocument> first(link->reading());
        link->close();
        link->open();
        f.answer("<p>Suite</p>");
        ASSERT_TRUE(processEventsUntil([&] { return link->reading() != nullptr; }));
        EXPECT_NE(link->reading()->url(), first ? first->url() : QUrl());
        MessageFile other = notes;
        other.size = 300;
        model.setInput({.id = f.id, .file = other, .expiresAt = expiresAt});
        EXPECT_FALSE(link->reading());
    }

    Fixture f;
    AttachmentBubbleModel& expired = f.bubble(notes, f.date);
    expired.setVisible(true);
    expired.meetingNotes()->open();
    parlume::testing::drainEvents();
    EXPECT_FALSE(expired.meetingNotes()->canOpen());
    EXPECT_EQ(f.downloadCount, 0) << "an expired message's notes are not fetched";
}

TEST(AttachmentBubbleModelTest, AnExpiredMessageLoadsNothingAndACancelledLoadChangesNothing)
{
    Fixture f;
    AttachmentBubbleModel& expired = f.bubble(imageFile(), f.date);
    expired.setVisible(true);
    parlume::testing::drainEvents();
    EXPECT_EQ(f.downloadCount, 0);
    EXPECT_EQ(expired.previewState(), State::loading);
    // An ordinary picture of an expired message opens nothing.
    expired.open();
    EXPECT_FALSE(zelvo::AttachmentImagePresenter::shared().isOpen());

    Fixture g;
    AttachmentBubbleModel& model = g.bubble();
    model.setVisible(true);
    model.setVisible(false);
    g.refuse();
    parlume::testing::drainEvents();
    EXPECT_EQ(model.previewState(), State::loading) << "a failure after the cancellation is not shown";
}

TEST(AttachmentBubbleModelTest, AStickerSitsAtItsPlacementOrWithinTheBox)
{
    Fixture f;
    MessageFile file = imageFile(QStringLiteral("autocollant.png"));
    file.sticker = true;
    f.cache.insert(f.still, f.id, file, std::nullopt, f.cache.session());
    AttachmentBubbleModel& loose = f.bubble(file);
    EXPECT_EQ(loose.stickerLook()->size(), QSizeF(144, 96));
    EXPECT_EQ(loose.labels()->openLabel(), QStringLiteral("Ouvrir l’autocollant"));

    file.stickerPosition = parlume::StickerPosition::make(500, 500, 96, 30);
    f.cache.insert(f.still, f.id, file, std::nullopt, f.cache.session());
    AttachmentBubbleModel& placed = f.bubble(file);
    EXPECT_EQ(placed.stickerLook()->size(), QSizeF(96, 96));
    EXPECT_EQ(placed.stickerLook()->rotation(), 30);
    // The placement the bubble is given wins over the file's own.
    AttachmentBubbleModel* overridden = f.store.bubble(AttachmentBubbleStore::key(f.id));
    overridden->setInput({.id = f.id, .file = file, .stickerLayout = parlume::StickerPosition::make(100, 100, 200, 0)});
    EXPECT_EQ(overridden->stickerLook()->size(), QSizeF(200, 200));
    EXPECT_EQ(overridden->stickerLook()->rotation(), 0);
}
