#pragma once

// A bubble's full emoji picker: whether it is open (only where reacting is possible), the
// catalogue's groups and the one shown, that group's emojis with this device's marked (none while
// closed, so the other bubbles hold none), and the withdraw button's title. Choosing an emoji or
// withdrawing closes it first. Owned by the bubble's reactions, which it reads and writes through;
// they tell it when this device's selection changes. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class BubbleReactions;
class ReactionChoiceList;

class BubbleReactionPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a bubble's reactions")
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY changed)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(zelvo::ReactionChoiceList* emojis READ emojis CONSTANT)
    // « Retirer ma réaction » / « Retirer mes réactions »; empty: no reaction to withdraw.
    Q_PROPERTY(QString withdrawTitle READ withdrawTitle NOTIFY changed)

public:
    static inline const QString withdrawOne = QStringLiteral("Retirer ma réaction");
    static inline const QString withdrawMany = QStringLiteral("Retirer mes réactions");

    explicit BubbleReactionPicker(BubbleReactions& reactions, QObject* parent = nullptr);

    bool open() const { return open_; }
    void setOpen(bool open);
    QStringList categories() const;
    int category() const { return category_; }
    void setCategory(int category);
    ReactionChoiceList* emojis();
    QString withdrawTitle() const;
    // The emojis shown anew, after this device's selection changed.
    void refresh();

    // An emoji of the picker: it closes, then the emoji is added.
    Q_INVOKABLE void choose(const QString& emoji);
    // The withdraw button: it closes, then this device's selection is written without the emojis
    // the picker showed as chosen.
    Q_INVOKABLE void withdraw();

Q_SIGNALS:
    void changed();
    void categoryChanged();

private:
    BubbleReactions& reactions_;
    bool open_ = false;
    int category_ = 0;
    ReactionChoiceList* emojis_ = nullptr;
};

} // namespace zelvo
