/*
 * Drives AttachmentSendSheetModel without a window, with Owner in the place of whatever owns the
 * sheet. Owner hands the model its callbacks and records what comes through them: uploads as the
 * sheet prepares them, drafts as they are sent, the sound and the uploads given back. A test
 * builds an Owner, then a sheet over some drafts, runs the transfer with sendAll, and compares the
 * records with the sheet's own state. The callbacks point into the Owner, so it must be declared
 * before the sheet and outlive it.
 */
#include "ZelvoChat/Composer/AttachmentSendSheetCaption.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/AttachmentSendSheetPreview.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using parlume::MessageFile;
using parlume::PhotoAlbum;
using zelvo::AttachmentSendSheetModel;
using zelvo::DraftAttachment;
using zelvo::DraftPhotoUpload;

// By default a plain photo; the kind and the sticker flag are what the tests vary to change the
// sheet's title, form and albums.
DraftAttachment draft(QString name, MessageFile::Kind kind = MessageFile::Kind::image, bool sticker = false)
{
    DraftAttachment d;
    d.name = std::move(name);
    d.kind = kind;
    d.isSticker = sticker;
    d.data = QByteArray("bytes");
    return d;
}

// The names photo-0.jpg, photo-1.jpg and so on are distinct, which Owner relies on: failing and
// preparedFor find a draft by its name.
std::vector<DraftAttachment> photos(int n)
{
    std::vector<DraftAttachment> list;
    for (int i = 0; i < n; ++i)
        list.push_back(draft(QStringLiteral("photo-%1.jpg").arg(i)));
    return list;
}

// A door that is never knocked on: the test's discards are recorded, not sent.
parlume::RelayConfiguration configuration()
{
    parlume::RelayConfiguration c;
    c.address = QStringLiteral("http://127.0.0.1:9");
    c.deviceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    c.token = QString(43, QLatin1Char('a'));
    return c;
}

// The owner's side of the sheet, recorded.
struct Owner {
    // One call to prepare. earlier is the upload the sheet asked this one to follow, null when it
    // follows none.
    struct Prepared {
        QString name;
        std::shared_ptr<DraftPhotoUpload> upload;
        std::shared_ptr<DraftPhotoUpload> earlier;
    };
    // One send that succeeded. album and photoBatch are recorded apart because they can differ:
    // the last of 13 photos has photoBatch true and no album.
    struct Sent {
        QString name;
        QString text;
        std::optional<PhotoAlbum> album;
        bool photoBatch;
        std::shared_ptr<DraftPhotoUpload> upload;
    };

    // The callbacks capture this, so the Owner must stay at the same address while a sheet can
    // still call them, its destruction included.
    AttachmentSendSheetModel::Actions actions()
    {
        return {.prepare =
                    [this](const DraftAttachment& d, std::shared_ptr<DraftPhotoUpload> earlier) {
                        // A real upload object, since the tests compare uploads by pointer: the
                        // one passed to send or discard must be the very one returned here.
                        auto upload = std::make_shared<DraftPhotoUpload>(
                            QUuid::createUuid(),
                            parlume::AttachmentDraftTransport{parlume::RelayDoor(configuration(), clock),
                                                              parlume::RelayRequest{}},
                            clock);
                        prepared.push_back({d.name, upload, std::move(earlier)});
                        return upload;
                    },
                .send = [this](DraftAttachment d, QString text, std::optional<PhotoAlbum> album, bool batch,
                               std::shared_ptr<DraftPhotoUpload> upload) -> QCoro::Task<void> {
                    // A listed name fails once: it is taken off before the throw, so the next
                    // attempt succeeds. The throw comes before the recording, so sent holds
                    // successes only.
                    if (failing.contains(d.name)) {
                        failing.removeOne(d.name);
                        throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
                    }
                    sent.push_back({d.name, text, album, batch, upload});
                    co_return;
                },
                .playUpload = [this] { ++sounds; },
                .discard = [this](const std::shared_ptr<DraftPhotoUpload>& u) { discarded.push_back(u); }};
    }

    // The first upload prepared under that name, or null. The pointer goes into the prepared
    // vector, so a later prepare may invalidate it.
    const Prepared* preparedFor(const QString& name) const
    {
        for (const auto& p : prepared)
            if (p.name == name) return &p;
        return nullptr;
    }

    // Declared before the vectors, so destroyed after them and the uploads they hold, which were
    // built with this clock.
    parlume::ManualClock clock;
    std::vector<Prepared> prepared;
    std::vector<Sent> sent;
    QStringList failing;
    std::vector<std::shared_ptr<DraftPhotoUpload>> discarded;
    int sounds = 0;
};

// Runs one whole attempt, until the transfer ends or stops at a failure. Calling it again sends
// what the failure left in the sheet.
void sendAll(AttachmentSendSheetModel& sheet)
{
    sheet.startSending();
    parlume::testing::runTask(sheet.transferFinished());
}

TEST(AttachmentSendSheetTest, TitlesFormsAndListHeights)
{
    using Form = AttachmentSendSheetModel::Form;
    using Kind = MessageFile::Kind;
    // The list heights count 69 a row, so three files give 207; four give 246 rather than 276. The
    // strip shows for two photos but not for one, nor for a photo beside a document. A sticker
    // counts as a photo in the title.
    struct Case {
        std::vector<DraftAttachment> files;
        QString title;
        Form form;
        int listHeight;
        bool strip;
    };
    const std::vector<Case> cases{
        {{}, "Joindre des fichiers", Form::empty, 0, false},
        {photos(1), "1 photo", Form::photos, 69, false},
        {{draft("a.pdf", Kind::document)}, "1 fichier", Form::list, 69, false},
        {{draft("a.pdf", Kind::document), draft("b.pdf", Kind::document), draft("c.pdf", Kind::document)},
         "3 fichiers",
         Form::list,
         207,
         false},
        {std::vector<DraftAttachment>(4, draft("d.pdf", Kind::document)), "4 fichiers", Form::list, 246, false},
        {{draft("p.jpg"), draft("a.pdf", Kind::document)}, "2 fichiers", Form::list, 138, false},
        {{draft("p.jpg"), draft("s.png", Kind::image, true)}, "2 photos", Form::photos, 138, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        Owner owner;
        AttachmentSendSheetModel sheet(c.files, {}, owner.actions());
        EXPECT_EQ(sheet.title(), c.title);
        EXPECT_EQ(sheet.form(), c.form);
        EXPECT_EQ(sheet.listHeight(), c.listHeight);
        EXPECT_EQ(sheet.preview()->showsStrip(), c.strip);
        EXPECT_EQ(sheet.sendEnabled(), !c.files.empty());
        EXPECT_EQ(sheet.rows()->rowCount(), int(c.files.size()));
    }
    // An empty sheet sends nothing.
    Owner owner;
    // A caption alone is not enough to send: without a file the sheet never becomes busy.
    AttachmentSendSheetModel empty({}, QStringLiteral("légende"), owner.actions());
    empty.startSending();
    EXPECT_FALSE(empty.busy());
    EXPECT_TRUE(owner.sent.empty());
}

TEST(AttachmentSendSheetTest, PhotosGoUpThreeAtATimeAndOutInAlbumsOfTwelve)
{
    struct Case {
        int photos;
        std::vector<std::optional<std::int64_t>> albumCounts; // per photo sent, none without album
    };
    const std::vector<Case> cases{
        {1, {std::nullopt}},
        {5, std::vector<std::optional<std::int64_t>>(5, 5)},
        {13,
         [] {
             // Thirteen photos make one album of 12, and the one left over goes alone, without an
             // album.
             std::vector<std::optional<std::int64_t>> counts(12, 12);
             counts.push_back(std::nullopt);
             return counts;
         }()},
        {25,
         [] {
             // Two full albums of 12, then a single photo without one.
             std::vector<std::optional<std::int64_t>> counts(24, 12);
             counts.push_back(std::nullopt);
             return counts;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photos);
        Owner owner;
        bool dismissed = false;
        AttachmentSendSheetModel sheet(photos(c.photos), QStringLiteral("Vacances"), owner.actions());
        QObject::connect(&sheet, &AttachmentSendSheetModel::dismissRequested, [&] { dismissed = true; });
        // The first twelve at once, each after the one three places before it.
        ASSERT_EQ(owner.prepared.size(), std::size_t(std::min(c.photos, 12)));
        // This makes three chains: photo 3 follows photo 0, photo 4 follows 1, photo 5 follows 2,
        // then photo 6 follows 3. The first three follow nothing.
        for (std::size_t i = 0; i < owner.prepared.size(); ++i) {
            EXPECT_EQ(owner.prepared[i].earlier, i >= 3 ? owner.prepared[i - 3].upload : nullptr) << i;
        }
        sendAll(sheet);
        ASSERT_EQ(owner.sent.size(), std::size_t(c.photos));
        // Every photo went up once: those past the twelfth as the first ones went out.
        EXPECT_EQ(owner.prepared.size(), std::size_t(c.photos));
        std::optional<QUuid> album;
        for (std::size_t i = 0; i < owner.sent.size(); ++i) {
            const auto& sent = owner.sent[i];
            // The caption goes with the first photo of the whole transfer, not with the first of
            // each album.
            EXPECT_EQ(sent.text, i == 0 ? QStringLiteral("Vacances") : QString()) << i;
            EXPECT_EQ(sent.photoBatch, c.photos >= 2);
            const Owner::Prepared* prepared = owner.preparedFor(sent.name);
            EXPECT_EQ(sent.upload, prepared ? prepared->upload : nullptr) << i;
            ASSERT_EQ(sent.album.has_value(), c.albumCounts[i].has_value()) << i;
            if (!sent.album) continue;
            EXPECT_EQ(sent.album->count, *c.albumCounts[i]);
            // The index starts again with each album: of 25 photos, number 11 has index 11 and
            // number 12 has index 0.
            EXPECT_EQ(sent.album->index, std::int64_t(i % 12));
            // The first photo of each group of twelve sets the id that the rest of its group must
            // share.
            if (i % 12 == 0) album = sent.album->id;
            EXPECT_EQ(sent.album->id, album);
        }
        // One sound for the whole batch, however many albums it fills, and none for a single
        // photo.
        EXPECT_EQ(owner.sounds, c.photos >= 2 ? 1 : 0);
        EXPECT_TRUE(dismissed);
        // Checked while the sheet still exists: an upload that went out with its photo is not
        // given back.
        EXPECT_TRUE(owner.discarded.empty());
    }
}

TEST(AttachmentSendSheetTest, AStickerAmongPhotosGoesWithoutUploadOrAlbum)
{
    Owner owner;
    std::vector<DraftAttachment> files = photos(2);
    // Placed between the two photos, so the sheet has to pass over it when preparing uploads.
    files.insert(files.begin() + 1, draft("sticker.png", MessageFile::Kind::image, true));
    AttachmentSendSheetModel sheet(files, {}, owner.actions());
    EXPECT_EQ(sheet.title(), "3 photos");
    EXPECT_EQ(owner.prepared.size(), 2u);
    EXPECT_EQ(owner.preparedFor("sticker.png"), nullptr);
    sendAll(sheet);
    ASSERT_EQ(owner.sent.size(), 3u);
    // The sticker changes the whole selection: the two photos around it also go without album or
    // batch, although two photos alone would form an album.
    for (const auto& sent : owner.sent) {
        EXPECT_FALSE(sent.album);
        EXPECT_FALSE(sent.photoBatch);
    }
    EXPECT_EQ(owner.sounds, 0);
}

TEST(AttachmentSendSheetTest, AFailedSendKeepsTheRestInTheirAlbumAndTheCaptionGoesOnce)
{
    Owner owner;
    owner.failing = {"photo-1.jpg"};
    AttachmentSendSheetModel sheet(photos(3), QStringLiteral("Légende"), owner.actions());
    sendAll(sheet);
    // photo-0 went out and the transfer stopped at photo-1, so photo-2 was not tried and both
    // remain.
    EXPECT_EQ(sheet.title(), "2 photos");
    EXPECT_EQ(sheet.error(), parlume::MessagingError(parlume::MessagingError::Case::invalidFile).description());
    // The caption already left with photo-0, so it can no longer be edited.
    EXPECT_FALSE(sheet.captionEnabled());
    EXPECT_FALSE(sheet.optionsEnabled());
    EXPECT_TRUE(sheet.sendEnabled());
    ASSERT_EQ(owner.sent.size(), 1u);
    // The upload handed to the failed call is not taken back.
    const auto failedUpload = owner.preparedFor("photo-1.jpg")->upload;

    sendAll(sheet);
    ASSERT_EQ(owner.sent.size(), 3u);
    EXPECT_TRUE(sheet.error().isEmpty());
    EXPECT_EQ(owner.sent[0].text, "Légende");
    // The remaining photos keep the places given at the first attempt, 1 and 2 of 3 under the same
    // id, instead of being renumbered as an album of two.
    for (int i : {1, 2}) {
        EXPECT_EQ(owner.sent[i].text, QString());
        ASSERT_TRUE(owner.sent[i].album);
        EXPECT_EQ(owner.sent[i].album->index, i);
        EXPECT_EQ(owner.sent[i].album->count, 3);
        EXPECT_EQ(owner.sent[i].album->id, owner.sent[0].album->id);
        EXPECT_TRUE(owner.sent[i].photoBatch);
    }
    // The second attempt for photo-1 carries no upload, although one had been prepared for it, as
    // the next check confirms.
    EXPECT_EQ(owner.sent[1].upload, nullptr);
    EXPECT_NE(failedUpload, nullptr);

    // A first draft that fails and then goes still carries the caption.
    Owner second;
    // Here nothing has gone out before the failure, so the caption is still unspent and goes with
    // the retry.
    second.failing = {"photo-0.jpg"};
    AttachmentSendSheetModel again(photos(1), QStringLiteral("Légende"), second.actions());
    sendAll(again);
    sendAll(again);
    ASSERT_EQ(second.sent.size(), 1u);
    EXPECT_EQ(second.sent[0].text, "Légende");
}

TEST(AttachmentSendSheetTest, RemovingAndGoingAwayWithdrawTheUploads)
{
    Owner owner;
    // Held by pointer so that the test can destroy the sheet while the Owner is still there to
    // record the discards.
    auto sheet = std::make_unique<AttachmentSendSheetModel>(photos(3), QString(), owner.actions());
    sheet->select(1);
    EXPECT_EQ(sheet->preview()->name(), "photo-1.jpg");
    sheet->removeSelectedPhoto();
    ASSERT_EQ(owner.discarded.size(), 1u);
    EXPECT_EQ(owner.discarded[0], owner.preparedFor("photo-1.jpg")->upload);
    // With photo-1 gone, the selection falls back to the photo before it.
    EXPECT_EQ(sheet->preview()->name(), "photo-0.jpg");
    EXPECT_EQ(sheet->title(), "2 photos");

    sheet->caption()->appendEmoji(QStringLiteral("🎉"));
    sheet->caption()->appendEmoji(QStringLiteral("👍"));
    EXPECT_EQ(sheet->caption()->text(), "🎉👍");

    sheet.reset();
    // One discard from the removal and two from the photos still in the sheet when it was
    // destroyed.
    EXPECT_EQ(owner.discarded.size(), 3u);
    EXPECT_TRUE(owner.sent.empty());
}

TEST(AttachmentSendSheetTest, PickedFilesAreAppendedOnlyWhenEveryOneIsAccepted)
{
    QTemporaryDir folder;
    // Creates a file of exactly that size, or empties and resizes the one already there, as
    // happens when ok.txt is made a second time.
    auto make = [&](const QString& name, qint64 size) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.resize(size);
        return QUrl::fromLocalFile(out.fileName());
    };
    Owner owner;
    AttachmentSendSheetModel sheet(photos(1), QString(), owner.actions());
    // 25'165'825 bytes is 24 × 1024 × 1024 + 1. The refusal of trop.png also keeps out ok.txt,
    // which is accepted in the next call.
    parlume::testing::runTask(sheet.addFilesNow({make("ok.txt", 10), make("trop.png", 25'165'825)}));
    EXPECT_EQ(sheet.files().size(), 1u);
    EXPECT_TRUE(sheet.showsError());
    EXPECT_FALSE(sheet.loadingFiles());
    parlume::testing::runTask(sheet.addFilesNow({make("ok.txt", 10), make("b.pdf", 5)}));
    ASSERT_EQ(sheet.files().size(), 3u);
    // Picked files follow the ones already in the sheet, in the order given, and a successful pick
    // clears the earlier error.
    EXPECT_EQ(sheet.files()[1].name, "ok.txt");
    EXPECT_FALSE(sheet.showsError());
    EXPECT_EQ(sheet.title(), "3 fichiers");
}

} // namespace

// The caption's popover offers the composer's palette, hands in their dark tone, and a chosen
// emoji goes at the end of the caption with no separator.
TEST(AttachmentSendSheetTest, TheCaptionOffersTheComposersPalette)
{
    Owner owner;
    AttachmentSendSheetModel sheet(photos(1), QStringLiteral("Regarde"), owner.actions());
    const QStringList offered = sheet.caption()->emojis();
    ASSERT_EQ(offered.size(), 63);
    EXPECT_EQ(offered.front(), QStringLiteral("😀"));
    EXPECT_EQ(offered.back(), QStringLiteral("🌙"));
    EXPECT_TRUE(offered.contains(QStringLiteral("👍🏿")));
    // The toned hand begins with the plain one, but contains compares whole strings, so only a
    // separate entry without a tone would match.
    EXPECT_FALSE(offered.contains(QStringLiteral("👍")));
    EXPECT_EQ(offered, zelvo::ComposerMediaDrawer::emojiList());
    sheet.caption()->appendEmoji(QStringLiteral("👍🏿"));
    EXPECT_EQ(sheet.caption()->text(), QStringLiteral("Regarde👍🏿"));
}
