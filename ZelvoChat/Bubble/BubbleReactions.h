#pragma once

// This device's reactions on one message and what the bubble shows of everybody's, kept by
// message id so they outlive the reuse of a row's delegate. A choice shows at once as a pending
// preview built on the previous one, so quick successive changes stack before the relay answers;
// each change queues this device's whole selection and one writer per bubble sends the queue in
// order. The preview goes once the stored decorations show the same times, or 2 s after the last
// write; a failed write drops the queue and the preview and shows the error. An added reaction,
// or another participant's that the inbox announces once the decorations hold it, is stamped for
// half a second.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/MessageReactions.h"
#include "ZelvoChat/Bubble/ReactionStickerStack.h"
#include "ZelvoChat/Bubble/ReactionSummary.h"
#include "ZelvoChat/Build/KeyedRowsModel.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Inbox/SoundSlots.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("ZelvoChat/Bubble/BubbleReactionPicker.h")

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class BubbleReactionPicker;
class BubbleReactionStore;
class InboxNotifications;

// An emoji to choose: a quick reaction of the catalogue or one of a picker group.
class ReactionChoiceList : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by a bubble's reactions")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Choice {
        QString emoji;
        QString name;
        bool selected = false;
        bool operator==(const Choice&) const = default;
    };
    enum Role {
        EmojiRole = Qt::UserRole + 1,
        NameRole,
        SelectedRole
    };

    using KeyedRowsModel::KeyedRowsModel;
    void update(std::vector<Choice> choices);
    const std::vector<Choice>& choices() const { return choices_; }
    int count() const { return int(choices_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Choice> choices_;
};

// The reaction stickers under a bubble: the left group's cells, then the right group's.
class ReactionStickerCells : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by a bubble's reactions")

public:
    struct Cell {
        QString emoji;
        int count = 1;
        bool byAuthor = false;
        // The stamp's revision when this cell plays it, else 0.
        int stamped = 0;
        bool operator==(const Cell&) const = default;
    };
    enum Role {
        EmojiRole = Qt::UserRole + 1,
        CountRole,
        ByAuthorRole,
        StampedRole,
        PileRole,
        AccessibleNameRole
    };

    using KeyedRowsModel::KeyedRowsModel;
    void update(std::vector<Cell> cells);
    const std::vector<Cell>& cells() const { return cells_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static inline const QString authorSuffix = QStringLiteral(", réaction de l’auteur du message");

private:
    std::vector<Cell> cells_;
};

// What a bubble's reactions are given by its row.
struct BubbleReactionInputs {
    QUuid message;
    QUuid author;
    bool outgoing = false;
    std::optional<QDateTime> expiresAt;
    MessageDecorations decorations;
    // The row lets the bubble decorate its message.
    bool decorate = false;
    bool operator==(const BubbleReactionInputs&) const = default;
};

class BubbleReactions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by the bubble reaction store")
    Q_PROPERTY(bool hasStickers READ hasStickers NOTIFY changed)
    Q_PROPERTY(zelvo::ReactionStickerCells* cells READ cells CONSTANT)
    Q_PROPERTY(int leftCount READ leftCount NOTIFY changed)
    Q_PROPERTY(double contentMinimumWidth READ contentMinimumWidth NOTIFY changed)
    // The reaction button, its shortcuts and the picker exist.
    Q_PROPERTY(bool canReact READ canReact NOTIFY changed)
    // The message's menu opens with the quick reactions: reacting is possible and it has not expired.
    Q_PROPERTY(bool offersPalette READ offersPalette NOTIFY changed)
    // A write runs: the controls wait.
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool showingShortcuts READ showingShortcuts WRITE setShowingShortcuts NOTIFY changed)
    Q_PROPERTY(zelvo::ReactionChoiceList* quick READ quick CONSTANT)
    // The full emoji picker: its groups, their emojis and the withdraw button.
    Q_PROPERTY(zelvo::BubbleReactionPicker* picker READ picker CONSTANT)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    // What a sticker's click does, for assistive technologies.
    Q_PROPERTY(QString stickerHint READ stickerHint NOTIFY changed)

public:
    using Selection = parlume::MessageReactions::Selection;
    using Occurrences = MessageDecorations::Occurrences;

    static inline const QString addHint = QStringLiteral("Ajoute cette réaction");
    static inline const QString detailsHint = QStringLiteral("Action Voir les détails");

    BubbleReactions(BubbleReactionStore& store, QObject* parent);
    ~BubbleReactions() override;

    void setInputs(BubbleReactionInputs inputs);
    const BubbleReactionInputs& inputs() const { return inputs_; }
    // This device, as the conversation's writer knows it; none: no reacting here.
    const std::optional<QUuid>& ownDevice() const;

    // The occurrences shown, this device's pending preview in place of its stored entry.
    std::map<QUuid, Occurrences> displayedOccurrences() const;
    // This device's emojis in text order.
    std::vector<QString> ownSelection() const;
    std::optional<MessageReactionStickers> reactionStickers() const;
    std::vector<ReactionGroup> reactionGroups(const ReactionPersonLookup& lookup) const;

    // Adds one choice of `emoji` now, or takes away the choice at `occurrence`. Nothing without
    // this device, on an expired message, without the right to decorate, for an empty emoji or an
    // occurrence that is not there.
    void toggleReaction(const QString& emoji, int occurrence, bool adding);
    void stamp(const QString& emoji, const QUuid& participant);
    // Drops the preview once the stored decorations give this device exactly its times.
    void dropConfirmedPreview();
    // Stamps another participant's reaction the inbox announced, once the decorations show it.
    void stampPendingArrival();

    bool hasStickers() const { return reactionStickers().has_value(); }
    ReactionStickerCells* cells() const { return cells_; }
    int leftCount() const { return leftCount_; }
    double contentMinimumWidth() const;
    bool canReact() const;
    bool offersPalette() const { return canReact() && !expired(); }
    bool saving() const { return saving_; }
    bool showingShortcuts() const { return showingShortcuts_; }
    void setShowingShortcuts(bool showing);
    ReactionChoiceList* quick();
    BubbleReactionPicker* picker() const { return picker_; }
    QString actionError() const { return actionError_.value_or(QString()); }
    bool showsError() const { return actionError_.has_value(); }
    QString stickerHint() const { return canReact() ? addHint : detailsHint; }
    const std::optional<Selection>& preview() const { return preview_; }
    const std::deque<Selection>& queue() const { return queue_; }
    const std::optional<MessageReactionStickers::Stamp>& stamped() const { return stamp_; }

    // One more choice of `emoji` now: the menu's palette and a sticker's click.
    Q_INVOKABLE void add(const QString& emoji) { toggleReaction(emoji, 0, true); }
    // A quick reaction of the row: the shortcuts close, then the reaction is added.
    Q_INVOKABLE void react(const QString& emoji);
    // « Tous les émojis »: the shortcuts close, then the picker opens on its first group.
    Q_INVOKABLE void openPicker();
    // This device's selection written without the emojis it holds: the picker's withdraw button.
    void withdraw();
    // A click on a sticker: the secondary button or Control opens the details, a plain click adds
    // the reaction; nothing for what is not offered.
    Q_INVOKABLE void clickSticker(const QString& emoji, int button, int modifiers);
    // The accessibility default action of a sticker.
    Q_INVOKABLE void activateSticker(const QString& emoji);
    Q_INVOKABLE void openDetails(const QString& emoji);
    Q_INVOKABLE void dismissError();

Q_SIGNALS:
    void changed();

private:
    void queueSelection(const Occurrences& occurrences, const std::optional<QString>& added);
    QCoro::Task<void> writeReactionQueue(parlume::CancellationToken token);
    void finishReactionWrite();
    void expirePreview();
    bool expired() const;
    void refresh();
    void refreshChoices();

    BubbleReactionStore& store_;
    BubbleReactionInputs inputs_;
    std::optional<Selection> preview_;
    std::deque<Selection> queue_;
    bool saving_ = false;
    std::optional<MessageReactionStickers::Stamp> stamp_;
    int stampRevision_ = 0;
    bool showingShortcuts_ = false;
    std::optional<QString> actionError_;
    int leftCount_ = 0;
    ReactionStickerCells* cells_;
    ReactionChoiceList* quick_ = nullptr;
    BubbleReactionPicker* picker_;
    std::unique_ptr<parlume::CancellationSource> stampExpiry_;
    std::unique_ptr<parlume::CancellationSource> previewExpiry_;
    // Cancelled first when the bubble's state goes.
    parlume::CancellationSource lifetime_;
};

// The reactions of the bubbles shown, by message, and what they share: the conversation's writer,
// this device, the clock, the inbox and the sounds.
class BubbleReactionStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transcript")

public:
    // Attaches an extra of `kind` with `payload` to a message; throws what the relay answered.
    using Decorate = std::function<QCoro::Task<void>(QUuid message, parlume::MessageExtra::Kind kind, QString payload)>;

    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
        // Announces other participants' reactions; none: nothing is stamped for them.
        InboxNotifications* inbox = nullptr;
        // Plays a sound slot in the conversation; none: silence.
        std::function<void(SoundSlot)> playSound;
    };

    explicit BubbleReactionStore(Environment environment, QObject* parent = nullptr);
    ~BubbleReactionStore() override;

    // The conversation shown: this device (none: no reacting), its writer (none: no reacting)
    // and the details of an emoji (none: not offered).
    void setConversation(std::optional<QUuid> device, Decorate decorate,
                         std::function<void(QUuid message, QString emoji)> openDetails = {});

    Q_INVOKABLE zelvo::BubbleReactions* reactions(const QString& key);
    BubbleReactions* find(const QString& key) const { return states_.value(key); }
    void update(const QString& key, BubbleReactionInputs inputs);
    void keepOnly(const std::set<QString>& keys);

    const std::optional<QUuid>& device() const { return device_; }
    const Decorate& decorate() const { return decorate_; }
    const std::function<void(QUuid, QString)>& details() const { return details_; }
    parlume::ContinuousClock& clock() const { return *environment_.clock; }
    InboxNotifications* inbox() const { return environment_.inbox; }
    void play(SoundSlot slot) const;
    QDateTime now() const;
    parlume::CancellationToken token() const { return lifetime_.token(); }

private:
    Environment environment_;
    std::optional<QUuid> device_;
    Decorate decorate_;
    std::function<void(QUuid, QString)> details_;
    QHash<QString, BubbleReactions*> states_;
    parlume::CancellationSource lifetime_;
    // The parent of the messages' reactions, outside the views' reach: the script engine's
    // collections would walk them all under the store (see BubbleStateStore). Last, so they go first.
    QObject held_;
};

} // namespace zelvo
