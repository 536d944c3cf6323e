// The problem report form over a directory with an account on the test relay: what it sends,
// what a refusal leaves, the ids of its attempts, its attachments read off the main thread, the
// technical data and their preview.

#include "ZelvoChat/Reports/BugReportForm.h"
#include "ZelvoChat/Reports/BugReportAttachments.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "relay/ReportRoutes.h"
#include "support/CrashReports.h"
#include "support/DirectoryStart.h"
#include "support/EncodedImage.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"

namespace {

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::BugReportDraft;
using zelvo::BugReportForm;

// Drives a BugReportForm against a relay running in the same process, then compares what the form
// shows with the record the relay filed under the report's id. A test fills the form, waits in
// settled() for the background work, sends with runTask() and reads both sides. That wait has to
// come between starting an attachment or a crash report and looking at its result, since the
// results land through the event loop. Time is the installation's manual clock, so a figure
// measured over time appears only after a test advances it. The clipboard is shared by the whole
// process and is cleared before each test.
class BugReportFormTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the installation goes before the relay it talks
    // to. A form is a local of its test and goes before them all.
    TestRelay relay;
    const TestDevice a = alice();
    std::unique_ptr<TestInstallation> installation;
    QTemporaryDir folder;

    void SetUp() override
    {
        relay.addDevice(a.configuration(relay.address()));
        // Built here and not as a plain member because its settings need the address of the
        // running relay, the same one the device was just registered with.
        installation = std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
        QGuiApplication::clipboard()->clear();
    }

    // Directory and clock are always the fixture's, whatever the caller passed; the reports folder
    // is replaced only when left empty. That default path is not created here, so a test can look
    // at the form both before and after the folder exists. The form receives raw pointers into the
    // installation and must not outlive it.
    std::unique_ptr<BugReportForm> makeForm(BugReportForm::Inputs inputs = {})
    {
        inputs.directory = installation->directory.get();
        inputs.clock = &installation->clock;
        if (inputs.reportsDirectory.isEmpty()) inputs.reportsDirectory = folder.filePath(QStringLiteral("reports"));
        return std::make_unique<BugReportForm>(std::move(inputs));
    }

    // Until the form's background work is over and its outcome landed.
    static bool settled(const BugReportForm& form)
    {
        // The condition covers both attachments, the crash report being read and a send under way.
        // The result says whether it came true, so callers assert it before they look at anything
        // the work produced.
        return processEventsUntil([&] {
            return !form.attachments()->preparingImage() && !form.attachments()->preparingVideo() &&
                   !form.preparingDiagnostic() && !form.sending();
        });
    }

    // The file is closed by its destructor on return, so the bytes are on disk before the caller
    // hands the path to the form. The open is checked with EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The smallest start of an MP4 file: four size bytes, "ftyp" and a four-letter brand, 12 bytes
    // in all, then zeros up to the requested size. The size must therefore be at least 12.
    static QByteArray mp4(qsizetype size, const char* brand = "isom")
    {
        // The literal is split because "f" is a hexadecimal digit and would be read as part of the
        // \x18 escape. The length 8 is given because the text starts with a zero byte, where a
        // plain C string would end.
        QByteArray bytes("\0\0\0\x18"
                         "ftyp",
                         8);
        bytes.append(brand, 4);
        bytes.append(QByteArray(size - bytes.size(), '\0'));
        return bytes;
    }

    // Returns a copy of the record. An id the relay never filed makes at() throw, which fails the
    // test at that point.
    nlohmann::json filed(const QUuid& id) { return relay.reports().reports().at(id).record; }
};

// ----- Sending ------------------------------------------------------------------------------------

TEST_F(BugReportFormTest, SendsWhatTheUserChoseAndShowsTheReference)
{
    auto form = makeForm();
    EXPECT_EQ(form->closeText(), QStringLiteral("Fermer"));
    // The form takes a position in the list of categories, so the position is looked up and the
    // test does not depend on their order.
    form->setCategory(int(BugReport::allCategories().indexOf(BugReport::Category::calls)));
    // The spaces in front and the line break behind are there to be trimmed: the filed description
    // below has neither.
    form->setDescription(QStringLiteral("  L’appel coupe au bout d’une minute.\n"));
    form->attachments()->prepareImage(encodedImage(640, 480, "jpeg"));
    form->attachments()->loadVideo(QUrl::fromLocalFile(writeFile(QStringLiteral("appel.mp4"), mp4(4096))));
    ASSERT_TRUE(settled(*form));
    ASSERT_TRUE(form->canSend()) << form->failure().toStdString();

    runTask(form->sendNow());
    // The id is read after the send and serves twice: as the reference on the receipt, in capitals
    // without braces, and as the key of the relay's record.
    const QUuid id = form->report().id;
    EXPECT_EQ(form->receipt(), QStringLiteral("Référence : ") + id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(form->closeText(), QStringLiteral("Terminer"));
    const nlohmann::json record = filed(id);
    EXPECT_EQ(record.at("category"), "calls");
    EXPECT_EQ(record.at("description"), "L’appel coupe au bout d’une minute.");
    EXPECT_EQ(record.at("client").at("platform"), "Linux");
    EXPECT_NE(record.at("client").at("hardware"), "") << "technical data go by default";
    // No call is running in this test, so the call part of the technical data is present with its
    // resting values instead of being left out.
    EXPECT_EQ(record.at("diagnostics").at("callState"), "none");
    EXPECT_EQ(record.at("diagnostics").at("remoteParticipants"), 0);
    EXPECT_EQ(record.at("diagnostics").at("videoTracks"), 0);
    EXPECT_TRUE(record.contains("image"));
    EXPECT_TRUE(record.contains("video"));
}

TEST_F(BugReportFormTest, ARefusalKeepsTheDraftAndAnUnchangedResendRepeatsItsId)
{
    const struct {
        int status;
        QString text;
    } refusals[] = {
        {404, QStringLiteral("Les rapports ne sont pas encore disponibles sur ce relais.")},
        {429, QStringLiteral("La limite de cinq rapports par jour est atteinte. Réessaie demain.")},
        {500,
         QStringLiteral("Envoi impossible. Le rapport et ses pièces jointes sont conservés ici. Tu peux réessayer.")},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.status);
        // A new form for each status, so each draft has an id of its own. The relay keeps the
        // reports of the earlier rounds, which is why the record is looked up by id and not by
        // count.
        auto form = makeForm();
        form->setDescription(QStringLiteral("Ça fige"));
        form->attachments()->prepareImage(encodedImage(64, 48, "png"));
        ASSERT_TRUE(settled(*form));
        // Only the next request is refused. The second send of the same form then reaches the
        // relay normally.
        relay.failNext("POST", "/v1/bug-reports", refusal.status);
        // Sent in the sheet's first second, before the processor's use is measured.
        ASSERT_FALSE(form->diagnostics()->cpuPercent);
        runTask(form->sendNow());
        EXPECT_EQ(form->failure(), refusal.text);
        EXPECT_TRUE(form->receipt().isEmpty());
        EXPECT_EQ(form->description(), QStringLiteral("Ça fige"));
        EXPECT_TRUE(form->attachments()->hasImage());
        // Kept to compare with the second attempt: if an unchanged draft took a new id, a report
        // whose first answer was lost could be filed twice.
        const QUuid first = form->report().id;

        // Measured meanwhile, the same choices are still the same report.
        installation->clock.advance(1s);
        ASSERT_TRUE(processEventsUntil([&] { return form->diagnostics()->cpuPercent.has_value(); }));
        runTask(form->sendNow());
        EXPECT_TRUE(form->failure().isEmpty());
        EXPECT_EQ(form->receipt(), QStringLiteral("Référence : ") + uuidText(first));
        // The second attempt carries a figure the first lacked and still has the same id, so the
        // id follows the user's choices and not the measured content.
        EXPECT_TRUE(filed(first).at("diagnostics").contains("cpuPercent"));
    }

    // The opposite case: one added character between the refusal and the next send gives a new id.
    // Nothing is filed under the old one, since its only attempt was refused.
    auto form = makeForm();
    form->setDescription(QStringLiteral("Ça fige"));
    relay.failNext("POST", "/v1/bug-reports", 500);
    runTask(form->sendNow());
    const QUuid first = form->report().id;
    form->setDescription(QStringLiteral("Ça fige !"));
    runTask(form->sendNow());
    EXPECT_NE(form->report().id, first) << "a changed draft is another report";
    EXPECT_EQ(relay.reports().reports().count(first), 0u);
}

TEST_F(BugReportFormTest, TheSendButtonWaitsForTextAnAccountAndTheAttachments)
{
    // The length is taken after trimming and has to reach three. The second text has seven
    // characters with its spaces and line breaks, but only "ab" is left, so it stays unsendable
    // like the first. The last one sits exactly on the upper limit.
    const struct {
        QString description;
        bool sendable;
    } texts[] = {
        {QStringLiteral("ab"), false},
        {QStringLiteral(" \n ab \n"), false},
        {QStringLiteral("abc"), true},
        {QString(4000, u'x'), true},
    };
    auto form = makeForm();
    for (const auto& text : texts) {
        SCOPED_TRACE(text.description.size());
        form->setDescription(text.description);
        EXPECT_EQ(form->canSend(), text.sendable);
    }
    // Typed or pasted beyond the limit, the first 4000 scalars stay: a scalar outside the basic
    // plane counts once.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Each face takes two UTF-16 units, so the text is 8002 units long and 8000 are kept. A cut at
    // 4000 units would leave only 2000 faces.
    form->setDescription(face.repeated(4001));
    EXPECT_EQ(form->description(), face.repeated(4000));
    form->setDescription(QStringLiteral("Écran noir"));
    // A photo whose conversion takes far longer than the look that follows.
    form->attachments()->prepareImage(encodedImage(photoLikeImage(4000, 3000), "png"));
    EXPECT_FALSE(form->canSend()) << "while the picture is converted";
    ASSERT_TRUE(settled(*form));
    EXPECT_TRUE(form->canSend());

    // An installation without settings has no account. Sending from its form ends quietly, with no
    // failure text and no request filed.
    TestInstallation unconfigured(a.identity, std::nullopt);
    BugReportForm orphan({.directory = unconfigured.directory.get(), .clock = &unconfigured.clock});
    orphan.setDescription(QStringLiteral("Écran noir"));
    EXPECT_FALSE(orphan.canSend()) << "no account to file it under";
    runTask(orphan.sendNow());
    EXPECT_TRUE(orphan.failure().isEmpty());
    // The whole map can be checked because the configured form above was never sent either.
    EXPECT_TRUE(relay.reports().reports().empty());
}

// ----- Attachments --------------------------------------------------------------------------------

TEST_F(BugReportFormTest, OnlyTheLatestPictureLands)
{
    auto form = makeForm();
    // A second picture while the first converts: only the second is attached, whichever ends first.
    form->attachments()->prepareImage(encodedImage(photoLikeImage(3000, 2000), "png"));
    form->attachments()->prepareImage(encodedImage(300, 200, "png"));
    ASSERT_TRUE(settled(*form));
    // settled() may return as soon as the second picture is in, with the first still converting in
    // the pool. Waiting for the pool and then draining the events lets that late result arrive, so
    // the checks below show that it was dropped.
    QThreadPool::globalInstance()->waitForDone();
    drainEvents();
    ASSERT_TRUE(form->attachments()->hasImage());
    EXPECT_EQ(QImage::fromData(*form->report().image).size(), QSize(300, 200));
    EXPECT_TRUE(form->failure().isEmpty());

    // Bytes that are no picture: the earlier one stays, with a word why.
    form->attachments()->prepareImage(QByteArray("pas une image"));
    // The failed conversion still has to land before its text can be read, so a refusal is waited
    // for like a success.
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(form->failure(), BugReportForm::imageRefusedText);
    EXPECT_EQ(QImage::fromData(*form->report().image).size(), QSize(300, 200));

    // Removed while converting: nothing comes of it.
    form->attachments()->prepareImage(encodedImage(photoLikeImage(2000, 1500), "png"));
    // Removal ends the preparing state at once, without waiting for the conversion. Its result
    // still arrives later and must not bring the picture back.
    form->attachments()->removeImage();
    EXPECT_FALSE(form->attachments()->preparingImage());
    QThreadPool::globalInstance()->waitForDone();
    drainEvents();
    EXPECT_FALSE(form->attachments()->hasImage());
    // The refusal text of the previous step is gone as well, so the abandoned conversion left
    // neither a picture nor a message.
    EXPECT_TRUE(form->failure().isEmpty());

    // The clipboard's picture, or a word that there is none.
    QGuiApplication::clipboard()->setText(QStringLiteral("légende"));
    form->attachments()->pasteImage();
    EXPECT_EQ(form->failure(), BugReportForm::noImageText);
    // The return value tells the caller whether the picture was taken. False leaves the normal
    // text paste to the field, so no failure is needed here, unlike pasteImage() just above.
    EXPECT_FALSE(form->attachments()->pasteImageIntoDescription()) << "text is pasted as text";
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), encodedImage(120, 80, "png"));
    mime->setText(QStringLiteral("légende"));
    // The clipboard takes ownership of the mime data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_TRUE(form->attachments()->pasteImageIntoDescription());
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(QImage::fromData(*form->report().image).size(), QSize(120, 80));
    EXPECT_TRUE(form->description().isEmpty()) << "the picture is taken in place of the text";
    // A TIFF alone, as some programs copy a picture.
    auto* tiff = new QMimeData;
    tiff->setData(QStringLiteral("image/tiff"), encodedImage(90, 60, "tiff"));
    QGuiApplication::clipboard()->setMimeData(tiff);
    form->attachments()->pasteImage();
    ASSERT_TRUE(settled(*form));
    EXPECT_TRUE(form->failure().isEmpty()) << form->failure().toStdString();
    EXPECT_EQ(QImage::fromData(*form->report().image).size(), QSize(90, 60));
}

TEST_F(BugReportFormTest, AVideoIsReadOffTheMainThreadAndARefusalKeepsTheEarlierOne)
{
    auto form = makeForm();
    // An accepted video comes first, so each refusal below has something to preserve.
    form->attachments()->loadVideo(QUrl::fromLocalFile(writeFile(QStringLiteral("essai.mp4"), mp4(2048))));
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(form->attachments()->videoName(), QStringLiteral("essai.mp4"));

    // Each file breaks one condition the accepted one meets. The first has the right brand but is
    // 30 MiB, the second has the accepted size but another brand, and the third is 15 bytes with
    // no "ftyp" at all.
    const struct {
        QString name;
        QByteArray bytes;
    } refused[] = {
        {QStringLiteral("grand.mp4"), mp4(30 * 1024 * 1024)},
        {QStringLiteral("telephone.3gp"), mp4(2048, "3gp4")},
        {QStringLiteral("court.mp4"), QByteArray(15, 'x')},
    };
    for (const auto& file : refused) {
        SCOPED_TRACE(file.name.toStdString());
        form->attachments()->loadVideo(QUrl::fromLocalFile(writeFile(file.name, file.bytes)));
        ASSERT_TRUE(settled(*form));
        EXPECT_EQ(form->failure(), BugReportForm::videoRefusedText);
        EXPECT_EQ(form->attachments()->videoName(), QStringLiteral("essai.mp4"));
    }
    // This path was never written. A file that cannot be opened gives the same message as one that
    // is refused for its content.
    form->attachments()->loadVideo(QUrl::fromLocalFile(folder.filePath(QStringLiteral("absente.webm"))));
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(form->failure(), BugReportForm::videoRefusedText);
    form->attachments()->removeVideo();
    EXPECT_TRUE(form->attachments()->videoName().isEmpty());
}

TEST_F(BugReportFormTest, TheCrashExcerptIsTakenOnceAndReadFromTheFolderAFileOrTheClipboard)
{
    // The expected excerpt comes from parsing the same text that is later written to a file, so
    // both routes are held to one result.
    const auto crash = MacDiagnosticReport::fromText(QString::fromStdString(ourCrash()));
    auto form = makeForm({.detectedCrash = crash});
    EXPECT_TRUE(form->detectedCrash());
    EXPECT_EQ(form->excerpt(), crash.excerpt);
    EXPECT_TRUE(form->canSend()) << "the excerpt alone is a report";
    EXPECT_TRUE(form->report().description.startsWith(QStringLiteral("Rapport de plantage · Extrait technique\n")));
    // Changing tabs and coming back must not attach the detected crash again. The form still
    // remembers that there was one, which is a separate fact from the excerpt being attached.
    form->removeCrashReport();
    form->setTab(1);
    form->setTab(0);
    EXPECT_TRUE(form->excerpt().isEmpty()) << "removed, it stays removed";
    EXPECT_TRUE(form->detectedCrash());

    // « Choisir un rapport… » opens where the reports are written, once there is such a folder.
    EXPECT_EQ(form->reportsFolder(), QUrl::fromLocalFile(QDir::homePath()));
    // Creating the folder is enough to change the answer: the form looks again at each call and
    // until then falls back to the home folder.
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("reports"))));
    EXPECT_EQ(form->reportsFolder(), QUrl::fromLocalFile(folder.filePath(QStringLiteral("reports"))));

    const struct {
        QString clipboard;
        QString failure;
    } pastes[] = {
        {QString(), BugReportForm::noReportTextText},
        {QStringLiteral("Bonjour"), BugReportForm::unreadableReportText},
    };
    for (const auto& paste : pastes) {
        QGuiApplication::clipboard()->setText(paste.clipboard);
        form->pasteCrashReport();
        ASSERT_TRUE(settled(*form));
        EXPECT_EQ(form->failure(), paste.failure);
        EXPECT_TRUE(form->excerpt().isEmpty());
    }
    // The folder exists by now but holds no report, so this is the case of an empty folder.
    form->attachLatestReport();
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(form->failure(), BugReportForm::noRecentReportText);

    // Read from « Autres options », it shows where the user sees it.
    form->setTab(1);
    form->chooseCrashReport(
        QUrl::fromLocalFile(writeFile(QStringLiteral("ZelvoChat-1.ips"), QByteArray::fromStdString(ourCrash()))));
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(form->excerpt(), crash.excerpt);
    EXPECT_EQ(form->tab(), 0);
    EXPECT_TRUE(form->failure().isEmpty());

    // Too long with it: the user is told by how much to shorten, and the excerpt is never cut.
    form->setDescription(QString(4000 - 10, u'x'));
    // The excess is counted in scalars over the composed description, and the same number has to
    // appear in the text shown to the user.
    const qsizetype over = BugReportDraft::scalarCount(form->report().description) - 4000;
    ASSERT_GT(over, 0);
    EXPECT_FALSE(form->canSend());
    EXPECT_EQ(form->shortenText(),
              QStringLiteral("Raccourcis la description de %1 caractères pour joindre ce rapport.").arg(over));
}

// ----- Technical data and the preview -------------------------------------------------------------

TEST_F(BugReportFormTest, ThePreviewShowsWhatWouldLeaveWithoutTheAttachmentsBytes)
{
    auto form = makeForm({.conversationPerformance = QStringLiteral("Envoi d’un message · 120 ms · Terminé")});
    form->setDescription(QStringLiteral("Lent"));
    // Parses the preview afresh at each call, so each expectation sees the form as it is at that
    // moment.
    const auto preview = [&] { return QJsonDocument::fromJson(form->previewText().toUtf8()).object(); };
    EXPECT_FALSE(preview().value(QStringLiteral("diagnostics")).toObject().contains(QStringLiteral("cpuPercent")));
    installation->clock.advance(1s);
    // Advancing the clock only makes the measurement due. The events have to run before its result
    // shows in the preview.
    ASSERT_TRUE(processEventsUntil([&] {
        return preview().value(QStringLiteral("diagnostics")).toObject().contains(QStringLiteral("cpuPercent"));
    }));
    EXPECT_EQ(preview().value(QStringLiteral("description")).toString(),
              QStringLiteral("Lent\n\nMesures récentes de ZelvoChat\nEnvoi d’un message · 120 ms · Terminé"));

    form->attachments()->prepareImage(encodedImage(64, 48, "png"));
    form->attachments()->loadVideo(QUrl::fromLocalFile(writeFile(QStringLiteral("essai.mp4"), mp4(2048))));
    ASSERT_TRUE(settled(*form));
    // Where the sent report has the attachment's content, the preview has a short line: the format
    // for a picture, the file name for a video.
    EXPECT_TRUE(preview().value(QStringLiteral("image")).toString().startsWith(QStringLiteral("PNG · ")));
    EXPECT_TRUE(preview().value(QStringLiteral("video")).toString().startsWith(QStringLiteral("essai.mp4 · ")));

    // Turning the technical data off removes the diagnostics, blanks the system and the hardware,
    // and takes the recent timings out of the description, leaving only what the user typed.
    form->setIncludeDiagnostics(false);
    const QJsonObject without = preview();
    EXPECT_FALSE(without.contains(QStringLiteral("diagnostics")));
    EXPECT_EQ(without.value(QStringLiteral("client")).toObject().value(QStringLiteral("system")).toString(), QString());
    EXPECT_EQ(without.value(QStringLiteral("client")).toObject().value(QStringLiteral("hardware")).toString(),
              QString());
    EXPECT_EQ(without.value(QStringLiteral("description")).toString(), QStringLiteral("Lent")) << "nor the timings";
}

} // namespace
