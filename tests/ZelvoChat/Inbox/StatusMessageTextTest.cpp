// A status message's style runs as character formats: the accent under what no run colours, each
// run clipped to the text wherever a peer points it, a typeface that is not installed left to the
// default font; and the item that draws it keeps one line whatever the runs say.

#include "ZelvoChat/Inbox/StatusMessageText.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>

#include "support/QtPrinters.h"

using parlume::ProfileMessageStyle;
using zelvo::StatusMessage;

namespace {

const QColor accent(0x30, 0xb0, 0xc7);

ProfileMessageStyle run(std::int64_t start, std::int64_t length)
{
    ProfileMessageStyle style;
    style.start = start;
    style.length = length;
    return style;
}

// "start+length" of each range, in order.
QStringList spans(const QList<QTextLayout::FormatRange>& ranges)
{
    QStringList spans;
    for (const auto& range : ranges)
        spans.append(QStringLiteral("%1+%2").arg(range.start).arg(range.length));
    return spans;
}

} // namespace

TEST(StatusMessageTextTest, RunsBecomeFormatsClippedToTheText)
{
    const QString text = QStringLiteral("Au soleil !"); // 11 units
    auto bold = run(0, 2);
    bold.bold = true;
    auto red = run(3, 6);
    red.color = ProfileMessageStyle::Ink::red;
    auto past = run(9, 100);
    past.underline = true;
    auto before = run(-5, 7);
    before.italic = true;
    auto empty = run(4, 0);
    empty.strikethrough = true;
    auto backwards = run(8, -3);
    backwards.bold = true;
    auto outside = run(40, 2);
    outside.color = ProfileMessageStyle::Ink::blue;

    struct Case {
        const char* name;
        std::vector<ProfileMessageStyle> styles;
        QStringList spans;
    };
    const std::vector<Case> cases{
        {"no runs: all in the accent", {}, {"0+11"}},
        {"bold and red", {bold, red}, {"9+2", "0+3", "0+2", "3+6"}},
        {"a run past the end", {past}, {"0+11", "9+2"}},
        {"a run before the start", {before}, {"0+11", "0+2"}},
        {"empty, backwards and outside runs", {empty, backwards, outside}, {"0+11"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spans(zelvo::statusMessageFormats({text, c.styles}, accent, [](const QString&) { return true; })),
                  c.spans)
            << c.name;

    const auto formats = zelvo::statusMessageFormats({text, {bold, red}}, accent, [](const QString&) { return true; });
    EXPECT_EQ(formats[0].format.foreground().color(), accent);
    EXPECT_EQ(formats[2].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(formats[3].format.foreground().color(), zelvo::statusInkColor(ProfileMessageStyle::Ink::red));
}

TEST(StatusMessageTextTest, TypefacesAndFamilies)
{
    auto comic = run(0, 4);
    comic.typeface = ProfileMessageStyle::Typeface::comicSans;
    comic.family = ProfileMessageStyle::Family::monospaced;
    const StatusMessage message{QStringLiteral("Coucou"), {comic}};
    const auto families = [&](bool installed) {
        return zelvo::statusMessageFormats(message, accent, [installed](const QString&) { return installed; })
            .back()
            .format.fontFamilies()
            .toStringList();
    };
    EXPECT_EQ(families(true), QStringList{"Comic Sans MS"});
    // Not installed: the run's family stands in for it.
    EXPECT_EQ(families(false), QStringList{QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    comic.family.reset();
    EXPECT_TRUE(zelvo::statusMessageFormats({message.text, {comic}}, accent, [](const QString&) { return false; })
                    .back()
                    .format.fontFamilies()
                    .toStringList()
                    .isEmpty());

    // The item takes runs that point anywhere and keeps to one line.
    zelvo::StatusMessageText item;
    item.setMessage({QStringLiteral("Deux\nlignes"), {run(-3, 1000), run(2, 3)}});
    EXPECT_GT(item.implicitWidth(), 0);
    EXPECT_LT(item.implicitHeight(), 2 * QFontMetricsF(QFont()).height() + 1);
}
