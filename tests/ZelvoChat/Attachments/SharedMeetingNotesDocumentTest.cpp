// A call's notes as another participant sent them, read-only: the bytes served once from memory
// behind the content policy, whatever their size or encoding, and the real link and sheet over a
// live web view, where the document's script, image, style sheet and frame load nothing and its
// link leads nowhere, and Escape closes the sheet.

#include "ZelvoChat/Attachments/SharedMeetingNotesDocument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/SharedMeetingNotesLink.h"
#include "support/QmlWindow.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/WebViewText.h"

using parlume::testing::processEventsUntil;
using zelvo::SharedMeetingNotesDocument;

namespace {

// The bytes a qrc address serves, read through Qt's resource path: "qrc:/x" becomes ":/x". An
// address that is no longer served can't be opened and gives an empty array.
QByteArray readServed(const QUrl& url)
{
    QFile file(QLatin1Char(':') + url.path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

TEST(SharedMeetingNotesDocumentTest, TheBytesAreServedOnceFromMemoryBehindThePolicy)
{
    // 2,097,162 letters and 7 bytes of tags make 2,097,169 bytes, just over the 2,097,152 of two
    // mebibytes.
    const QByteArray big = "<p>" + QByteArray(2 * 1024 * 1024 + 10, 'a') + "</p>";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // The bytes are read as UTF-8 whatever the document declares: a stray E9 or FF becomes U+FFFD,
    // while C3 A9 stays « é » even under a tag naming iso-8859-1.
    const std::vector<Case> cases{
        {"a document", "<!doctype html><h1>Budget</h1>", QStringLiteral("<!doctype html><h1>Budget</h1>")},
        {"bytes that are not UTF-8", "caf\xE9 \xFF!", QStringLiteral("caf\uFFFD \uFFFD!")},
        {"a document naming another charset", "<meta charset=\"iso-8859-1\">Valid\xC3\xA9",
         QStringLiteral("<meta charset=\"iso-8859-1\">Validé")},
        {"more than two mebibytes", big, QString::fromLatin1(big)},
        {"nothing", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedMeetingNotesDocument document(c.bytes);
        EXPECT_EQ(SharedMeetingNotesDocument::text(c.bytes), SharedMeetingNotesDocument::securityPolicyTag + c.text);
        EXPECT_EQ(document.url().scheme(), QStringLiteral("qrc"));
        // The served bytes open with the UTF-8 byte order mark, which a browser puts above a
        // charset named in the page. The mark and the policy tag are there even for an empty
        // document, so an empty read can only mean that nothing is served.
        EXPECT_EQ(readServed(document.url()),
                  QByteArray("\xEF\xBB\xBF") + (SharedMeetingNotesDocument::securityPolicyTag + c.text).toUtf8());
        // Only the document's own address, in the main frame, and only once.
        EXPECT_FALSE(document.admits(QUrl(QStringLiteral("qrc:/CallNotes/index.html")), true));
        // A refusal doesn't use up the single admission: the same address in the main frame is
        // still accepted just after.
        EXPECT_FALSE(document.admits(document.url(), false));
        EXPECT_TRUE(document.admits(document.url(), true));
        EXPECT_FALSE(document.admits(document.url(), true)) << "a reload or a link back";
        // Admission leaves the bytes in place for the view to read; it is the end of loading that
        // withdraws them.
        document.loaded();
        EXPECT_TRUE(readServed(document.url()).isEmpty()) << "served once";
    }
    // Two documents never share an address, and one that goes is served no more.
    QUrl gone;
    {
        SharedMeetingNotesDocument first("un");
        SharedMeetingNotesDocument second("deux");
        EXPECT_NE(first.url(), second.url());
        gone = first.url();
        // Admitted but never reported as loaded, so its destruction alone has to withdraw the
        // bytes.
        EXPECT_TRUE(first.admits(first.url(), true));
    }
    EXPECT_TRUE(readServed(gone).isEmpty());
}

TEST(SharedMeetingNotesDocumentTest, TheSheetShowsTheDocumentAloneAndEscapeClosesIt)
{
    // Anything the document reaches out to would knock here.
    QTcpServer outside;
    ASSERT_TRUE(outside.listen(QHostAddress::LocalHost));
    // Counts connections of any kind, so one request for the style sheet, image, frame or link is
    // enough to fail the test.
    int knocks = 0;
    QObject::connect(&outside, &QTcpServer::newConnection, [&] {
        ++knocks;
        while (QTcpSocket* socket = outside.nextPendingConnection())
            socket->close();
    });
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(outside.serverPort());
    // The one argument fills every %1. The link is a block 300 pixels high at the very top of a
    // page without margin, which gives the click below a sure target. The script would replace the
    // title if it ran.
    const QByteArray html =
        QStringLiteral("<!doctype html><html><head><title>Notes du lundi</title>"
                       "<link rel=\"stylesheet\" href=\"%1/style.css\"></head>"
                       "<body style=\"margin:0\">"
                       "<a href=\"%1/ailleurs\" style=\"display:block;height:300px\">Ordre du jour</a>"
                       "<script>document.title = 'script';</script>"
                       "<img src=\"%1/image.png\"><iframe src=\"%1/frame\"></iframe>"
                       "</body></html>")
            .arg(address)
            .toUtf8();

    parlume::ManualClock clock;
    // Left unresolved until the test says so, which holds the link in its downloading state long
    // enough to look at the button.
    parlume::Completion<QByteArray> download;
    zelvo::SharedMeetingNotesLink link([] { return QDateTime::currentDateTimeUtc(); }, &clock);
    link.setAttachment(
        std::nullopt, [&](parlume::CancellationToken) -> QCoro::Task<QByteArray> { co_return co_await download; },
        false);

    // Declared after the link, the engine and the window are destroyed before it, so the QML never
    // outlives the object it is bound to.
    QQmlEngine engine;
    parlume::testing::QmlWindow loaded =
        parlume::testing::loadQmlWindow(engine, R"(
import QtQuick
import QtQuick.Controls
import ZelvoChat
ApplicationWindow {
    id: window
    required property SharedMeetingNotesLink notes
    width: 800
    height: 640
    visible: true
    SharedMeetingNotesRow { notes: window.notes }
}
)",
                                        {{QStringLiteral("notes"), QVariant::fromValue(&link)}});
    QQuickWindow* window = loaded.window();
    ASSERT_TRUE(window) << loaded.errors.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* button = window->findChild<QQuickItem*>(QStringLiteral("meetingNotesLink"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Ouvrir les notes de la réunion"));
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_FALSE(button->isEnabled()) << "pressed while it downloads";
    download.resolve(html);

    QQuickItem* view = nullptr;
    // The view is looked up again on every pass, since it may not exist yet. Full progress and the
    // end of loading are both awaited before the page is examined.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            view = window->findChild<QQuickItem*>(QStringLiteral("meetingNotesView"));
            return view && view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool();
        },
        std::chrono::seconds(60)));
    auto* sheet = window->findChild<QObject*>(QStringLiteral("meetingNotesDocumentSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_GE(sheet->property("width").toReal(), 520);
    EXPECT_GE(sheet->property("height").toReal(), 420);
    // The link holds the document being read while the sheet is open; its address is kept to show
    // later that the view never left it.
    const QUrl documentUrl = link.reading()->url();
    EXPECT_EQ(view->property("url").toUrl(), documentUrl);
    EXPECT_EQ(view->property("title").toString(), QStringLiteral("Notes du lundi")) << "the script ran";
    EXPECT_EQ(parlume::testing::webViewMatches(view, QStringLiteral("Ordre du jour")), 1) << "not rendered";

    // The link, pressed, is asked for and refused.
    const int navigation = view->metaObject()->indexOfMethod(
        view->metaObject()->normalizedSignature("navigationRequested(QWebEngineNavigationRequest*)"));
    ASSERT_GE(navigation, 0);
    QSignalSpy asked(view, view->metaObject()->method(navigation));
    const QPointF inside = view->mapToScene(QPointF(40, 40));
    // The click is repeated until the view reports a navigation, as a press may come before the
    // page takes input. The spy starts after the page has loaded, so that first load isn't
    // counted.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            QTest::mouseClick(window, Qt::LeftButton, {}, inside.toPoint());
            return !asked.isEmpty();
        },
        std::chrono::seconds(30)));
    // Leaves time for a navigation or a connection to show itself; checked at once, the address
    // and the count could look right too early.
    parlume::testing::drainEvents(50);
    EXPECT_EQ(view->property("url").toUrl(), documentUrl);
    EXPECT_EQ(knocks, 0) << "the document reached the network";

    QTest::keyClick(window, Qt::Key_Escape);
    // Escape has to reach the model as well as the screen: the link lets go of its document, the
    // sheet is hidden, and the button can be pressed again.
    ASSERT_TRUE(processEventsUntil([&] { return link.reading() == nullptr; }));
    EXPECT_TRUE(processEventsUntil([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_TRUE(button->isEnabled());
}
