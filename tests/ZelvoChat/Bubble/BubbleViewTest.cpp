// The bubble's views drawn on the offscreen platform and compared with the committed pictures
// under tests/data/bubbles/ (a small tolerance covers antialiasing): permanent, one-hour and
// one-minute bubbles, incoming and outgoing, over the light and the dark surface, with their
// timestamps, and the lifetime icons. With ZELVO_UPDATE_PICTURES set the pictures are written
// afresh instead.

#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Bubble/BubbleFillPicture.h"
#include "ZelvoChat/Bubble/BubbleLook.h"
#include "ZelvoChat/Bubble/MessageTimestamp.h"
#include "ZelvoChat/Bubble/RetentionOutline.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace zelvo;
using parlume::MessageLifetime;
using Status = parlume::PreviewReceipt::Status;

namespace {

// Qt takes a plain function as its message handler, so the messages have to be collected in a
// variable outside the fixture.
QStringList warnings;

// Keeps warnings and anything graver, and drops debug and info messages. While it is installed,
// nothing is passed on to the previous handler, so a failing test prints the collected list
// itself.
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) warnings.append(message);
}

// The share of pixels whose channels differ by more than 24 out of 255.
double differingShare(const QImage& actual, const QImage& expected)
{
    // Pictures of different sizes count as wholly different. Returning here also keeps the loops
    // below from reading past the smaller picture.
    if (actual.size() != expected.size()) return 1;
    // Both pictures get the same 32-bit format, so that each scan line can be read as an array of
    // `QRgb`, whatever format the grab or the file came in.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* re = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The largest of the red, green and blue differences decides, so a change in one
            // channel is not averaged away. Alpha is not compared.
            const int d = std::max({std::abs(qRed(ra[x]) - qRed(re[x])), std::abs(qGreen(ra[x]) - qGreen(re[x])),
                                    std::abs(qBlue(ra[x]) - qBlue(re[x]))});
            if (d > 24) ++differing;
        }
    }
    return double(differing) / double(a.width() * a.height());
}

// The same outline kept as one picture of the whole item, the reference for its pieces.
class WholeOutline : public RetentionOutline {
protected:
    // One piece covering the whole item means that nothing can be cut off, which makes this
    // drawing a reference for the pieces of the real class.
    QList<QRectF> pieces() const override { return {boundingRect()}; }
};

// Gives each test a QML engine and fails it on Qt warnings, which QML errors such as a broken
// binding end up as. The tests check `warnings` at their end.
class BubbleViewTest : public ::testing::Test {
protected:
    BubbleViewTest() : previous(qInstallMessageHandler(recordWarning))
    {
        // The list is shared by all tests of the process, so what an earlier one left has to go
        // first.
        warnings.clear();
        engine.addImportPath(QStringLiteral("qrc:/"));
    }
    // The body runs before the members are destroyed, so messages from the engine's own teardown
    // go to the previous handler.
    ~BubbleViewTest() override { qInstallMessageHandler(previous); }

    // Creates a view from the resources with its properties set from the start, so its bindings do
    // not first run on defaults. On failure it records the component's error and returns null,
    // which callers have to check.
    QQuickItem* make(const char* view, const QVariantMap& properties, QQuickItem* parent)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/") + QString::fromLatin1(view)));
        QObject* made = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
        if (!made) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        auto* item = qobject_cast<QQuickItem*>(made);
        // The first call places the item in the scene, the second hands its ownership to `parent`.
        // Without the second nothing would delete it, and without the first it would not be drawn.
        item->setParentItem(parent);
        item->setParent(parent);
        return item;
    }

    // An `ASSERT` in here only leaves this helper. The calling test goes on, so the dark pictures
    // are still compared when the light ones are missing.
    void compare(const QImage& picture, const QString& name)
    {
        const QString path = QStringLiteral(ZELVO_TESTDATA_DIR "/bubbles/") + name;
        // In this mode the picture is written and nothing is compared, so a run with the variable
        // set says nothing about whether the drawing is right.
        if (qEnvironmentVariableIsSet("ZELVO_UPDATE_PICTURES")) {
            QDir().mkpath(QFileInfo(path).path());
            ASSERT_TRUE(picture.save(path));
            return;
        }
        const QImage expected(path);
        ASSERT_FALSE(expected.isNull()) << "no picture at " << path.toStdString();
        // At one pixel per unit, the 420 by 470 window has 197,400 pixels, so up to 789 of them
        // may differ.
        EXPECT_LE(differingShare(picture, expected), 0.004) << name.toStdString();
    }

    // Declared before `previous`, so the engine already exists when the constructor installs the
    // handler.
    QQmlEngine engine;
    QtMessageHandler previous;
};

} // namespace

TEST_F(BubbleViewTest, bubblesDrawnAsThePicturesShow)
{
    // An empty `receipt` leaves both the delivered and the read flag unset. `sending` turns the
    // message into a preview not yet accepted, which draws the clock.
    struct Case {
        const char* text;
        bool outgoing;
        MessageLifetime lifetime;
        std::optional<Status> receipt;
        bool sending;
    };
    const std::vector<Case> cases = {
        {"Salut ! On se voit demain ?", false, MessageLifetime::permanent, {}, false},
        {"Oui, à midi devant la gare.", true, MessageLifetime::permanent, Status::read, false},
        {"Le code de la porte : 4512", false, MessageLifetime::oneHour, {}, false},
        {"Bien reçu, merci !", true, MessageLifetime::oneHour, Status::delivered, false},
        {"Je t’appelle dans une minute", false, MessageLifetime::oneMinute, {}, false},
        {"D’accord", true, MessageLifetime::oneMinute, {}, true},
    };
    // Each surface gets a window of its own, and the bubbles belong to its content item, so they
    // go with it at the end of the pass.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QQuickWindow window;
        window.resize(420, 470);
        window.setColor(dark ? QColor(0x18202D) : QColor(0xE7EDF5));
        qreal y = 10;
        for (const Case& c : cases) {
            const BubbleColorInputs inputs{.outgoing = c.outgoing, .dark = dark, .lifetime = c.lifetime};
            const BubbleLook look = BubbleLook::of(inputs);
            // The timestamp takes the same two steps as in the app's types, from inputs to record
            // to what is drawn. A read message sets `delivered` as well as `read`, and the record
            // lets read win.
            const auto timestamp = BubbleTimestamp::of(MessageTimestamp::of({
                .time = QStringLiteral("14:05"),
                .outgoing = c.outgoing,
                .hasPreview = c.sending,
                .delivered = c.receipt && *c.receipt != Status::sent,
                .read = c.receipt == Status::read,
                .usesDefaultLook = BubbleColors::usesDefaultLook(inputs),
            }));
            QQuickItem* bubble = make("MessageBubble.qml",
                                      {{QStringLiteral("outgoing"), c.outgoing},
                                       {QStringLiteral("text"), QString::fromUtf8(c.text)},
                                       {QStringLiteral("look"), QVariant::fromValue(look)},
                                       {QStringLiteral("timestamp"), QVariant::fromValue(timestamp)}},
                                      window.contentItem());
            ASSERT_TRUE(bubble);
            // The width is set before the implicit height is read, because a text's height can
            // depend on the width it may fill. The next bubble's position is built on that height.
            bubble->setWidth(window.width());
            bubble->setY(y);
            y += bubble->implicitHeight() + 8;
        }
        // The lifetime icons, filled for permanent and dashed for the others.
        qreal x = 20;
        // The icons go in a row under the last bubble, 28 apart, as `y` has already moved past it.
        for (MessageLifetime lifetime : parlume::allMessageLifetimes) {
            QQuickItem* icon = make("DurationBubbleIcon.qml",
                                    {{QStringLiteral("lifetime"), int(parlume::rawValue(lifetime))},
                                     {QStringLiteral("color"), dark ? QColor(Qt::white) : QColor(Qt::black)}},
                                    window.contentItem());
            ASSERT_TRUE(icon);
            icon->setPosition({x, y + 4});
            x += 28;
        }
        window.show();
        const QImage picture = window.grabWindow();
        ASSERT_FALSE(picture.isNull());
        compare(picture, dark ? QStringLiteral("bubbles-dark.png") : QStringLiteral("bubbles-light.png"));
    }
    // Checked after both surfaces, so a warning from either pass fails the test even when the
    // pictures match.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// A bubble takes a click inside its rounded shape and nowhere else: in the middle and along its
// sides as in its corners' curves, for a wide bubble and for one short enough that its corners meet.
TEST(BubbleFillPictureTest, takesPointsInsideItsShapeOnly)
{
    // The second size is 30 high, which leaves the two corners on a side no straight edge between
    // them.
    for (const QSizeF size : {QSizeF(200, 60), QSizeF(120, 30)}) {
        SCOPED_TRACE(size.height());
        BubbleFillPicture picture;
        picture.setSize(size);
        const QPainterPath shape = RetentionOutline::outline(size, BubbleLook::cornerRadius, 0);
        EXPECT_TRUE(picture.contains({size.width() / 2, size.height() / 2}));
        // The point lies inside the item's rectangle, so a plain rectangle test would wrongly
        // accept it.
        EXPECT_FALSE(picture.contains({0.5, 0.5})) << "a cut corner";
        EXPECT_FALSE(picture.contains({-1, size.height() / 2}));
        // The grid starts 2 outside the shape and ends up to 2 beyond it, so the surroundings are
        // covered too. For the larger size that makes 273 by 86 points, each of which has to agree
        // with the path exactly.
        for (double y = -2; y <= size.height() + 2; y += 0.75)
            for (double x = -2; x <= size.width() + 2; x += 0.75)
                ASSERT_EQ(picture.contains({x, y}), shape.contains(QPointF(x, y))) << x << "," << y;
    }
}

// The remaining-life stroke in its gradient (strong at the top-leading corner, faint at the
// bottom-trailing one), its dots moving with the phase only while they march.
TEST_F(BubbleViewTest, retentionStrokeFadesAlongItsDiagonalAndMarchesOnlyWhenTold)
{
    QQuickWindow window;
    window.resize(240, 80);
    window.setColor(Qt::white);
    QQmlComponent component(&engine);
    component.setData("import ZelvoChat\nRetentionOutline { x: 20; y: 10; width: 200; height: 60 }", QUrl());
    // Nothing else owns the outline. Declared after the window, it is destroyed first and leaves
    // the scene while the window still exists.
    std::unique_ptr<QObject> made(component.create());
    auto* outline = qobject_cast<QQuickItem*>(made.get());
    ASSERT_TRUE(outline) << component.errorString().toStdString();
    outline->setParentItem(window.contentItem());
    const BubbleLook look = BubbleLook::of(0x302638, false, MessageLifetime::oneMinute, false, false);
    outline->setProperty("look", QVariant::fromValue(look));
    window.show();
    // Every grab gets one format without alpha, so that the `==` comparisons below compare what is
    // seen.
    const auto grab = [&] { return window.grabWindow().convertToFormat(QImage::Format_RGB32); };
    // The darkest pixel of an area: a dot in the stroke's colour at the gradient's opacity there.
    const auto darkening = [](const QImage& picture, QRect area) {
        // On the white window an area with nothing drawn gives 0, and a black pixel would give
        // 255. Taking the darkest pixel makes the result independent of how many dots fall in the
        // area.
        int least = 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                least = std::min(least, qGray(picture.pixel(x, y)));
        return 255 - least;
    };
    const QImage still = grab();
    // The item spans x 20 to 220 and y 10 to 70. This area covers the top edge near the left
    // corner, rows 9 to 12, and the next one the bottom edge near the right corner, rows 67 to 70.
    const int strong = darkening(still, QRect(40, 9, 40, 4));
    const int faint = darkening(still, QRect(160, 67, 40, 4));
    EXPECT_GT(strong, faint + 40) << strong << " vs " << faint;
    // Faint still has to be visible: a stroke missing at that end would pass the comparison above.
    EXPECT_GT(faint, 0);

    outline->setProperty("frame", 6);
    // The comparison is exact, without the tolerance used for the stored pictures, since both
    // grabs come from the same run and window.
    EXPECT_EQ(grab(), still) << "a still outline ignores the phase";
    outline->setProperty("marching", true);
    const QImage halfway = grab();
    // In a window of 240 by 80 the share amounts to about 19 pixels, enough to show that the dots
    // moved.
    EXPECT_GT(differingShare(halfway, still), 0.001);
    outline->setProperty("frame", 0);
    EXPECT_EQ(grab(), still) << "phase 0 of the march is the still outline";
    // Going 6, 0, 6 shows that the drawing depends on the phase alone and not on the phases shown
    // before it.
    outline->setProperty("frame", 6);
    EXPECT_EQ(grab(), halfway) << "a phase shown again looks the same";
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Only the pieces of the outline are kept and shown: they hold all of it, for dots and dashes, a
// bubble of one line, a tall one and one narrower than its two corners, at every phase.
TEST_F(BubbleViewTest, retentionOutlinePiecesHoldTheWholeOutline)
{
    for (const auto lifetime : {MessageLifetime::oneMinute, MessageLifetime::oneHour}) {
        for (const QSizeF size : {QSizeF(250, 40), QSizeF(200, 130.5), QSizeF(41, 36)}) {
            SCOPED_TRACE(::testing::Message() << int(lifetime) << " " << size.width() << "x" << size.height());
            QQuickWindow window;
            // Room for both outlines side by side, with 10 before, between and after them.
            window.resize(int(2 * size.width()) + 30, int(size.height()) + 20);
            window.setColor(Qt::white);
            // Both outlines live on the stack after the window, so they are destroyed before it.
            // Being placed in its scene does not give it their ownership.
            RetentionOutline pieces;
            WholeOutline whole;
            const BubbleLook look = BubbleLook::of(0x302638, false, lifetime, false, false);
            for (RetentionOutline* outline :
                 {static_cast<RetentionOutline*>(&pieces), static_cast<RetentionOutline*>(&whole)}) {
                outline->setParentItem(window.contentItem());
                outline->setSize(size);
                outline->setY(10);
                outline->setLook(look);
                outline->setMarching(true);
            }
            // The widths are whole numbers, so both outlines start on a whole pixel and are
            // antialiased alike. A fractional offset between them would show up as a difference.
            pieces.setX(10);
            whole.setX(20 + size.width());
            window.show();
            for (int frame : {0, 5}) {
                pieces.setFrame(frame);
                whole.setFrame(frame);
                const QImage shown = window.grabWindow();
                // Rounded up, so that the last half row of the item 130.5 high is compared as
                // well.
                const QRect area(0, 10, int(std::ceil(size.width())), int(std::ceil(size.height())));
                const QImage fromPieces = shown.copy(area.translated(10, 0));
                const QImage fromWhole = shown.copy(area.translated(20 + int(size.width()), 0));
                EXPECT_LT(differingShare(fromPieces, fromWhole), 0.002) << "phase " << frame;
                QImage blank(fromWhole.size(), fromWhole.format());
                blank.fill(Qt::white);
                // Guards the comparison above, which two blank pictures would pass too.
                EXPECT_GT(differingShare(fromWhole, blank), 0.005) << "the outline shows";
            }
        }
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
