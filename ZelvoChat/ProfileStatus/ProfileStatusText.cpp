#include "ZelvoChat/ProfileStatus/ProfileStatusText.h"

#include <QFontDatabase>
#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace zelvo {

using Ink = ProfileStatusStyle::Ink;
using Typeface = ProfileStatusStyle::Typeface;
using Family = ProfileStatusStyle::Family;

FontInstalled installedFonts()
{
    // Asking fontconfig takes far longer than laying a status out: each family is asked once a
    // run (statuses are drawn on the interface thread only).
    return [](const QString& family) {
        static QHash<QString, bool> known;
        const auto found = known.constFind(family);
        if (found != known.cend()) return *found;
        const bool installed = QFontDatabase::hasFamily(family);
        known.insert(family, installed);
        return installed;
    };
}

QColor profileStatusInkColor(Ink ink, bool dark)
{
    // Each ink keeps a contrast of its own on the light and the dark backgrounds: the system
    // colours where they read well, a deeper or lighter shade where they do not.
    const auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); };
    switch (ink) {
    case Ink::red:
        return dark ? rgb(1.00, 0.43, 0.43) : rgb(0.85, 0.16, 0.14);
    case Ink::orange:
        return dark ? rgb(1.00, 0.62, 0.04) : rgb(0.66, 0.30, 0.00);
    case Ink::yellow:
        return dark ? rgb(1.00, 0.84, 0.04) : rgb(0.46, 0.35, 0.00);
    case Ink::green:
        return dark ? rgb(0.19, 0.82, 0.35) : rgb(0.10, 0.46, 0.22);
    case Ink::teal:
        return dark ? rgb(0.25, 0.78, 0.88) : rgb(0.04, 0.41, 0.43);
    case Ink::blue:
        return dark ? rgb(0.42, 0.68, 1.00) : rgb(0.00, 0.45, 0.93);
    case Ink::purple:
        return dark ? rgb(0.78, 0.62, 1.00) : rgb(0.62, 0.27, 0.80);
    case Ink::pink:
        return dark ? rgb(1.00, 0.52, 0.72) : rgb(0.90, 0.16, 0.36);
    }
    return {};
}

QString profileStatusInkTitle(Ink ink)
{
    switch (ink) {
    case Ink::red:
        return QStringLiteral("Rouge");
    case Ink::orange:
        return QStringLiteral("Orange");
    case Ink::yellow:
        return QStringLiteral("Jaune");
    case Ink::green:
        return QStringLiteral("Vert");
    case Ink::teal:
        return QStringLiteral("Turquoise");
    case Ink::blue:
        return QStringLiteral("Bleu");
    case Ink::purple:
        return QStringLiteral("Violet");
    case Ink::pink:
        return QStringLiteral("Rose");
    }
    return {};
}

QString profileStatusTypefaceTitle(Typeface typeface)
{
    // The wire keeps the typefaces' historic names; the menu names their look.
    switch (typeface) {
    case Typeface::comicSans:
        return QStringLiteral("Manuscrite");
    case Typeface::kristenITC:
        return QStringLiteral("Craie");
    case Typeface::hobo:
        return QStringLiteral("Rétro");
    case Typeface::markerFelt:
        return QStringLiteral("Feutre");
    }
    return {};
}

QStringList profileStatusTypefaceFamilies(Typeface typeface, bool bold)
{
    // The names peers' statuses were written with, then a free font Debian ships
    // (fonts-comic-neue, fonts-breip, fonts-femkeklaver, fonts-sjfonts).
    switch (typeface) {
    case Typeface::comicSans:
        return {QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue")};
    case Typeface::kristenITC:
        return {QStringLiteral("Kristen ITC"), QStringLiteral("Breip")};
    case Typeface::hobo:
        return {QStringLiteral("Hobo Std"), QStringLiteral("Hobo"), QStringLiteral("Femkeklaver")};
    case Typeface::markerFelt:
        // The wide cut is the bold one: a regular run never takes it.
        if (bold) return {QStringLiteral("Marker Felt Wide"), QStringLiteral("Marker Felt"), QStringLiteral("Delius")};
        return {QStringLiteral("Marker Felt"), QStringLiteral("Delius")};
    }
    return {};
}

QString profileStatusTypefaceFamily(Typeface typeface, bool bold, const FontInstalled& installed)
{
    for (const QString& family : profileStatusTypefaceFamilies(typeface, bold)) {
        if (installed && installed(family)) return family;
    }
    return {};
}

bool profileStatusRunFits(const ProfileStatusStyle& run, qint64 units)
{
    return run.start >= 0 && run.length >= 1 && run.start <= units && units - run.start >= run.length;
}

namespace {

int pixelSizeFor(const StatusLook& look)
{
    const double size = look.textStyle == StatusTextStyle::callout ? look.pixelSize - 1 : look.pixelSize;
    return std::max(1, int(size + 0.5));
}

} // namespace

QFont profileStatusFont(const ProfileStatusStyle& run, const StatusLook& look)
{
    const bool bold = run.bold.value_or(false);
    QFont font;
    if (run.family && !run.typeface) {
        switch (*run.family) {
        case Family::serif:
            font.setFamilies({QStringLiteral("serif")});
            font.setStyleHint(QFont::Serif);
            break;
        case Family::monospaced:
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            break;
        case Family::rounded:
            // No rounded design ships everywhere: the system font stands for it.
            font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            break;
        }
        font.setWeight(bold ? QFont::Bold : QFont::Medium);
    } else {
        const QString family =
            profileStatusTypefaceFamily(run.typeface.value_or(Typeface::comicSans), bold, look.installed);
        font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
        if (!family.isEmpty()) font.setFamilies({family});
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
    }
    font.setItalic(run.italic.value_or(false));
    font.setPixelSize(pixelSizeFor(look));
    return font;
}

AttributedStatus attributedStatus(const QString& text, const std::vector<ProfileStatusStyle>& styles,
                                  const StatusLook& look)
{
    AttributedStatus status;
    status.font = profileStatusFont({}, look);
    const qint64 units = text.size();
    if (units == 0) return status;
    QTextCharFormat whole;
    // A later run's font replaces an earlier one's wholly: every part of the font is set.
    whole.setFont(status.font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    if (look.ink.isValid()) whole.setForeground(look.ink);
    status.formats.append({0, int(units), whole});
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    const auto onBoundary = [&characters](qint64 position) {
        characters.setPosition(position);
        return characters.isAtBoundary();
    };
    for (const ProfileStatusStyle& run : styles) {
        // A run must also start and end between characters: half an emoji is no range of the text.
        if (!profileStatusRunFits(run, units) || !onBoundary(run.start) || !onBoundary(run.start + run.length))
            continue;
        QTextCharFormat format;
        format.setFont(profileStatusFont(run, look), QTextCharFormat::FontPropertiesSpecifiedOnly);
        if (run.color) format.setForeground(profileStatusInkColor(*run.color, look.dark));
        if (run.underline.value_or(false)) format.setFontUnderline(true);
        if (run.strikethrough.value_or(false)) format.setFontStrikeOut(true);
        status.formats.append({int(run.start), int(run.length), format});
    }
    return status;
}

} // namespace zelvo
