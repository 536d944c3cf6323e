#pragma once

// How a profile status is drawn everywhere: its text, with its style runs turned into character
// formats of a text layout (never markup: the runs come from peers). Positions count UTF-16 code
// units; a run that does not lie wholly inside the text, or that starts or ends inside a character
// (half an emoji), is dropped, never clipped. Later runs win
// on overlaps for the font and the colour; underline and strike-through add up. Text no run sets
// in a typeface or a family is drawn in the default typeface's row.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <functional>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace zelvo {

using ProfileStatusStyle = parlume::ProfileMessageStyle;

// Whether a font family is on this computer (fontconfig's answer, or a test's).
using FontInstalled = std::function<bool(const QString& family)>;
FontInstalled installedFonts();

// The ink's colour in the light or the dark appearance.
QColor profileStatusInkColor(ProfileStatusStyle::Ink ink, bool dark);
// The menu titles of the editor.
QString profileStatusInkTitle(ProfileStatusStyle::Ink ink);
QString profileStatusTypefaceTitle(ProfileStatusStyle::Typeface typeface);

// The families a typeface row tries, in order: the names it stands for, then a free font of the
// same spirit. None installed: the system font.
QStringList profileStatusTypefaceFamilies(ProfileStatusStyle::Typeface typeface, bool bold);
// The first of those that is installed, or empty for the system font.
QString profileStatusTypefaceFamily(ProfileStatusStyle::Typeface typeface, bool bold, const FontInstalled& installed);

// Whether a run counts for a text of `units` UTF-16 code units: it starts within the text, is at
// least one unit long and ends inside it.
bool profileStatusRunFits(const ProfileStatusStyle& run, qint64 units);

// The label style a status sits in: the callout style is one pixel smaller.
enum class StatusTextStyle {
    body,
    callout
};

struct StatusLook {
    // The pixel size of the body style.
    double pixelSize = 13;
    StatusTextStyle textStyle = StatusTextStyle::body;
    bool dark = false;
    // The colour of what no run colours.
    QColor ink;
    FontInstalled installed;
};

struct AttributedStatus {
    // The font of the whole text.
    QFont font;
    // The whole text's format first, then one format per run that counts, in order.
    QList<QTextLayout::FormatRange> formats;
};

// The whole font of a run: its typeface row (the default one without typeface or family), or the
// system font in the family's design at medium weight; bold and italic as the run says.
QFont profileStatusFont(const ProfileStatusStyle& run, const StatusLook& look);

AttributedStatus attributedStatus(const QString& text, const std::vector<ProfileStatusStyle>& styles,
                                  const StatusLook& look);

} // namespace zelvo
