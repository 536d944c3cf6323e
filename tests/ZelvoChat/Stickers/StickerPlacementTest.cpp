// Stickers placed on messages: where a drop lands in thousandths of the bubble, which drags a
// bubble takes, the drawer's order of the built-in stickers and its emoji, the placement editor's
// sliders, drag and save, and when the composer's sticker may be placed or a new one dropped.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/CatalogStickerDrag.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "ZelvoChat/Stickers/StickerPlacementEditor.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::BuiltInSticker;

namespace {

// One drop: the pointer's place and the bubble's size in the same unit, with the expected x and y
// in thousandths. No expected value means that the drop gives no position at all.
struct DropCase {
    const char* name;
    double x, y, width, height;
    std::optional<std::pair<std::int64_t, std::int64_t>> expected;
};

} // namespace

TEST(StickerPlacementTest, ADropLandsInThousandthsOfTheBubbleWithTheDefaultSize)
{
    // Each coordinate is divided by its side, multiplied by 1000 and cut down, not rounded: 299.9
    // of 300 is 999.67 and gives 999. Results are held between 0 and 1000, both included, so -20
    // gives 0 and 140 of 100 gives 1000. A zero width or a coordinate that is not a number gives
    // no position.
    const DropCase cases[] = {
        {"top-left corner", 0, 0, 300, 100, {{0, 0}}},
        {"centre", 150, 50, 300, 100, {{500, 500}}},
        {"a hair before the edge", 299.9, 99.95, 300, 100, {{999, 999}}},
        {"outside, clamped", -20, 140, 300, 100, {{0, 1000}}},
        {"not measured yet", 10, 10, 0, 100, std::nullopt},
        {"not a number", std::nan(""), 10, 300, 100, std::nullopt},
    };
    for (const DropCase& c : cases) {
        const auto position = zelvo::stickerDropPosition(c.x, c.y, c.width, c.height);
        // Both sides must agree on whether there is a position before either is read; the next
        // line then skips the cases that rightly have none.
        ASSERT_EQ(position.has_value(), c.expected.has_value()) << c.name;
        if (!position) continue;
        EXPECT_EQ(std::pair(position->x, position->y), *c.expected) << c.name;
        // A drop sets only the place. The size is the default 64, and the display size and
        // rotation stay unset rather than being filled with zero.
        EXPECT_EQ(position->legacySize, 64) << c.name;
        EXPECT_EQ(position->displaySize, std::nullopt) << c.name;
        EXPECT_EQ(position->rotation, std::nullopt) << c.name;
    }
}

TEST(StickerPlacementTest, OnlyADragOfThisProcessWithACatalogueIdIsTaken)
{
    // An id is taken from 9 to 64 bytes: the prefix is 8, so 56 more letters reach 64 and 57 are
    // one too many. The prefix must match in case. The path and the accented id are well within
    // the length, so it is their characters that get them refused. A drag begun elsewhere is
    // refused even with a good id.
    const struct {
        const char* name;
        bool startedHere;
        QString id;
        bool taken;
    } cases[] = {
        {"from the drawer", true, QStringLiteral("Sticker-Photo-36"), true},
        {"another program offering the type", false, QStringLiteral("Sticker-Photo-36"), false},
        {"the prefix alone (8 bytes)", true, QStringLiteral("Sticker-"), false},
        {"nine bytes", true, QStringLiteral("Sticker-A"), true},
        {"64 bytes", true, QStringLiteral("Sticker-") + QString(56, u'x'), true},
        {"65 bytes", true, QStringLiteral("Sticker-") + QString(57, u'x'), false},
        {"another prefix", true, QStringLiteral("sticker-Photo-36"), false},
        {"a path", true, QStringLiteral("Sticker-../../x"), false},
        {"non-ASCII", true, QStringLiteral("Sticker-été"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelvo::CatalogStickerDrag::acceptedId(c.startedHere, c.id).has_value(), c.taken) << c.name;
}

TEST(StickerPlacementTest, TheDrawerPutsTheAccountsRecentStickersFirst)
{
    const QUuid account = QUuid::fromString(QStringLiteral("{7d4a3a0e-1f1b-4a39-9d8e-0b5c2a1e6f10}"));
    // The recency object holds one list per account, filed under the account's id in upper case
    // without braces.
    const QString key = account.toString(QUuid::WithoutBraces).toUpper();
    const auto ids = [](const std::vector<const BuiltInSticker::Row*>& rows) {
        QStringList out;
        for (const auto* row : rows)
            out.append(BuiltInSticker::id(*row));
        return out;
    };
    // The table's own order, read once as the reference that the fallback cases further down are
    // compared with.
    QStringList library;
    for (const auto& row : BuiltInSticker::table())
        library.append(BuiltInSticker::id(row));

    // Recent ones first, each once, an id no sticker has skipped; the rest in library order.
    const Json recency = {
        {key.toStdString(), {"Sticker-Photo-36", "Sticker-Gone", "Sticker-Pelvane", "Sticker-Photo-36"}}};
    // Of the four stored ids, the unknown one and the second Photo-36 drop out, leaving two at the
    // front. The third place then goes to the first sticker of the remaining library order.
    const QStringList ordered = ids(BuiltInSticker::ordered(account, recency));
    ASSERT_EQ(ordered.size(), qsizetype(BuiltInSticker::tableSize));
    EXPECT_EQ(ordered.mid(0, 3), (QStringList{"Sticker-Photo-36", "Sticker-Pelvane", "Sticker-SapinDeNawel"}));
    // Together with the size check above, this shows that moving stickers to the front neither
    // loses nor doubles one.
    EXPECT_EQ(QSet<QString>(ordered.begin(), ordered.end()).size(), ordered.size());

    // Whatever is stored, the drawer must still show its stickers: a missing account, a list under
    // another key, a value of the wrong shape or a list of numbers all give plain library order
    // instead of an error.
    const struct {
        const char* name;
        std::optional<QUuid> account;
        Json recency;
    } libraryOrder[] = {
        {"no account", std::nullopt, recency},
        {"another account's list", QUuid::createUuid(), recency},
        {"no object", account, Json::array({"Sticker-Photo-36"})},
        {"a list of no texts", account, {{key.toStdString(), {1, 2}}}},
        {"nothing stored", account, Json()},
    };
    for (const auto& c : libraryOrder)
        EXPECT_EQ(ids(BuiltInSticker::ordered(c.account, c.recency)), library) << c.name;

    // A use moves the sticker to the front, once; the list keeps every sticker used, and an id
    // that left the library stays stored.
    Json recorded = {{key.toStdString(), {"Sticker-Gone"}}};
    // Every sticker is used once in table order, so the last row ends up in front and the list
    // begins Photo-51, Photo-50, Photo-49. Using Photo-50 again lifts it over Photo-51 without
    // leaving a second entry behind.
    for (const auto& row : BuiltInSticker::table())
        recorded = BuiltInSticker::recordingRecent(recorded, account, BuiltInSticker::id(row));
    recorded = BuiltInSticker::recordingRecent(recorded, account, QStringLiteral("Sticker-Photo-50"));
    const Json& list = recorded[key.toStdString()];
    // The whole table plus the one id that is no longer in it, which each use has pushed further
    // towards the end.
    ASSERT_EQ(list.size(), BuiltInSticker::tableSize + 1);
    EXPECT_EQ(list[0], "Sticker-Photo-50");
    EXPECT_EQ(list[1], "Sticker-Photo-51");
    EXPECT_EQ(list[2], "Sticker-Photo-49");
    EXPECT_EQ(list.back(), "Sticker-Gone");
}

TEST(StickerPlacementTest, EveryBuiltInStickerHasItsShippedPicture)
{
    // The row's suffix is printed with each failure, since one missing picture among the whole
    // table would otherwise be hard to find.
    for (const auto& row : BuiltInSticker::table()) {
        const QImage picture = BuiltInSticker::previewImage(BuiltInSticker::id(row), 64);
        EXPECT_EQ(picture.size(), QSize(64, 64)) << row.suffix;
        EXPECT_FALSE(BuiltInSticker::data(BuiltInSticker::id(row)).isEmpty()) << row.suffix;
    }
    // An id outside the table is answered with a null image or empty bytes, not an exception, so
    // callers have to test for that. An id that contains a path is answered the same way.
    EXPECT_TRUE(BuiltInSticker::previewImage(u"Sticker-Gone").isNull());
    EXPECT_TRUE(BuiltInSticker::data(u"Sticker-../icons/at").isEmpty());
}

// The pictures the bubbles and the inbox show: drawn beforehand on the thread pool, each at most
// 512 pixels, and the same copy on every ask.
TEST(StickerPlacementTest, TheShippedPicturesAreDrawnBeforehandAndKept)
{
    zelvo::ShippedStickerArtwork artwork;
    // The drawing happens on other threads, so the test waits for it to end before asking for
    // pictures.
    artwork.prepare().waitForFinished();
    for (const auto& row : BuiltInSticker::table()) {
        const auto picture = artwork.stickerPreviewImage(BuiltInSticker::id(row));
        ASSERT_TRUE(picture) << row.suffix;
        EXPECT_LE(std::max(picture->width(), picture->height()), 512) << row.suffix;
        // Qt gives separately drawn images different cache keys, so equal keys mean that the
        // second ask returned the kept picture and did not draw it again.
        EXPECT_EQ(picture->cacheKey(), artwork.stickerPreviewImage(BuiltInSticker::id(row))->cacheKey()) << row.suffix;
    }
    EXPECT_FALSE(artwork.stickerPreviewImage(QStringLiteral("Sticker-Gone")));
}

TEST(StickerPlacementTest, TheEditorsSlidersAndDragKeepThePositionInRange)
{
    using zelvo::StickerPlacementEditor;
    const StickerPosition start = StickerPosition::make(250, 400, 64, 0);
    // Builds a new editor on the same start position. The save callback is left empty unless a
    // case needs it, since most cases never save.
    const auto editor = [&](std::optional<QString> target, StickerPlacementEditor::Save save = {}) {
        return std::make_unique<StickerPlacementEditor>(start, std::move(target), QStringLiteral("image://stickers/x"),
                                                        std::move(save));
    };

    // Slider values lose their fraction towards zero: 100.7 becomes 100 and -45.9 becomes -45. The
    // legacy size stops at 128, and a larger choice is kept in the display size, which stops at
    // 384. Dragging works in thousandths of the miniature, so 99.99 of 300 gives 333, and a
    // miniature without a size leaves the position alone.
    const struct {
        const char* name;
        std::function<void(StickerPlacementEditor&)> act;
        StickerPosition expected;
    } rows[] = {
        {"size 100", [](auto& e) { e.setSize(100.7); }, StickerPosition::make(250, 400, 100, 0)},
        {"size 200 goes past the legacy size",
         [](auto& e) { e.setSize(200); },
         {.x = 250, .y = 400, .legacySize = 128, .displaySize = 200}},
        {"size 1000 clamped",
         [](auto& e) { e.setSize(1000); },
         {.x = 250, .y = 400, .legacySize = 128, .displaySize = 384}},
        {"turned -45.9", [](auto& e) { e.setRotation(-45.9); }, StickerPosition::make(250, 400, 64, -45)},
        {"turned back to 0",
         [](auto& e) {
             // Turning away first makes the return to 0 a real change; the result must equal a
             // position made with rotation 0.
             e.setRotation(30);
             e.setRotation(0);
         },
         StickerPosition::make(250, 400, 64, 0)},
        {"dragged", [](auto& e) { e.dragTo(99.99, 50, 300, 100); }, StickerPosition::make(333, 500, 64, 0)},
        {"dragged outside", [](auto& e) { e.dragTo(-5, 400, 300, 100); }, StickerPosition::make(0, 1000, 64, 0)},
        {"dragged on an empty miniature", [](auto& e) { e.dragTo(10, 10, 0, 0); }, start},
    };
    for (const auto& row : rows) {
        // A new editor for each row, so that one row's change does not carry over into the next.
        auto e = editor(QStringLiteral("Salut"));
        row.act(*e);
        EXPECT_EQ(e->position(), row.expected) << row.name;
    }
    // Without a target only size and turn change.
    auto sizeOnly = editor(std::nullopt);
    // The miniature has a real size here, so the drag would move the sticker if the editor had a
    // target. The position staying at the start shows that the missing target is what stops it.
    sizeOnly->dragTo(10, 10, 300, 100);
    EXPECT_EQ(sizeOnly->position(), start);
    EXPECT_EQ(sizeOnly->title(), QStringLiteral("Taille et rotation"));
    // A target without text still counts as a target and gets a general label; only an absent one
    // turns the editor into the size and rotation sheet.
    EXPECT_EQ(editor(QString())->targetText(), QStringLiteral("Message"));

    // A failed save shows why and keeps the sheet with the chosen position; a good one closes it.
    int saves = 0;
    std::optional<StickerPosition> saved;
    // Throws on the first call and keeps the position on the second. Because the body is a
    // coroutine, the exception is held in the task and comes out where the task is awaited, not
    // where the callback is called.
    auto failing = editor(QStringLiteral("Salut"), [&](StickerPosition p) -> QCoro::Task<void> {
        ++saves;
        if (saves == 1) throw MessagingError(MessagingError::Case::invalidFile);
        saved = p;
        co_return;
    });
    int closed = 0;
    QObject::connect(failing.get(), &StickerPlacementEditor::closed, [&] { ++closed; });
    // Chosen before the failing save and not set again, so the 90 that the second save receives
    // must have survived the failure.
    failing->setSize(90);
    runTask(failing->saveNow());
    EXPECT_EQ(failing->error(), MessagingError(MessagingError::Case::invalidFile).description());
    // The saving mark must be cleared after a failure too, as the same editor is asked to save
    // again just below.
    EXPECT_FALSE(failing->saving());
    EXPECT_EQ(closed, 0);
    runTask(failing->saveNow());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(saved, StickerPosition::make(250, 400, 90, 0));
    EXPECT_TRUE(failing->error().isEmpty());

    // A picture that did not decode: the error, and nothing to save.
    zelvo::StickerPlacementEditor undecodable(start, QStringLiteral("Salut"), QString(), {});
    EXPECT_EQ(undecodable.error(), QStringLiteral("Impossible d’afficher l’autocollant."));
    EXPECT_FALSE(undecodable.canSave());
}

TEST(StickerPlacementTest, TheComposersStickerIsPlaceableAndADropTakenOnlyWhileNothingElseRuns)
{
    using Rules = zelvo::StickerDropRules;
    // Starting points for the rows: a sticker draft and an empty composer, each in an open
    // conversation. Most other rows change a single flag from one of these, so a wrong answer
    // points straight at the flag that was ignored.
    const Rules sticker{.open = true, .hasDraft = true, .draftIsSticker = true};
    const Rules idle{.open = true};
    // No row answers yes to both questions: placing needs a sticker draft with no text beside it,
    // while a drop needs a composer without a draft. The flags left out count on their defaults,
    // empty draft text and an enabled composer among them.
    const struct {
        const char* name;
        Rules rules;
        bool placeable;
        bool acceptsDrop;
    } rows[] = {
        {"a sticker draft alone", sticker, true, false},
        {"text typed beside it",
         {.open = true, .draftTextEmpty = false, .hasDraft = true, .draftIsSticker = true},
         false,
         false},
        {"stopped", {.open = true, .stopped = true, .hasDraft = true, .draftIsSticker = true}, false, false},
        {"recording", {.open = true, .recording = true, .hasDraft = true, .draftIsSticker = true}, false, false},
        {"a failed message pending",
         {.open = true, .pending = true, .hasDraft = true, .draftIsSticker = true},
         false,
         false},
        {"a send running", {.open = true, .sending = true, .hasDraft = true, .draftIsSticker = true}, false, false},
        {"a photo draft", {.open = true, .hasDraft = true}, false, false},
        {"nothing in the composer", idle, false, true},
        {"covered by a panel", {.open = true, .enabled = false}, false, false},
        {"the sheet sending", {.open = true, .sheetSending = true}, false, false},
        {"idle but recording", {.open = true, .recording = true}, false, false},
        {"no conversation", {}, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.rules.placeable(), row.placeable) << row.name;
        EXPECT_EQ(row.rules.acceptsDrop(), row.acceptsDrop) << row.name;
    }
}

TEST(StickerPlacementTest, TheDrawersEmojiGoInPlaceOfTheSelection)
{
    const QStringList& emoji = zelvo::ComposerMediaDrawer::emojiList();
    ASSERT_EQ(emoji.size(), 63);
    // The emoji are chosen by index, so their order is part of what is tested; 47 is used again
    // below. Each entry is a whole text and not one character: this hand and its skin tone take
    // four UTF-16 units.
    EXPECT_EQ(emoji[47], QStringLiteral("👍🏿"));
    EXPECT_EQ(emoji[53], QStringLiteral("✌🏿"));
    EXPECT_EQ(emoji[42], QStringLiteral("💚"));
    zelvo::ComposerMediaDrawer drawer;
    EXPECT_EQ(drawer.gridHeight(), 318);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // A real TextEdit, so that the emoji is inserted through the text and selection of an actual
    // field.
    component.setData("import QtQuick\nTextEdit { text: \"Oui merci\" }", QUrl());
    std::unique_ptr<QObject> field(component.create());
    ASSERT_TRUE(field) << component.errorString().toStdString();
    // Positions count from 0 and the end is not included: 3 to 3 is the caret right after the
    // first word, and 4 to 9 covers the five letters of the second.
    const struct {
        const char* name;
        int selectionStart, selectionEnd;
        QString expected;
    } rows[] = {
        {"at the caret", 3, 3, QStringLiteral("Oui👍🏿 merci")},
        {"over a selected word", 4, 9, QStringLiteral("Oui 👍🏿")},
    };
    for (const auto& row : rows) {
        // The pass before has changed the text, so it is put back before selecting; otherwise the
        // positions would fall in the wrong place.
        field->setProperty("text", QStringLiteral("Oui merci"));
        QMetaObject::invokeMethod(field.get(), "select", Q_ARG(int, row.selectionStart), Q_ARG(int, row.selectionEnd));
        // Opens the drawer so that its closing can be seen. This works on the second pass only
        // because choosing an emoji closed it on the first.
        drawer.toggle();
        drawer.chooseEmoji(47, field.get());
        EXPECT_EQ(field->property("text").toString(), row.expected) << row.name;
        EXPECT_FALSE(drawer.isOpen()) << row.name;
    }

    // The sticker tab is disabled while anything else is under way; the emoji tab never is.
    QStringList sent;
    drawer.setSendSticker([&](QString id) { sent.append(id); });
    const struct {
        const char* name;
        zelvo::ComposerMediaDrawer::Inputs inputs;
        bool enabled;
    } tabs[] = {
        {"ready", {.canSendSticker = true}, true},
        {"an attachment waits", {.canSendSticker = true, .hasAttachment = true}, false},
        {"sending", {.canSendSticker = true, .sending = true}, false},
        {"recording", {.canSendSticker = true, .recording = true}, false},
        {"no sticker sending here", {}, false},
    };
    for (const auto& tab : tabs) {
        drawer.setInputs(tab.inputs);
        EXPECT_EQ(drawer.stickersEnabled(), tab.enabled) << tab.name;
        // Asked on every row, including those where the tab is disabled. Five asks must leave one
        // id in the list, so the refusal sits in the choice itself and not only in the tab's look.
        drawer.chooseSticker(0);
    }
    EXPECT_EQ(sent, QStringList{drawer.stickers().front().stickerId});
}

TEST(StickerPlacementTest, LabelsRenameLibraryStickersOnlyWhenTheWholeTableReads)
{
    using zelvo::StickerLibraryLabel;
    // An empty keyword list is valid, as the second entry shows; a missing one is not.
    const auto labels = StickerLibraryLabel::read(
        R"({"Sticker-Photo-36": {"name": "Chat ébahi", "keywords": ["ébahi"]}, "Sticker-Pelvane": {"name": "Pelvane", "keywords": []}})");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels.at(QStringLiteral("Sticker-Photo-36")),
              (StickerLibraryLabel{QStringLiteral("Chat ébahi"), {QStringLiteral("ébahi")}}));
    // One bad entry empties the whole result: in the first text the second sticker is well formed
    // and still gets no label. An array at the top level or broken JSON gives an empty result too,
    // without an exception.
    for (const char* faulty :
         {R"({"Sticker-Photo-36": {"name": "Chat ébahi"}, "Sticker-Pelvane": {"name": "P", "keywords": []}})",
          R"({"Sticker-Photo-36": {"name": 3, "keywords": []}})",
          R"({"Sticker-Photo-36": {"name": "x", "keywords": [1]}})", "[]", "{"})
        EXPECT_TRUE(StickerLibraryLabel::read(faulty).empty()) << faulty;
    // Without a shipped table the library shows the table titles.
    const auto* row = BuiltInSticker::find(u"Sticker-Photo-36");
    ASSERT_TRUE(row);
    // The labels read above are only returned to the caller, so the title here is still the one
    // from the table.
    EXPECT_EQ(BuiltInSticker::libraryTitle(*row), QStringLiteral("Chat étonné"));
}
