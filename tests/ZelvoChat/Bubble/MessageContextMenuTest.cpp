/*
 * Checks what the context menu of a message offers and what its entries do when chosen.
 * MessageContextMenu::build takes a subject, the operations offered and an optional selection, and
 * gives two lists of actions, main and more. The first tests compare these lists as text, so
 * titles, order and separators all count. The later ones wrap a built menu in MessageMenu, whose
 * entry models show titles and symbols and pass the chosen command to a handler.
 */
#include "ZelvoChat/Bubble/MessageContextMenu.h"

#include <gtest/gtest.h>

#include <QFile>

#include <QStringList>

#include "support/QtPrinters.h"

using namespace zelvo;
using Kind = MessageContextMenu::Subject::Kind;

namespace {

// Every operation given, a draft sticker waiting: what each message kind offers at most.
const MessageContextMenu::Offers everything{.reply = true,
                                            .edit = true,
                                            .duration = true,
                                            .stickerDraft = true,
                                            .forward = true,
                                            .deleteForEveryone = true,
                                            .correctTranscript = true,
                                            .paneEntries = true};
// The same from a pane that forwards files and albums among its own entries.
const MessageContextMenu::Offers forwarding = [] {
    // Copies the constant above, so it must stay below it: within one file, such constants are
    // initialised in the order they are written.
    MessageContextMenu::Offers offers = everything;
    offers.paneForward = true;
    return offers;
}();

// Puts a whole list into one string so that a single comparison covers entries, order and
// separators. A copy action followed by a reply with a line before it reads "Copier le texte | —
// Répondre".
QString titles(const std::vector<MessageContextMenu::Action>& actions)
{
    QStringList out;
    for (const auto& action : actions)
        out << (action.separatorBefore ? QStringLiteral("— ") : QString()) + action.title;
    return out.join(u" | ");
}

// One row of the table. The selection has three states that matter: none, empty and some text. The
// last two fields are the expected lists in the form that titles() gives, with an empty string for
// an empty list.
struct Case {
    const char* what;
    Kind kind;
    bool outgoing;
    std::optional<QString> selection;
    MessageContextMenu::Offers offers;
    const char16_t* main;
    const char16_t* more;
};

} // namespace

TEST(MessageContextMenu, OffersPerKindSelectionAndDirection)
{
    // Direction counts differently by kind. With everything offered and nothing selected, an
    // incoming text or single photo keeps the deletion, while an incoming album photo or voice
    // message loses it. Editing the message is found only in outgoing rows. To read a row, take
    // the one with reply alone: copying and the history still appear, because they depend on the
    // message and not on the operations offered.
    const Case cases[] = {
        {"outgoing text, nothing selected", Kind::text, true, std::nullopt, everything,
         u"Répondre | Copier le texte | Modifier le message… | Modifier la durée… | Poser l’autocollant ici… | "
         u"Supprimer pour tout le monde",
         u"Transférer | Voir les modifications"},
        {"incoming text, nothing selected: never an edit", Kind::text, false, std::nullopt, everything,
         u"Répondre | Copier le texte | Modifier la durée… | Poser l’autocollant ici… | Supprimer pour tout le monde",
         u"Transférer | Voir les modifications"},
        {"outgoing text, a selection: delete moves down, no forward", Kind::text, true, u"lo"_qs, everything,
         u"Répondre à la sélection | Copier | Modifier le message… | Modifier la durée… | Poser l’autocollant ici…",
         u"Voir les modifications | Supprimer pour tout le monde"},
        {"incoming text, a selection", Kind::text, false, u"lo"_qs, everything,
         u"Répondre à la sélection | Copier | Poser l’autocollant ici…", u"Transférer | Voir les modifications"},
        {"an empty selection is no selection", Kind::text, false, u""_qs, everything,
         u"Répondre | Copier le texte | Modifier la durée… | Poser l’autocollant ici… | Supprimer pour tout le monde",
         u"Transférer | Voir les modifications"},
        {"operations not given are left out",
         Kind::text,
         true,
         std::nullopt,
         {.reply = true},
         u"Répondre | Copier le texte",
         u"Voir les modifications"},
        {"single photo ignores the selection, save right after reply", Kind::singlePhoto, true, u"lo"_qs, everything,
         u"Répondre | Enregistrer sous… | Modifier la durée… | Poser l’autocollant ici… | Supprimer pour tout le monde",
         u""},
        {"album photo: no save, pane entries after a line", Kind::albumPhoto, true, std::nullopt, everything,
         u"Modifier le message… | Voir les modifications | Copier le texte | Modifier la durée… | "
         u"— Poser l’autocollant ici… | Répondre | Supprimer pour tout le monde",
         u""},
        {"a pane that forwards: an album photo goes with its album, after the reply", Kind::albumPhoto, false,
         std::nullopt, forwarding,
         u"Voir les modifications | Copier le texte | Modifier la durée… | — Poser l’autocollant ici… | Répondre | "
         u"Transférer",
         u""},
        {"a pane that forwards: a text's forward stays under « Plus »", Kind::text, false, std::nullopt, forwarding,
         u"Répondre | Copier le texte | Modifier la durée… | Poser l’autocollant ici… | Supprimer pour tout le monde",
         u"Transférer | Voir les modifications"},
        {"a pane that forwards: never a single photo", Kind::singlePhoto, false, std::nullopt, forwarding,
         u"Répondre | Enregistrer sous… | Modifier la durée… | Poser l’autocollant ici… | Supprimer pour tout le monde",
         u""},
        {"incoming voice: no save, no deletion, its transcript corrected", Kind::voice, false, std::nullopt, everything,
         u"Voir les modifications | Copier le texte | Modifier la transcription… | Modifier la durée… | "
         u"— Poser l’autocollant ici… | Répondre",
         u""},
        {"a voice message without a transcript shown offers no correction",
         Kind::voice,
         true,
         std::nullopt,
         {.reply = true, .paneEntries = true},
         u"Voir les modifications | Copier le texte | — Répondre",
         u""},
        {"a placed sticker is never a target", Kind::sticker, false, std::nullopt, everything,
         u"Voir les modifications | Copier le texte | Enregistrer sous… | Modifier la durée… | — Répondre", u""},
        {"attachment in a pane without entries",
         Kind::file,
         true,
         std::nullopt,
         {.reply = true, .duration = true, .stickerDraft = true, .deleteForEveryone = true},
         u"Voir les modifications | Copier le texte | Enregistrer sous… | Modifier la durée…",
         u""},
        {"a stopped pane offers no reply",
         Kind::file,
         false,
         std::nullopt,
         {.reply = true, .paneEntries = true, .paneStopped = true},
         u"Voir les modifications | Copier le texte | Enregistrer sous…",
         u""},
    };
    for (const Case& c : cases) {
        // Every row uses a message with text that has been edited, so copying and the history are
        // missing only where the kind of message leaves them out, as with a single photo.
        const MessageContextMenu::Subject subject{
            .kind = c.kind, .outgoing = c.outgoing, .currentText = u"Hello"_qs, .edited = true};
        const MessageContextMenu menu = MessageContextMenu::build(subject, c.offers, c.selection);
        // The row's description goes with each check, since a failure in this loop would otherwise
        // not tell which row it belongs to.
        EXPECT_EQ(titles(menu.main), QString::fromUtf16(c.main)) << c.what;
        EXPECT_EQ(titles(menu.more), QString::fromUtf16(c.more)) << c.what;
    }
}

TEST(MessageContextMenu, EmptyTextAndDestructiveEntries)
{
    // Nothing to copy or forward without text and file; history only once edited.
    const auto bare = MessageContextMenu::build({.kind = Kind::text, .outgoing = true}, everything);
    EXPECT_EQ(titles(bare.main), u"Répondre | Modifier le message… | Modifier la durée… | "
                                 u"Poser l’autocollant ici… | Supprimer pour tout le monde"_qs);
    // Both usual entries of this list lack their condition: forwarding has no text to send, and
    // the message was never edited.
    EXPECT_TRUE(bare.more.empty());

    const auto full =
        MessageContextMenu::build({.kind = Kind::albumPhoto, .outgoing = true, .currentText = u"x"_qs}, everything);
    // Both lists contain the deletion, so the check works in both directions: that entry must be
    // marked destructive and every other entry must not.
    for (const auto* list : {&bare.main, &full.main}) {
        for (const auto& action : *list)
            EXPECT_EQ(action.destructive, action.command == MessageContextMenu::Command::deleteForEveryone)
                << action.title.toStdString();
    }
}

TEST(MessageContextMenu, EntriesHandTheirCommandBack)
{
    // Collects what the handler receives, in order, so that a missing, extra or wrong command
    // would show in the final comparison.
    std::vector<MessageContextMenu::Command> chosen;
    // Only the reply is offered and the message was never edited, which leaves two entries in the
    // main list, reply and copy, and none in the other.
    MessageMenu menu(MessageContextMenu::build({.kind = Kind::text, .currentText = u"x"_qs}, {.reply = true}),
                     [&](MessageContextMenu::Command command) { chosen.push_back(command); });
    // Stops the test here if the count is wrong, because the lines below count on row 1 being
    // there.
    ASSERT_EQ(menu.main()->count(), 2);
    EXPECT_EQ(menu.main()->data(menu.main()->index(1), MessageMenuEntries::TitleRole).toString(), u"Copier le texte");
    menu.main()->trigger(1);
    // Row 7 is past the end of two entries, and the other list has no row 0 at all. Both calls
    // must do nothing, so the copy command stays the only one received.
    menu.main()->trigger(7);
    menu.more()->trigger(0);
    EXPECT_EQ(chosen, std::vector{MessageContextMenu::Command::copy});
}

// Each entry shows its symbol beside its title: every command's symbol is one the application ships.
TEST(MessageContextMenu, EveryCommandShowsAShippedSymbol)
{
    using Command = MessageContextMenu::Command;
    // The commands are listed by hand, so a new one is covered only once it is added here.
    for (Command command :
         {Command::reply, Command::copy, Command::edit, Command::history, Command::correctTranscript, Command::save,
          Command::duration, Command::sticker, Command::forward, Command::deleteForEveryone}) {
        const QString icon = MessageContextMenu::iconFor(command);
        // The prefix has to be certain before it is cut below. QML takes "qrc:/name" while QFile
        // takes ":/name", and dropping the first three characters turns one into the other.
        ASSERT_TRUE(icon.startsWith(u"qrc:/")) << int(command);
        EXPECT_TRUE(QFile::exists(icon.mid(3))) << icon.toStdString();
    }
    // The handler is empty because nothing is triggered here; the menu is only read.
    MessageMenu menu(MessageContextMenu::build({.kind = Kind::text, .currentText = u"x"_qs}, {.reply = true}),
                     [](MessageContextMenu::Command) {});
    // Reply is the first entry of a text message, so row 0 must carry its symbol. This ties the
    // model's role to the same function that the loop above checked.
    EXPECT_EQ(menu.main()->data(menu.main()->index(0), MessageMenuEntries::IconRole).toString(),
              MessageContextMenu::iconFor(Command::reply));
}
