#pragma once

// What a right click on a message offers, as data: which commands, under which title, in which
// order and whether at the top level or under « Plus ». The bubble decides from the message and
// from the operations its pane handed it; an entry whose operation is not given is left out. The
// view draws the lists as they stand and hands the chosen command back.

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace zelvo {

class MessageContextMenu {
public:
    enum class Command {
        reply,
        copy,
        edit,
        history,
        save,
        duration,
        sticker,
        forward,
        deleteForEveryone,
        correctTranscript
    };

    struct Action {
        Command command = Command::reply;
        QString title;
        // A line goes above the entry.
        bool separatorBefore = false;
        bool destructive = false;
        friend bool operator==(const Action&, const Action&) = default;
    };

    // The message the menu is for.
    struct Subject {
        enum class Kind {
            text,
            singlePhoto,
            albumPhoto,
            voice,
            sticker,
            file
        };
        Kind kind = Kind::text;
        bool outgoing = false;
        // The author's last edit, else the message text.
        QString currentText;
        bool edited = false;
    };

    // The operations the pane handed the bubble.
    struct Offers {
        bool reply = false;
        bool edit = false;
        bool duration = false;
        // A draft sticker waits in the composer with a place operation.
        bool stickerDraft = false;
        bool forward = false;
        bool deleteForEveryone = false;
        // A voice message whose transcript is shown, and an editor to correct it in.
        bool correctTranscript = false;
        // The pane's own entries under attachment messages: a reply unless the pane is stopped,
        // a deletion for its own messages.
        bool paneEntries = false;
        bool paneStopped = false;
        // Among them the pane forwards a file, or the whole album of a photo.
        bool paneForward = false;
    };

    std::vector<Action> main;
    std::vector<Action> more;

    // The menu for a selected text (none: nothing selected).
    static MessageContextMenu build(const Subject& subject, const Offers& offers,
                                    std::optional<QString> selection = std::nullopt);

    static inline const QString moreTitle = QStringLiteral("Plus");
    // Each entry shows its symbol beside its title.
    static QString iconFor(Command command);
};

// One list of the menu, for the view's instantiator; a choice runs `perform` with its command.
class MessageMenuEntries : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for a message's menu")
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SeparatorBeforeRole,
        DestructiveRole,
        IconRole
    };

    MessageMenuEntries(std::vector<MessageContextMenu::Action> actions,
                       std::function<void(MessageContextMenu::Command)> perform, QObject* parent);

    int count() const { return int(actions_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE void trigger(int index);

private:
    std::vector<MessageContextMenu::Action> actions_;
    std::function<void(MessageContextMenu::Command)> perform_;
};

// The menu of one right click: its top level and its « Plus » submenu.
class MessageMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the pane at a right click")
    Q_PROPERTY(zelvo::MessageMenuEntries* main READ main CONSTANT)
    Q_PROPERTY(zelvo::MessageMenuEntries* more READ more CONSTANT)
    Q_PROPERTY(QString moreTitle READ moreTitle CONSTANT)

public:
    MessageMenu(MessageContextMenu menu, std::function<void(MessageContextMenu::Command)> perform,
                QObject* parent = nullptr);

    MessageMenuEntries* main() const { return main_; }
    MessageMenuEntries* more() const { return more_; }
    QString moreTitle() const { return MessageContextMenu::moreTitle; }

private:
    MessageMenuEntries* main_;
    MessageMenuEntries* more_;
};

} // namespace zelvo
