// The problem report form as the running application shows it: Alice's profile composed as the
// entry point does (DesktopServices, the application object, its QML window) on the loopback
// relay. The menu « Aide », « Signaler un problème… » opens it; a picture pasted into the description goes as the
// report's image, a crash report pasted as its excerpt; « Envoyer le rapport » files it and the
// sheet shows its reference; « Terminer » puts it away.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

#include "ZelvoChat/Reports/BugReportAttachments.h"
#include "ZelvoChat/Reports/BugReportForm.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/ReportRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CrashReports.h"
#include "support/DesktopProfile.h"
#include "support/EncodedImage.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

QQuickItem* waitFor(QQuickWindow& window, const char* name)
{
    QQuickItem* item = nullptr;
    processEventsUntil([&] {
        window.grabWindow();
        return (item = drawnOne(window, QString::fromLatin1(name))) != nullptr;
    });
    return item;
}

void saveScreenshot(QQuickWindow& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(name)));
}

TEST(BugReportSheetWindowTest, TheFormTakesAPastedPictureAndExcerptAndShowsTheReference)
{
    WarningWatch watch;
    const TestDevice a = alice();
    TestRelay relay;
    relay.addDevice(a.configuration(relay.address()));
    ManualClock clock;
    DesktopProfile alices(a, accountOf(a, relay.address()), clock, QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
    QQuickWindow& window = alices.window();
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The menu « Aide », « Signaler un problème… ».
    ASSERT_TRUE(processEventsUntil([&] { return shown(&window, QStringLiteral("Aide")) != nullptr; }));
    clickCentre(window, shown(&window, QStringLiteral("Aide")));
    QQuickItem* command = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        window.grabWindow();
        return (command = shown(&window, QStringLiteral("Signaler un problème…"))) != nullptr;
    }));
    clickCentre(window, command);
    QQuickItem* description = waitFor(window, "bugReportDescription");
    ASSERT_TRUE(description);
    // The field stands in a frame of its own: the Basic style draws a text area bare.
    auto* frame = description->property("background").value<QQuickItem*>();
    ASSERT_TRUE(frame && frame->isVisible());
    EXPECT_EQ(frame->objectName(), QStringLiteral("bugReportDescriptionFrame"));
    EXPECT_EQ(frame->size(), description->size());
    EXPECT_GT(frame->property("border").value<QObject*>()->property("width").toInt(), 0);
    zelvo::BugReportForm* form = alices.app().workspace()->bugReport();
    ASSERT_TRUE(form);
    clickCentre(window, description);
    type(&window, "Ecran noir apres la veille");
    EXPECT_EQ(form->description(), QStringLiteral("Ecran noir apres la veille"));

    // A picture on the clipboard, with text beside it: the picture goes, the text stays out.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), encodedImage(photoLikeImage(800, 500), "png"));
    mime->setText(QStringLiteral("ne pas coller"));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keySequence(&window, QKeySequence::Paste);
    ASSERT_TRUE(
        processEventsUntil([&] { return form->attachments()->hasImage() && !form->attachments()->preparingImage(); }));
    EXPECT_EQ(form->description(), QStringLiteral("Ecran noir apres la veille"));

    QGuiApplication::clipboard()->setText(QString::fromStdString(ourCrash()));
    clickCentre(window, waitFor(window, "pasteCrashReport"));
    QQuickItem* showExcerpt = waitFor(window, "showCrashExcerpt");
    ASSERT_TRUE(showExcerpt);
    clickCentre(window, showExcerpt);
    QQuickItem* excerpt = waitFor(window, "crashExcerpt");
    ASSERT_TRUE(excerpt);
    EXPECT_TRUE(excerpt->property("text").toString().startsWith(QStringLiteral("Linux · SIGSEGV\n")));
    saveScreenshot(window, QStringLiteral("problem-report-excerpt.png"));

    clickCentre(window, waitFor(window, "bugReportTabOptions"));
    QQuickItem* picture = waitFor(window, "reportImage");
    ASSERT_TRUE(picture) << "the pasted picture is shown";
    // « Choisir un rapport… » opens where this application writes its crash reports.
    auto* chooser = window.findChild<QObject*>(QStringLiteral("crashReportChooser"));
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->property("currentFolder").toUrl().toString().toStdString(),
              form->reportsFolder().toString().toStdString());
    EXPECT_FALSE(form->reportsFolder().toLocalFile().isEmpty());
    saveScreenshot(window, QStringLiteral("problem-report-picture.png"));

    QQuickItem* send = waitFor(window, "sendBugReport");
    ASSERT_TRUE(send);
    ASSERT_TRUE(send->property("enabled").toBool());
    clickCentre(window, send);
    QQuickItem* receipt = waitFor(window, "bugReportReceipt");
    ASSERT_TRUE(receipt) << form->failure().toStdString();
    const QString reference = receipt->property("text").toString();
    ASSERT_TRUE(reference.startsWith(QStringLiteral("Référence : "))) << reference.toStdString();
    const auto filed = relay.reports().reports();
    ASSERT_EQ(filed.size(), 1u);
    const nlohmann::json& record = filed.begin()->second.record;
    EXPECT_EQ(reference, QStringLiteral("Référence : ") + uuidText(filed.begin()->first));
    EXPECT_TRUE(record.contains("image"));
    EXPECT_TRUE(
        QString::fromStdString(record.at("description").get<std::string>())
            .startsWith(QStringLiteral("Ecran noir apres la veille\n\nRapport de plantage · Extrait technique\n")));
    EXPECT_TRUE(drawnOne(window, QStringLiteral("sendBugReport")) == nullptr) << "the receipt takes the bar's place";

    QQuickItem* done = waitFor(window, "bugReportClose");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->property("text").toString(), QStringLiteral("Terminer"));
    clickCentre(window, done);
    ASSERT_TRUE(processEventsUntil([&] { return alices.app().workspace()->bugReport() == nullptr; }));
    EXPECT_FALSE(alices.app().showBugReport());
}

} // namespace
