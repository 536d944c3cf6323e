/*
 * Fills a text document with a message as literal characters, adding anchors for timed words or
 * web links and pictures for inline stickers, and maps selections in it back to the message's
 * text. Each setter stores its value and calls refill, which rebuilds the document only when
 * something differs. A picture takes one position where its text took several, so fill returns the
 * drawn stickers and the selection methods use them to convert positions. The click and link
 * helpers are independent of that state.
 */
#include "ZelvoChat/Bubble/SelectableMessageLine.h"

#include "ParlumeCore/Messages/RichLinks.h"
#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>
#include <cmath>

namespace zelvo {

SelectableMessageLine::SelectableMessageLine(QObject* parent) : QObject(parent) {}

void SelectableMessageLine::setDocument(QQuickTextDocument* document)
{
    if (document_ == document) return;
    document_ = document;
    // Refilled before the signal, so a listener that asks for an excerpt already finds the
    // matching sticker positions.
    refill();
    Q_EMIT documentChanged();
}

void SelectableMessageLine::setText(const QString& text)
{
    if (text_ == text) return;
    text_ = text;
    refill();
    Q_EMIT textChanged();
}

void SelectableMessageLine::setActivateWebLinks(bool activate)
{
    if (activateWebLinks_ == activate) return;
    activateWebLinks_ = activate;
    refill();
    // Shares textChanged with setText and setTimedSegments, since each of them can change what the
    // document shows.
    Q_EMIT textChanged();
}

void SelectableMessageLine::setTimedSegments(const QList<VoiceTimedSegment>& segments)
{
    if (timedSegments_ == segments) return;
    timedSegments_ = segments;
    refill();
    Q_EMIT textChanged();
}

void SelectableMessageLine::refill()
{
    if (!document_) return;
    QTextDocument* document = document_->textDocument();
    // Unchanged content keeps the document, and with it the selection.
    const auto content = std::pair(text_, activateWebLinks_);
    // The document is part of the test because a newly set one must be filled even when the text
    // is the same.
    if (filled_ == document && shown_ == content && shownSegments_ == timedSegments_) return;
    drawn_ = fill(*document, text_, activateWebLinks_, timedSegments_, OptionalArtwork::shared());
    filled_ = document;
    shown_ = content;
    shownSegments_ = timedSegments_;
}

namespace {

// Inserts a run as literal characters: each line break starts a block, so that the document's
// positions stay the text's and nothing is ever read as markup.
void insertLiteral(QTextCursor& cursor, QStringView run, const QTextCharFormat& format)
{
    qsizetype from = 0;
    for (qsizetype at = 0; at < run.size(); ++at) {
        if (run[at] != u'\n') continue;
        cursor.insertText(run.sliced(from, at - from).toString(), format);
        // The block break takes one position, just as the newline did: "ab\ncd" keeps c at 3.
        cursor.insertBlock(cursor.blockFormat(), format);
        from = at + 1;
    }
    cursor.insertText(run.sliced(from).toString(), format);
}

} // namespace

std::vector<SelectableMessageLine::DrawnSticker>
SelectableMessageLine::fill(QTextDocument& document, const QString& text, bool webLinks,
                            const QList<VoiceTimedSegment>& timedSegments, const OptionalArtwork* artwork)
{
    document.clear();
    // Line separators and carriage returns other than a line break would shift positions: the
    // text item shows them as breaks of their own, so they go in as plain line breaks.
    QString literal = text;
    // Each replacement is one character for one, so offsets in literal are also offsets in text_.
    // A carriage return followed by a newline therefore becomes two breaks, not one.
    literal.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n').replace(u'\r', u'\n');
    QTextCursor cursor(&document);
    // Groups the insertions into one edit, closed by endEditBlock once the last picture is in.
    cursor.beginEditBlock();
    const QTextCharFormat plain;
    qsizetype at = 0;
    // Timed words, in order and apart (the transcript cleaned them): links to their second.
    for (const VoiceTimedSegment& segment : timedSegments) {
        // These checks keep the slices below within bounds. After a segment covering 0 to 5, one
        // starting at 3 is skipped and its characters stay in the text.
        if (segment.location < at || segment.length <= 0 || segment.location + segment.length > literal.size())
            continue;
        insertLiteral(cursor, QStringView(literal).sliced(at, segment.location - at), plain);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorHref(VoiceTimedSegment::link(segment.time));
        insertLiteral(cursor, QStringView(literal).sliced(segment.location, segment.length), anchor);
        at = segment.location + segment.length;
    }
    // Web links are left out as soon as there are timed segments, even if each was skipped, so at
    // is still 0 here. The slices rely on the links coming in order without overlapping.
    if (webLinks && timedSegments.isEmpty()) {
        for (const parlume::RichLinks::Link& link : parlume::RichLinks::detectedLinks(literal)) {
            insertLiteral(cursor, QStringView(literal).sliced(at, link.start - at), plain);
            QTextCharFormat anchor;
            anchor.setAnchor(true);
            anchor.setAnchorHref(link.url.toString(QUrl::FullyEncoded));
            anchor.setFontUnderline(true);
            insertLiteral(cursor, QStringView(literal).sliced(link.start, link.length), anchor);
            at = link.start + link.length;
        }
    }
    // The rest after the last anchor, or the whole text when there was none.
    insertLiteral(cursor, QStringView(literal).sliced(at), plain);

    // The inline stickers whose picture the catalogue holds, from the last so that the earlier
    // ones keep their positions. The picture is handed to the document itself: nothing is loaded.
    std::vector<DrawnSticker> drawn;
    const std::vector<InlineSticker::Occurrence> stickers =
        artwork ? InlineSticker::occurrences(literal) : std::vector<InlineSticker::Occurrence>();
    // The picture's longer side becomes 1.25 times the font's pixel size: at 16 pixels side is 20,
    // and a 40 × 20 picture is drawn 20 × 10.
    const double side = QFontInfo(document.defaultFont()).pixelSize() * 1.25;
    for (auto it = stickers.rbegin(); it != stickers.rend(); ++it) {
        const std::optional<QImage> picture = artwork->stickerPreviewImage(it->sticker->id);
        // Without a picture the sticker's own characters stay in the document, and it must not
        // enter drawn, or later positions would shift wrongly.
        if (!picture || picture->isNull()) continue;
        const QUrl name(StickerImageProvider::source(it->sticker->id));
        document.addResource(QTextDocument::ImageResource, name, *picture);
        QTextImageFormat image;
        // Must be the same name the resource was added under, since the document finds the picture
        // by it.
        image.setName(name.toString());
        const double scale = side / std::max(picture->width(), picture->height());
        image.setWidth(picture->width() * scale);
        image.setHeight(picture->height() * scale);
        image.setVerticalAlignment(QTextCharFormat::AlignBaseline);
        cursor.setPosition(int(it->location));
        cursor.setPosition(int(it->location + it->length), QTextCursor::KeepAnchor);
        // Replaces the selected characters with a single object character.
        cursor.insertImage(image);
        drawn.push_back({int(it->location), int(it->location), int(it->length)});
    }
    cursor.endEditBlock();
    // Back to text order, which the running shift below and the early exit in textPosition both
    // depend on.
    std::reverse(drawn.begin(), drawn.end());
    int shift = 0;
    for (DrawnSticker& sticker : drawn) {
        // Moves each position from the text to the finished document. Stickers at 2 (length 5) and
        // 10 (length 4) end up at 2 and 6: the first one removed 4 characters.
        sticker.position -= shift;
        shift += sticker.length - 1;
    }
    return drawn;
}

// Length as the document counts it: 16 characters with stickers of length 5 and 4 make 16 - 4 - 3
// = 9.
int SelectableMessageLine::bodyLength() const
{
    int length = int(text_.size());
    for (const DrawnSticker& sticker : drawn_)
        length -= sticker.length - 1;
    return length;
}

// Adds back what each sticker before the position removed. With stickers drawn at 2 and 6, of
// lengths 5 and 4, position 6 gives 10 and position 7 gives 14.
int SelectableMessageLine::textPosition(int position) const
{
    int text = position;
    for (const DrawnSticker& sticker : drawn_) {
        // A sticker starting right at the position isn't counted, so the result is its first
        // character and never falls inside it.
        if (sticker.position >= position) break;
        text += sticker.length - 1;
    }
    return text;
}

// Accepts the ends in either order and clamps them to the body. The excerpt is cut from text_, so
// a selected sticker yields its original characters and separators keep their original form.
std::optional<QString> SelectableMessageLine::excerpt(int selectionStart, int selectionEnd) const
{
    const int from = textPosition(std::clamp(std::min(selectionStart, selectionEnd), 0, bodyLength()));
    const int to = textPosition(std::clamp(std::max(selectionStart, selectionEnd), 0, bodyLength()));
    if (from >= to) return std::nullopt;
    return text_.mid(from, to - from);
}

QString SelectableMessageLine::copiedText(int selectionStart, int selectionEnd) const
{
    // With nothing selected, the whole message is copied.
    return excerpt(selectionStart, selectionEnd).value_or(text_);
}

void SelectableMessageLine::copy(int selectionStart, int selectionEnd) const
{
    copyToClipboard(copiedText(selectionStart, selectionEnd));
}

void SelectableMessageLine::copyToClipboard(const QString& text)
{
    // Empty text leaves the clipboard's present content alone.
    if (text.isEmpty()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Requires a single plain click with no selection before or after it, so a click that merely
// clears a selection doesn't reply. A travel of 3.9 still counts as a click, 4 doesn't.
bool SelectableMessageLine::repliesOnClick(const Click& click)
{
    return click.clickReplyGiven && !click.onLink && click.count == 1 && !click.modified && click.selectedBefore == 0 &&
           click.selectedAfter == 0 && std::isfinite(click.travel) && click.travel < 4;
}

bool SelectableMessageLine::clickReplies(int count, int modifiers, int selectedBefore, int selectedAfter, double travel,
                                         bool onLink) const
{
    const int held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // clickReplyGiven isn't set here, so it keeps the default that Click gives it.
    return repliesOnClick(Click{.count = count,
                                .modified = (modifiers & held) != 0,
                                .selectedBefore = selectedBefore,
                                .selectedAfter = selectedAfter,
                                .travel = travel,
                                .onLink = onLink});
}

std::optional<QUrl> SelectableMessageLine::webLink(const QString& anchor)
{
    // Strict parsing makes a malformed address an invalid URL instead of repairing it.
    const QUrl url(anchor, QUrl::StrictMode);
    if (!parlume::RichLinks::opensInBrowser(url)) return std::nullopt;
    return url;
}

} // namespace zelvo

#include "moc_SelectableMessageLine.cpp"
