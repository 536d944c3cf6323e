/*
 * Edits a styled one-line status in a QTextDocument and turns it back into text with style runs.
 * Bold, italic, ink and font choices are custom properties on the character formats; the drawn
 * font and colour are derived from them, so reading a style back does not depend on the installed
 * fonts. attach() loads a profile and hooks the change signal; typed text is then checked and
 * styled in a queued step, which the class's own edits skip by raising `editing_`. refresh()
 * publishes the state of the controls, and composedStatus() builds the result from a copy.
 */
#include "ZelvoChat/ProfileStatus/ProfileStatusEditing.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>

#include "ParlumeCore/Messages/SingleEmoji.h"

namespace zelvo {

using Ink = ProfileStatusStyle::Ink;
using Family = ProfileStatusStyle::Family;
using Typeface = ProfileStatusStyle::Typeface;

namespace {

// These values all fit in one UTF-16 unit, so the test works on the units of a QString as well as
// on full code points.
bool isLineBreak(char32_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Every line break as one space: the same UTF-16 length, so runs keep their positions.
QString breaksAsSpaces(QString text)
{
    for (QChar& c : text) {
        if (isLineBreak(c.unicode())) c = QLatin1Char(' ');
    }
    return text;
}

// A missing property reads as an empty string, which matches no name in the tables, so "not set"
// and "unknown name" both come out as none.
template <typename E, std::size_t N>
std::optional<E> named(const QString& raw, const std::array<std::pair<E, const char*>, N>& names)
{
    for (const auto& [value, name] : names) {
        if (raw == QLatin1String(name)) return value;
    }
    return std::nullopt;
}

// The order matters as well as the names: setInk() takes a position in this table, while refresh()
// reports the enum's value. The two must agree, or the control would mark another colour than the
// one picked.
const std::array<std::pair<Ink, const char*>, 8> inkNames{{{Ink::red, "red"},
                                                           {Ink::orange, "orange"},
                                                           {Ink::yellow, "yellow"},
                                                           {Ink::green, "green"},
                                                           {Ink::teal, "teal"},
                                                           {Ink::blue, "blue"},
                                                           {Ink::purple, "purple"},
                                                           {Ink::pink, "pink"}}};
const std::array<std::pair<Family, const char*>, 3> familyNames{
    {{Family::serif, "serif"}, {Family::rounded, "rounded"}, {Family::monospaced, "monospaced"}}};
// Positions here must equal the enum's values, as for the inks. The first entry doubles as the
// plain text row in setTypeface() and refresh().
const std::array<std::pair<Typeface, const char*>, 4> typefaceNames{{{Typeface::comicSans, "comicSans"},
                                                                     {Typeface::kristenITC, "kristenITC"},
                                                                     {Typeface::hobo, "hobo"},
                                                                     {Typeface::markerFelt, "markerFelt"}}};

template <typename E, std::size_t N>
QString rawName(E value, const std::array<std::pair<E, const char*>, N>& names)
{
    for (const auto& [v, name] : names) {
        if (v == value) return QString::fromLatin1(name);
    }
    return {};
}

std::optional<Ink> inkOf(const QTextCharFormat& format)
{
    return named(format.stringProperty(statusInkProperty), inkNames);
}
std::optional<Family> familyOf(const QTextCharFormat& format)
{
    return named(format.stringProperty(statusFamilyProperty), familyNames);
}
std::optional<Typeface> typefaceOf(const QTextCharFormat& format)
{
    return named(format.stringProperty(statusTypefaceProperty), typefaceNames);
}

// The drawn font and colour, derived from the status attributes.
void derive(QTextCharFormat& format)
{
    // Underline and strikethrough are left out of this run because they are ordinary font
    // properties of the format, not status properties to derive from.
    ProfileStatusStyle run;
    run.bold = format.hasProperty(statusBoldProperty) ? std::optional(true) : std::nullopt;
    run.italic = format.hasProperty(statusItalicProperty) ? std::optional(true) : std::nullopt;
    run.family = familyOf(format);
    run.typeface = typefaceOf(format);
    run.color = inkOf(format);
    const StatusLook look{.pixelSize = double(QFontInfo(QGuiApplication::font()).pixelSize()),
                          .installed = installedFonts()};
    // Only the properties the font sets explicitly are copied, so an underline already on the
    // format is not wiped by font defaults.
    format.setFont(profileStatusFont(run, look), QTextCharFormat::FontPropertiesSpecifiedOnly);
    // The colour is written in both cases; without the second one, a format whose ink was just
    // cleared would keep the old colour.
    if (run.color)
        format.setForeground(profileStatusInkColor(*run.color, false));
    else
        format.setForeground(QGuiApplication::palette().text());
}

void setFlag(QTextCharFormat& format, int property, bool enabled)
{
    // Readers test whether the property is present, not its value, so switching off has to remove
    // it. Storing false would still count as on.
    if (enabled)
        format.setProperty(property, true);
    else
        format.clearProperty(property);
}

} // namespace

QTextCharFormat profileStatusBaseFormat()
{
    QTextCharFormat format;
    derive(format);
    return format;
}

QTextCharFormat profileStatusFormat(const ProfileStatusStyle& run)
{
    QTextCharFormat format;
    if (run.family) format.setProperty(statusFamilyProperty, rawName(*run.family, familyNames));
    if (run.typeface) format.setProperty(statusTypefaceProperty, rawName(*run.typeface, typefaceNames));
    // An attribute given as false is treated like an absent one, so it does not come back as a
    // style when the format is read.
    if (run.bold.value_or(false)) format.setProperty(statusBoldProperty, true);
    if (run.italic.value_or(false)) format.setProperty(statusItalicProperty, true);
    if (run.underline.value_or(false)) format.setFontUnderline(true);
    if (run.strikethrough.value_or(false)) format.setFontStrikeOut(true);
    if (run.color) format.setProperty(statusInkProperty, rawName(*run.color, inkNames));
    derive(format);
    return format;
}

// The reverse of profileStatusFormat(). It reads the status properties rather than the drawn font,
// and plain text gives none, so callers get no run without a style. The range is taken as given,
// in UTF-16 units.
std::optional<ProfileStatusStyle> profileStatusStyle(const QTextCharFormat& format, qint64 start, qint64 length)
{
    ProfileStatusStyle run;
    if (format.hasProperty(statusBoldProperty)) run.bold = true;
    if (format.hasProperty(statusItalicProperty)) run.italic = true;
    if (format.fontUnderline()) run.underline = true;
    if (format.fontStrikeOut()) run.strikethrough = true;
    run.color = inkOf(format);
    run.family = familyOf(format);
    run.typeface = typefaceOf(format);
    if (!run.bold && !run.italic && !run.underline && !run.strikethrough && !run.color && !run.family && !run.typeface)
        return std::nullopt;
    run.start = start;
    run.length = length;
    return run;
}

bool profileStatusAcceptsEdit(qint64 length, qint64 start, qint64 end, const QString& replacement)
{
    // The bounds are UTF-16 positions with `end` exclusive, and both may equal `length`, which
    // allows an insertion at the very end.
    if (start < 0 || end < start || start > length || end > length) return false;
    // An empty replacement, a plain deletion, passes this loop. A tab is a control character and
    // refuses the whole edit.
    for (const char32_t c : replacement.toUcs4()) {
        if (isLineBreak(c) || QChar::category(c) == QChar::Other_Control) return false;
    }
    return true;
}

QString profileStatusPastedText(const QString& clipboard)
{
    QString text = clipboard;
    // A carriage return and line feed pair is merged first so that it becomes one space: "a\r\nb"
    // gives "a b", not two spaces between the letters.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString out;
    out.reserve(text.size());
    // Going by code points keeps surrogate pairs whole. The result holds no line break or control
    // character, so it meets the rule of profileStatusAcceptsEdit().
    for (const char32_t c : text.toUcs4()) {
        if (isLineBreak(c) || QChar::category(c) == QChar::Other_Control)
            out += QLatin1Char(' ');
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

ProfileStatusEditing::ProfileStatusEditing(QObject* parent) : QObject(parent), typing_(profileStatusBaseFormat()) {}

void ProfileStatusEditing::attach(QTextDocument* document, const std::optional<parlume::DeviceProfile>& profile)
{
    // Dropping the earlier connections keeps a replaced document from reaching this object, and
    // keeps a second attach of the same one from handling insertions twice.
    if (document_) disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    if (!document_) return;
    // The document tells its changes only once it is laid out.
    document_->documentLayout();
    const QString text = breaksAsSpaces(profile && profile->message ? *profile->message : QString());
    editing_ = true;
    document_->clear();
    QTextCursor cursor(document_);
    cursor.insertText(text, profileStatusBaseFormat());
    if (profile && profile->messageStyles) {
        for (const ProfileStatusStyle& run : *profile->messageStyles) {
            // A run that fails the fit test is skipped on its own; the text and the other runs
            // still load.
            if (!profileStatusRunFits(run, text.size())) continue;
            QTextCursor range(document_);
            range.setPosition(int(run.start));
            range.setPosition(int(run.start + run.length), QTextCursor::KeepAnchor);
            // The later run's whole format wins on an overlap.
            range.setCharFormat(profileStatusFormat(run));
        }
    }
    editing_ = false;
    selectionStart_ = selectionEnd_ = int(text.size());
    if (text.isEmpty()) {
        typing_ = profileStatusBaseFormat();
    } else {
        // A cursor's charFormat() describes the character before it, so at the end of the text it
        // gives the last character's style, and typing goes on in it.
        QTextCursor last(document_);
        last.setPosition(int(text.size()));
        typing_ = last.charFormat();
    }
    // Connected after the loading above, so the profile's own text is not taken for typing.
    connect(document_, &QTextDocument::contentsChange, this, &ProfileStatusEditing::contentsChanged);
    connect(document_, &QObject::destroyed, this, [this] { refresh(); });
    Q_EMIT selectionRequested(selectionStart_, selectionEnd_);
    refresh();
}

void ProfileStatusEditing::select(int start, int end)
{
    // A selection dragged backwards arrives with its ends swapped. The rest of the class relies on
    // start being no greater than end.
    selectionStart_ = std::min(start, end);
    selectionEnd_ = std::max(start, end);
    // Moving the caret takes the style of what it now follows, as typing there would.
    if (document_ && selectionStart_ == selectionEnd_ && selectionStart_ > 0) {
        QTextCursor at(document_);
        at.setPosition(selectionStart_);
        typing_ = at.charFormat();
    }
    refresh();
}

// While this is set, format changes, templates and pastes are ignored, so they do not disturb text
// the input method is still composing.
void ProfileStatusEditing::setComposing(bool composing)
{
    composing_ = composing;
}

QTextCharFormat ProfileStatusEditing::currentFormat() const
{
    // A selection is described by its first character. Because charFormat() looks backwards,
    // selection 3 to 6 is read from position 4. characterCount() includes the final paragraph
    // separator, so the last term keeps that extra step inside the text.
    if (document_ && selectionEnd_ > selectionStart_ && selectionStart_ < document_->characterCount() - 1) {
        QTextCursor at(document_);
        at.setPosition(selectionStart_ + 1);
        return at.charFormat();
    }
    return typing_;
}

void ProfileStatusEditing::refresh()
{
    int count = 0;
    bool formats[4] = {false, false, false, false};
    // -1 stands for no ink. For the typeface the starting value is the plain row, and -1 means a
    // family is set that has no row of its own.
    int ink = -1;
    int typeface = int(Typeface::comicSans);
    if (document_) {
        const QString text = document_->toPlainText().trimmed();
        // Counted in code points after trimming and the change to dark emoji, the same measure
        // composedStatus() holds against the limit.
        count = int(parlume::SingleEmoji::withDarkSkinTone(text).toUcs4().size());
        const QTextCharFormat format = currentFormat();
        formats[0] = format.hasProperty(statusBoldProperty);
        formats[1] = format.hasProperty(statusItalicProperty);
        formats[2] = format.fontUnderline();
        formats[3] = format.fontStrikeOut();
        if (const auto found = inkOf(format)) ink = int(*found);
        if (const auto found = typefaceOf(format))
            typeface = int(*found);
        else if (format.hasProperty(statusFamilyProperty))
            typeface = -1;
    }
    // This runs after edits and caret moves alike, so the comparison keeps changed() quiet when
    // nothing shown has moved.
    const bool same =
        count == count_ && std::equal(formats, formats + 4, formats_) && ink == ink_ && typeface == typeface_;
    if (same) return;
    count_ = count;
    std::copy(formats, formats + 4, formats_);
    ink_ = ink;
    typeface_ = typeface;
    Q_EMIT changed();
}

// Applies `modify` to the selected text, or to the typing format when there is only a caret. In
// that second case the document stays as it is, and the next insertion picks the format up.
template <typename Change>
void ProfileStatusEditing::change(Change modify)
{
    if (!document_ || composing_) return;
    if (selectionEnd_ > selectionStart_) {
        // Each run of equal formats keeps its other attributes: a colour keeps the fonts, a bold
        // keeps the colours.
        std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> changes;
        // The new formats are collected before the document is touched, because setCharFormat()
        // can split or merge the fragments this loop is walking through.
        for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // Clips the fragment to the selection: a fragment over 0 to 5 with 3 to 8 selected
                // is changed over 3 to 5 only.
                const int start = std::max(fragment.position(), selectionStart_);
                const int end = std::min(fragment.position() + fragment.length(), selectionEnd_);
                if (end <= start) continue;
                QTextCharFormat format = fragment.charFormat();
                modify(format);
                changes.push_back({{start, end}, format});
            }
        }
        // A format change is also reported through contentsChange. Without the flag it would be
        // queued as an insertion and overwritten with the caret's format.
        editing_ = true;
        QTextCursor cursor(document_);
        // One edit block makes the change of several runs a single undo step.
        cursor.beginEditBlock();
        for (const auto& [range, format] : changes) {
            cursor.setPosition(range.first);
            cursor.setPosition(range.second, QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
        cursor.endEditBlock();
        editing_ = false;
    } else {
        modify(typing_);
    }
    refresh();
}

void ProfileStatusEditing::setFormat(Format format, bool enabled)
{
    change([format, enabled](QTextCharFormat& f) {
        switch (format) {
        case Format::bold:
            setFlag(f, statusBoldProperty, enabled);
            derive(f);
            break;
        case Format::italic:
            setFlag(f, statusItalicProperty, enabled);
            derive(f);
            break;
        case Format::underline:
            // Qt keeps an underline style beside the older underline flag, so switching off clears
            // both. No derive() is needed, as neither is a status property.
            if (enabled)
                f.setFontUnderline(true);
            else
                f.clearProperty(QTextFormat::TextUnderlineStyle), f.clearProperty(QTextFormat::FontUnderline);
            break;
        case Format::strikethrough:
            if (enabled)
                f.setFontStrikeOut(true);
            else
                f.clearProperty(QTextFormat::FontStrikeOut);
            break;
        }
    });
}

void ProfileStatusEditing::setInk(int ink)
{
    change([ink](QTextCharFormat& f) {
        // An index from 0 to 7 picks a colour; anything else, such as the -1 that refresh()
        // reports, removes it.
        if (ink >= 0 && ink < int(inkNames.size()))
            f.setProperty(statusInkProperty, QString::fromLatin1(inkNames[std::size_t(ink)].second));
        else
            f.clearProperty(statusInkProperty);
        derive(f);
    });
}

void ProfileStatusEditing::setTypeface(int typeface)
{
    change([typeface](QTextCharFormat& f) {
        // A typeface and a family are alternative choices of font here, so picking a row, the
        // plain one included, drops the family.
        f.clearProperty(statusFamilyProperty);
        // The default row is plain text: no attribute for it.
        if (typeface > int(Typeface::comicSans) && typeface < int(typefaceNames.size()))
            f.setProperty(statusTypefaceProperty, QString::fromLatin1(typefaceNames[std::size_t(typeface)].second));
        else
            f.clearProperty(statusTypefaceProperty);
        derive(f);
    });
}

void ProfileStatusEditing::applyTemplate(const QString& text)
{
    if (!document_ || composing_) return;
    const QString line = breaksAsSpaces(text);
    const qint64 length = document_->characterCount() - 1;
    // Line breaks have become spaces by now, so what can still refuse the template is another
    // control character. The document is untouched in that case.
    if (!profileStatusAcceptsEdit(length, 0, length, line)) return;
    editing_ = true;
    document_->clear();
    QTextCursor cursor(document_);
    cursor.insertText(line, profileStatusBaseFormat());
    editing_ = false;
    // A template is plain text, so the style used before it must not carry over to what is typed
    // after it.
    typing_ = profileStatusBaseFormat();
    selectionStart_ = selectionEnd_ = int(line.size());
    Q_EMIT selectionRequested(selectionStart_, selectionEnd_);
    refresh();
}

void ProfileStatusEditing::paste(const QString& clipboard)
{
    if (!document_ || composing_ || clipboard.isEmpty()) return;
    // The clipboard is cleaned rather than refused, unlike a template. That matters because the
    // insertion below skips the check made on typed text.
    const QString text = profileStatusPastedText(clipboard);
    editing_ = true;
    QTextCursor cursor(document_);
    cursor.setPosition(selectionStart_);
    cursor.setPosition(selectionEnd_, QTextCursor::KeepAnchor);
    // Replaces the selection if there is one, and leaves the cursor behind the new text, which is
    // where the caret is then requested.
    cursor.insertText(text, typing_);
    editing_ = false;
    selectionStart_ = selectionEnd_ = cursor.position();
    Q_EMIT selectionRequested(selectionStart_, selectionEnd_);
    refresh();
}

void ProfileStatusEditing::contentsChanged(int position, int removed, int added)
{
    Q_UNUSED(removed);
    // Pure deletions need neither a style nor a check, and edits made by this class have already
    // set their own formats.
    if (editing_ || added <= 0 || !document_) return;
    // What the field let in: typed text takes the style of the caret, and what holds a line break
    // or a control character is taken out again, once the field's own edit has ended.
    QMetaObject::invokeMethod(
        this, [this, position, added] { settleInsertion(position, added); }, Qt::QueuedConnection);
}

void ProfileStatusEditing::settleInsertion(int position, int added)
{
    if (!document_) return;
    const QString text = document_->toPlainText();
    // The call was queued, so the text may have shrunk since: an insertion of 3 at position 4 in a
    // text now 6 long ends at 6, not 7.
    const int end = std::min<int>(position + added, int(text.size()));
    // toPlainText() gives a paragraph break as a newline, so a pressed Enter shows up here as a
    // line break and is removed, which joins the paragraphs again.
    const QString inserted = text.mid(position, end - position);
    editing_ = true;
    QTextCursor cursor(document_);
    cursor.setPosition(position);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    if (!profileStatusAcceptsEdit(text.size(), position, end, inserted))
        cursor.removeSelectedText();
    else
        cursor.setCharFormat(typing_);
    editing_ = false;
    refresh();
}

// None means there is no document or the text is too long, while a blank text gives an empty
// status with no runs. Callers have to tell the two apart.
std::optional<ProfileStatusEditing::Status> ProfileStatusEditing::composedStatus() const
{
    if (!document_) return std::nullopt;
    // A copy, in the dark form of every emoji that has skin tones; the new characters take the
    // format of those they replace, so runs grow with them.
    QTextDocument copy;
    {
        QTextCursor to(&copy);
        for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
            // A paragraph break takes one position and so does this space, so the copy keeps the
            // positions of the original on a single line.
            if (block != document_->begin()) to.insertText(QStringLiteral(" "));
            for (auto it = block.begin(); !it.atEnd(); ++it)
                to.insertText(it.fragment().text(), it.fragment().charFormat());
        }
    }
    const QString original = copy.toPlainText();
    // Going by grapheme keeps an emoji and the modifiers or joined parts that follow it together
    // when it is looked up.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, original);
    std::vector<std::tuple<int, int, QString>> notes;
    for (int start = 0; start < original.size();) {
        int end = int(characters.toNextBoundary());
        // toNextBoundary() gives -1 when no boundary is left. Taking the rest of the text then
        // keeps the loop moving forward to its end.
        if (end <= start) end = int(original.size());
        const QString c = original.mid(start, end - start);
        const QString dark = parlume::SingleEmoji::withDarkSkinTone(c);
        if (dark != c) notes.emplace_back(start, end - start, dark);
        start = end;
    }
    // Replaced from last to first, since the dark form may differ in length. A change at 9 leaves
    // a noted position 2 valid, but not the other way round.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        QTextCursor cursor(&copy);
        // The format of the character replaced: the one before its end.
        cursor.setPosition(std::get<0>(*it) + std::get<1>(*it));
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(std::get<0>(*it));
        cursor.setPosition(std::get<0>(*it) + std::get<1>(*it), QTextCursor::KeepAnchor);
        cursor.insertText(std::get<2>(*it), format);
    }
    const QString s = breaksAsSpaces(copy.toPlainText());
    const QString trimmed = s.trimmed();
    if (trimmed.isEmpty()) return Status{};
    // The limit counts code points, so an emoji stored as two UTF-16 units counts once. The runs
    // below are still measured in UTF-16 units.
    if (trimmed.toUcs4().size() > longestStatus) return std::nullopt;
    const qsizetype offset = s.indexOf(trimmed);
    if (offset < 0) return std::nullopt;
    Status status{trimmed, {}};
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Runs are cut to the trimmed text and moved to its start. In "  hi" the offset is 2,
            // so a bold fragment over 0 to 4 is cut to 2 to 4 and stored as start 0, length 2.
            const qint64 start = std::max<qint64>(fragment.position(), offset);
            const qint64 end = std::min<qint64>(fragment.position() + fragment.length(), offset + trimmed.size());
            if (end <= start) continue;
            if (auto run = profileStatusStyle(fragment.charFormat(), start - offset, end - start))
                status.second.push_back(*run);
        }
    }
    return status;
}

} // namespace zelvo

#include "moc_ProfileStatusEditing.cpp"
