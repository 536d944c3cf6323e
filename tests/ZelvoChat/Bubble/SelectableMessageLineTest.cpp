/*
 * Checks how a message's text becomes a document with links and sticker pictures, and how
 * positions in that document lead back to the text. The filling is tested on plain documents
 * first, then through a line attached to a real TextEdit. A picture takes one position where its
 * sticker's text takes several, so selections are given in document positions and answered in
 * characters of the message. The rest covers which clicks count as a reply and which anchors may
 * open.
 */
#include "ZelvoChat/Bubble/SelectableMessageLine.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"
#include "support/QtPrinters.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>

#include <memory>

using namespace zelvo;

namespace {

// The anchors of a document as (covered text, href).
std::vector<std::pair<QString, QString>> anchors(const QTextDocument& document)
{
    std::vector<std::pair<QString, QString>> out;
    // A document is a chain of blocks, each cut into fragments of one character format, so a link
    // comes out as a piece of its own, in reading order.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor()) out.emplace_back(fragment.text(), fragment.charFormat().anchorHref());
        }
    }
    return out;
}

} // namespace

TEST(SelectableMessageLine, DocumentHoldsTheLiteralTextWithOurAnchors)
{
    const QString text = u"<b>gras</b> <img src=\"https://pirate.example/x.png\"> &amp; voir HTTPS://A.fr/x.\n"
                         u"<a href=\"javascript:alert(1)\">clic</a> www.b.fr"_qs;
    QTextDocument document;
    SelectableMessageLine::fill(document, text, true);
    // Every character is there as typed, markup included, and positions are the text's.
    EXPECT_EQ(document.toPlainText(), text);
    // Qt counts the paragraph end that closes every document, even an empty one, hence the minus
    // one.
    EXPECT_EQ(document.characterCount() - 1, text.size());
    // The address inside the markup is text like any other: a link, the image never made.
    EXPECT_EQ(anchors(document), (std::vector<std::pair<QString, QString>>{
                                     {u"https://pirate.example/x.png"_qs, u"https://pirate.example/x.png"_qs},
                                     {u"HTTPS://A.fr/x"_qs, u"https://a.fr/x"_qs},
                                     {u"www.b.fr"_qs, u"http://www.b.fr"_qs}}));
    // No image was made of the sender's markup.
    EXPECT_EQ(document.toHtml().count(u"<img"), 0);

    // The same document is filled again, which also shows that the earlier anchors do not survive
    // a new filling.
    SelectableMessageLine::fill(document, text, false);
    EXPECT_TRUE(anchors(document).empty());
}

TEST(SelectableMessageLine, ExcerptAndCopyArePlainTextOfTheBody)
{
    SelectableMessageLine line;
    line.setText(u"Bonjour <i>toi</i> 🐢"_qs);
    // Bonjour and its space take positions 0 to 7, and the ten characters of the markup 8 to 17;
    // the end is exclusive. The next check gives the ends in reverse order and expects the same
    // text.
    EXPECT_EQ(line.excerpt(8, 18), u"<i>toi</i>"_qs);
    EXPECT_EQ(line.excerpt(18, 8), u"<i>toi</i>"_qs);
    // A selection past the body stops at its end; one wholly outside or empty is none.
    EXPECT_EQ(line.excerpt(19, 400), u"🐢"_qs);
    EXPECT_EQ(line.excerpt(400, 500), std::nullopt);
    EXPECT_EQ(line.excerpt(3, 3), std::nullopt);
    // With nothing selected, copying takes the whole message, where excerpt gives no value.
    EXPECT_EQ(line.copiedText(3, 3), line.text());

    // A known old value goes in first, so the check cannot pass on something already in the
    // clipboard.
    QGuiApplication::clipboard()->setText(u"ancien"_qs);
    line.copy(0, 7);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Bonjour"_qs);
    line.copy(-1, -1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line.text());
}

TEST(SelectableMessageLine, OnlyAPlainClickReplies)
{
    using Click = SelectableMessageLine::Click;
    // A default Click is one that replies; each case changes a single field, so a failure points
    // at one rule.
    const std::pair<const char*, Click> cases[] = {
        {"double click", {.count = 2}},
        {"modified click", {.modified = true}},
        {"a selection was cleared", {.selectedBefore = 3}},
        {"a selection was made", {.selectedAfter = 3}},
        {"the pointer travelled 4 points", {.travel = 4}},
        {"a link opened", {.onLink = true}},
        {"no click reply given", {.clickReplyGiven = false}},
    };
    // The limit on travel is exclusive: 3.9 points still reply, 4 do not.
    EXPECT_TRUE(SelectableMessageLine::repliesOnClick(Click{.travel = 3.9}));
    for (const auto& [what, click] : cases)
        EXPECT_FALSE(SelectableMessageLine::repliesOnClick(click)) << what;

    SelectableMessageLine line;
    // Qt reports the keypad as a modifier although no modifier key is held, so it must not block
    // the reply; Control does.
    EXPECT_TRUE(line.clickReplies(1, Qt::KeypadModifier, 0, 0, 0, false));
    EXPECT_FALSE(line.clickReplies(1, Qt::ControlModifier, 0, 0, 0, false));
}

TEST(SelectableMessageLine, OnlyWebAnchorsOpen)
{
    EXPECT_EQ(SelectableMessageLine::webLink(u"https://a.fr/x?y=1"_qs), QUrl(u"https://a.fr/x?y=1"_qs));
    EXPECT_EQ(SelectableMessageLine::webLink(u"http://www.b.fr"_qs), QUrl(u"http://www.b.fr"_qs));
    // Besides other schemes, an https address with a user name before the host is refused, and so
    // is an empty anchor.
    for (const QString& anchor : {u"ftp://a.fr/"_qs, u"file:///etc/passwd"_qs, u"javascript:alert(1)"_qs,
                                  u"zelvochat-voice-position://play/3.0"_qs, u"https://u@a.fr/"_qs, u""_qs})
        EXPECT_EQ(SelectableMessageLine::webLink(anchor), std::nullopt) << anchor.toStdString();
}

namespace {

// A catalogue holding the picture of one sticker only.
class OneStickerArtwork : public OptionalArtwork {
public:
    explicit OneStickerArtwork(QString id) : id_(std::move(id)) {}
    QCoro::Task<QByteArray> stickerData(QString) override { co_return QByteArray(); }
    std::optional<QImage> stickerPreviewImage(const QString& id) const override
    {
        // No value for any other id is what makes the filling leave that sticker as characters.
        if (id != id_) return std::nullopt;
        // Twice as wide as high, so the test can tell which side the size is applied to.
        QImage picture(200, 100, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        return picture;
    }

private:
    QString id_;
};

} // namespace

// Inline stickers with a picture are drawn as it, one unit of the document each, at 1.25 times
// the font's size; one without a picture stays as its characters. A selection over a picture
// gives the sticker's text, and links after it keep their text.
TEST(SelectableMessageLine, InlineStickersAreDrawnAsTheirPictures)
{
    const InlineSticker& drawn = InlineSticker::all().at(0);
    const InlineSticker& missing = InlineSticker::all().at(1);
    const QString text = u"Salut "_qs + drawn.encodedText() + u" et "_qs + missing.encodedText() + u" "_qs +
                         drawn.encodedText() + u" www.a.fr"_qs;
    const OneStickerArtwork artwork(drawn.id);

    QTextDocument document;
    // Set before the filling, which sizes the pictures from it: 16 pixels times 1.25 gives 20.
    document.setDefaultFont([] {
        QFont font;
        font.setPixelSize(16);
        return font;
    }());
    const auto stickers = SelectableMessageLine::fill(document, text, true, {}, &artwork);
    const int length = int(drawn.encodedText().size());
    const int missingLength = int(missing.encodedText().size());
    ASSERT_EQ(stickers.size(), 2u);
    // The fields are the position in the document, the position in the text and the length of the
    // sticker's text. Six characters come before the first sticker, so both positions are 6.
    EXPECT_EQ(stickers[0], (SelectableMessageLine::DrawnSticker{6, 6, length}));
    // In the document, 6 + 1 for the picture + 4 for the word between + the missing sticker's text
    // + a space gives 12 + missingLength. In the text the first sticker takes length instead of 1,
    // hence 11 + length + missingLength.
    EXPECT_EQ(stickers[1],
              (SelectableMessageLine::DrawnSticker{12 + missingLength, 11 + length + missingLength, length}));
    const QString plain = document.toPlainText();
    EXPECT_EQ(plain, u"Salut \uFFFC et "_qs + missing.encodedText() + u" \uFFFC www.a.fr"_qs);
    // The pictures, sized by their larger side.
    int images = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            ++images;
            // The larger side becomes 20 and the other keeps the proportion: 200 by 100 is drawn
            // 20 by 10.
            EXPECT_DOUBLE_EQ(format.toImageFormat().width(), 20);
            EXPECT_DOUBLE_EQ(format.toImageFormat().height(), 10);
            // An image format holds just a name; the picture itself must be registered in the
            // document under that name to be drawn.
            EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name())).isNull());
        }
    EXPECT_EQ(images, 2);
    EXPECT_EQ(anchors(document), (std::vector<std::pair<QString, QString>>{{u"www.a.fr"_qs, u"http://www.a.fr"_qs}}));

    // A line with no catalogue keeps every character.
    QTextDocument bare;
    EXPECT_TRUE(SelectableMessageLine::fill(bare, text, true).empty());
    EXPECT_EQ(bare.toPlainText(), text);
}

TEST(SelectableMessageLine, ASelectionOverAStickerPictureGivesTheStickersText)
{
    const InlineSticker& sticker = InlineSticker::all().at(0);
    OneStickerArtwork artwork(sticker.id);
    // The shared catalogue is put back below, because artwork is a local object and must not stay
    // reachable after the test.
    OptionalArtwork* before = OptionalArtwork::shared();
    OptionalArtwork::setShared(&artwork);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextEdit {}", QUrl());
    std::unique_ptr<QObject> edit(component.create());
    ASSERT_TRUE(edit) << component.errorString().toStdString();
    auto* document = edit->property("textDocument").value<QQuickTextDocument*>();
    ASSERT_TRUE(document);
    SelectableMessageLine line;
    line.setText(u"Oui "_qs + sticker.encodedText() + u" !"_qs);
    line.setDocument(document);
    OptionalArtwork::setShared(before);

    EXPECT_EQ(document->textDocument()->toPlainText(), u"Oui \uFFFC !"_qs);
    // Counted in document positions: four for the word and its space, one for the picture, two for
    // the end.
    EXPECT_EQ(line.bodyLength(), 7);
    EXPECT_EQ(line.excerpt(4, 5), sticker.encodedText());
    EXPECT_EQ(line.excerpt(0, 7), line.text());
    EXPECT_EQ(line.excerpt(5, 7), u" !"_qs);
    EXPECT_EQ(line.excerpt(6, 400), u"!"_qs);
    EXPECT_EQ(line.copiedText(2, 2), line.text());
}
