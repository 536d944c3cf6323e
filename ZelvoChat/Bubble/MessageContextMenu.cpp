/*
 * Decides which entries a message's right-click menu holds and serves them to QML as two list
 * models. build() picks ordered command lists by message kind, selection and direction, and
 * actionFor() drops the commands that the subject or the offers do not allow, so order and
 * filtering stay apart. The resulting MessageContextMenu is plain data; MessageMenu moves its two
 * lists into MessageMenuEntries models. A choice comes back through trigger(), which turns the row
 * into its command and passes that to the callback both models share.
 */
#include "ZelvoChat/Bubble/MessageContextMenu.h"

namespace zelvo {

namespace {

using Command = MessageContextMenu::Command;
using Action = MessageContextMenu::Action;
using Kind = MessageContextMenu::Subject::Kind;

bool hasFile(Kind kind)
{
    // Text is the one kind without a file, so any other kind can be forwarded even when its text
    // is empty.
    return kind != Kind::text;
}

// The sticker command: a draft waits, and the message is not itself a placed sticker.
bool offersSticker(const MessageContextMenu::Subject& subject, const MessageContextMenu::Offers& offers)
{
    return offers.stickerDraft && subject.kind != Kind::sticker;
}

// Gives the entry for one command, or none when it does not apply here. A present selection
// changes the titles of reply and copy. Save has no condition of its own, so the caller decides
// which kinds may list it.
std::optional<Action> actionFor(Command command, const MessageContextMenu::Subject& subject,
                                const MessageContextMenu::Offers& offers, const std::optional<QString>& selection)
{
    switch (command) {
    case Command::reply:
        if (!offers.reply) return std::nullopt;
        return Action{command, selection ? QStringLiteral("Répondre à la sélection") : QStringLiteral("Répondre")};
    case Command::copy:
        // The selection takes precedence over the whole text. A file without a caption has an
        // empty currentText and so gets no copy entry.
        if (selection.value_or(subject.currentText).isEmpty()) return std::nullopt;
        return Action{command, selection ? QStringLiteral("Copier") : QStringLiteral("Copier le texte")};
    case Command::edit:
        if (!subject.outgoing || !offers.edit) return std::nullopt;
        return Action{command, QStringLiteral("Modifier le message…")};
    case Command::history:
        if (!subject.edited) return std::nullopt;
        return Action{command, QStringLiteral("Voir les modifications")};
    case Command::save:
        return Action{command, QStringLiteral("Enregistrer sous…")};
    case Command::duration:
        if (!offers.duration) return std::nullopt;
        return Action{command, QStringLiteral("Modifier la durée…")};
    case Command::sticker:
        if (!offersSticker(subject, offers)) return std::nullopt;
        return Action{command, QStringLiteral("Poser l’autocollant ici…")};
    case Command::forward:
        if (!offers.forward || (subject.currentText.isEmpty() && !hasFile(subject.kind))) return std::nullopt;
        return Action{command, QStringLiteral("Transférer")};
    case Command::correctTranscript:
        if (subject.kind != Kind::voice || !offers.correctTranscript) return std::nullopt;
        return Action{command, QStringLiteral("Modifier la transcription…")};
    case Command::deleteForEveryone:
        if (!offers.deleteForEveryone) return std::nullopt;
        // The two flags are separatorBefore and destructive; this is the one command marked
        // destructive.
        return Action{command, QStringLiteral("Supprimer pour tout le monde"), false, true};
    }
    return std::nullopt;
}

// Entries come out in the order of `commands`, and a refused command leaves no gap. The
// initializer lists in build() and attachmentMenu() therefore set the order on screen.
std::vector<Action> actionsFor(std::initializer_list<Command> commands, const MessageContextMenu::Subject& subject,
                               const MessageContextMenu::Offers& offers, const std::optional<QString>& selection)
{
    std::vector<Action> actions;
    for (Command command : commands) {
        if (auto action = actionFor(command, subject, offers, selection)) actions.push_back(std::move(*action));
    }
    return actions;
}

// Voice messages, videos, documents, stickers and album photos: one flat list, reply and deletion
// only among the pane's own entries.
MessageContextMenu attachmentMenu(const MessageContextMenu::Subject& subject, const MessageContextMenu::Offers& offers)
{
    MessageContextMenu menu;
    menu.main = actionsFor({Command::edit, Command::history, Command::copy, Command::correctTranscript}, subject,
                           offers, std::nullopt);
    // Album photos and voice messages get no save entry. The dereference relies on actionFor()
    // returning an entry for save whatever the subject and offers; a condition added there needs a
    // check here.
    if (subject.kind != Kind::albumPhoto && subject.kind != Kind::voice)
        menu.main.push_back(*actionFor(Command::save, subject, offers, std::nullopt));
    if (auto duration = actionFor(Command::duration, subject, offers, std::nullopt))
        menu.main.push_back(std::move(*duration));
    // Without the pane's entries the menu ends here, so sticker, reply, forward and deletion are
    // all left out.
    if (!offers.paneEntries) return menu;
    std::vector<Action> extras;
    if (auto sticker = actionFor(Command::sticker, subject, offers, std::nullopt)) extras.push_back(*sticker);
    // A stopped pane loses reply and forward, while the sticker and deletion entries do not depend
    // on paneStopped.
    if (!offers.paneStopped && offers.reply) extras.push_back(Action{Command::reply, QStringLiteral("Répondre")});
    // Forwarding needs two offers: paneForward here and the general forward offer, which
    // actionFor() tests.
    if (offers.paneForward && !offers.paneStopped)
        if (auto forward = actionFor(Command::forward, subject, offers, std::nullopt)) extras.push_back(*forward);
    // actionFor() does not look at the direction for a deletion, so it is tested here. Testing
    // deleteForEveryone as well guarantees that the dereferenced entry exists.
    if (subject.outgoing && offers.deleteForEveryone)
        extras.push_back(*actionFor(Command::deleteForEveryone, subject, offers, std::nullopt));
    // The line divides two groups, so both must have entries. With save in main and reply and
    // deletion in extras, it goes above reply; with main empty it would sit at the very top of the
    // menu.
    if (!extras.empty() && !menu.main.empty()) extras.front().separatorBefore = true;
    menu.main.insert(menu.main.end(), extras.begin(), extras.end());
    return menu;
}

} // namespace

MessageContextMenu MessageContextMenu::build(const Subject& subject, const Offers& offers,
                                             std::optional<QString> selection)
{
    // An empty selection counts as none. Kept, it would hide the copy entry, because actionFor()
    // would test the empty selection instead of the message text, and reply would be titled as if
    // something were selected.
    if (selection && selection->isEmpty()) selection.reset();
    switch (subject.kind) {
    case Kind::singlePhoto: {
        MessageContextMenu menu;
        // The selection is not passed on, so reply keeps its plain title for a photo.
        menu.main =
            actionsFor({Command::reply, Command::save, Command::duration, Command::sticker, Command::deleteForEveryone},
                       subject, offers, std::nullopt);
        return menu;
    }
    case Kind::text:
        break;
    default:
        return attachmentMenu(subject, offers);
    }
    MessageContextMenu menu;
    // With part of an own message selected, deletion moves from the top level to the submenu and
    // forward is not listed. For a received message, the next branch lists neither editing,
    // duration nor deletion.
    if (selection && subject.outgoing) {
        menu.main = actionsFor({Command::reply, Command::copy, Command::edit, Command::duration, Command::sticker},
                               subject, offers, selection);
        menu.more = actionsFor({Command::history, Command::deleteForEveryone}, subject, offers, selection);
    } else if (selection) {
        menu.main = actionsFor({Command::reply, Command::copy, Command::sticker}, subject, offers, selection);
        menu.more = actionsFor({Command::forward, Command::history}, subject, offers, selection);
    } else {
        menu.main = actionsFor({Command::reply, Command::copy, Command::edit, Command::duration, Command::sticker,
                                Command::deleteForEveryone},
                               subject, offers, selection);
        menu.more = actionsFor({Command::forward, Command::history}, subject, offers, selection);
    }
    return menu;
}

// The actions are fixed from here on: no method changes them, which is why count can be CONSTANT
// and the model sends no row or reset signals.
MessageMenuEntries::MessageMenuEntries(std::vector<MessageContextMenu::Action> actions,
                                       std::function<void(MessageContextMenu::Command)> perform, QObject* parent)
    : QAbstractListModel(parent), actions_(std::move(actions)), perform_(std::move(perform))
{}

// A flat list: a valid parent is an entry, and entries have no children.
int MessageMenuEntries::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QString MessageContextMenu::iconFor(Command command)
{
    const auto icon = [](const char* name) {
        // For copy this gives qrc:/zelvochat/icons/doc.svg. The names passed in must match the
        // icon files in the resources.
        return QStringLiteral("qrc:/zelvochat/icons/%1.svg").arg(QLatin1String(name));
    };
    switch (command) {
    case Command::reply:
        return icon("arrowshape-turn-up-left");
    case Command::copy:
        return icon("doc");
    case Command::edit:
        return icon("pencil");
    case Command::history:
        return icon("clock");
    case Command::correctTranscript:
        return icon("text-cursor");
    case Command::save:
        return icon("arrow-down-circle");
    case Command::duration:
        return icon("timer");
    case Command::sticker:
        return icon("sticker");
    case Command::forward:
        return icon("arrow-up-right-square");
    case Command::deleteForEveryone:
        return icon("trash");
    }
    return {};
}

QVariant MessageMenuEntries::data(const QModelIndex& index, int role) const
{
    // A valid index has a row of at least 0, so only the upper bound needs testing.
    if (!index.isValid() || index.row() >= count()) return {};
    const MessageContextMenu::Action& action = actions_[std::size_t(index.row())];
    switch (role) {
    case TitleRole:
        return action.title;
    case SeparatorBeforeRole:
        return action.separatorBefore;
    case DestructiveRole:
        return action.destructive;
    case IconRole:
        return MessageContextMenu::iconFor(action.command);
    default:
        return {};
    }
}

// These are the names QML delegates bind to; renaming one here breaks the bindings that use it.
QHash<int, QByteArray> MessageMenuEntries::roleNames() const
{
    return {{TitleRole, "title"},
            {SeparatorBeforeRole, "separatorBefore"},
            {DestructiveRole, "destructive"},
            {IconRole, "iconSource"}};
}

void MessageMenuEntries::trigger(int index)
{
    // The index comes from QML and may be out of range. The callback is tested too, because
    // calling an empty std::function throws.
    if (index < 0 || index >= count() || !perform_) return;
    perform_(actions_[std::size_t(index)].command);
}

// `perform` is copied into both models; moving it into the first would leave the second without a
// callback. Both models are children of this object and are deleted with it.
MessageMenu::MessageMenu(MessageContextMenu menu, std::function<void(MessageContextMenu::Command)> perform,
                         QObject* parent)
    : QObject(parent), main_(new MessageMenuEntries(std::move(menu.main), perform, this)),
      more_(new MessageMenuEntries(std::move(menu.more), perform, this))
{}

} // namespace zelvo

#include "moc_MessageContextMenu.cpp"
