// The item that draws a status message in the rows: one line whatever the runs or line breaks
// say, the runs through the status renderer (a run that does not fit is dropped).

#include "ZelvoChat/ProfileStatus/StatusMessageText.h"
#include "ZelvoChat/ProfileStatus/ProfileStatusText.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "support/QtPrinters.h"
#include "support/StatusRuns.h"

using parlume::ProfileMessageStyle;
using parlume::testing::statusRun;

TEST(StatusMessageTextTest, DrawsOneLineWithTheRunsThatFit)
{
    zelvo::StatusMessageText item;
    auto red = statusRun(2, 3);
    red.color = ProfileMessageStyle::Ink::red;
    item.setAccent(QColor(0x30, 0xb0, 0xc7));
    item.setMessage({QStringLiteral("Deux\nlignes\u2029fin"), {statusRun(-3, 1000), statusRun(0, 1000), red}});
    EXPECT_GT(item.implicitWidth(), 0);
    EXPECT_LT(item.implicitHeight(), 2 * QFontMetricsF(QFont()).height() + 1);
    EXPECT_EQ(item.layout().text(), QStringLiteral("Deux lignes fin"));
    const auto formats = item.layout().formats();
    ASSERT_EQ(formats.size(), 2) << "the runs that overrun the text are dropped";
    EXPECT_EQ(formats[0].format.foreground().color(), QColor(0x30, 0xb0, 0xc7));
    EXPECT_EQ(formats[1].start, 2);
    item.setDark(true);
    EXPECT_EQ(item.layout().formats()[1].format.foreground().color(),
              zelvo::profileStatusInkColor(ProfileMessageStyle::Ink::red, true));
}
