#pragma once

// The lifetime of a conversation's messages, shown and chosen: a button whose popover lists the
// choices, the current one checked (and added at the end when the list does not offer it, so a
// lifetime set elsewhere still shows). Choosing the checked row only closes the popover; another
// row closes it and hands the choice to the caller, whose new current lifetime shows when it
// comes back. It serves any type of choice (a direct conversation's timer, a group's lifetime):
// the caller says how a choice is named and drawn. Two faces: the composer's glyph and the
// settings panel's row. Lives on the GUI thread.

#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace zelvo {

// One row of the popover: the lifetime's bubble glyph (its seconds), its name, its checkmark.
struct DurationChoiceLabel {
    Q_GADGET
    QML_VALUE_TYPE(durationChoiceLabel)
    Q_PROPERTY(int duration MEMBER duration CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
    // The lifetime may change: the row can be chosen.
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT)

public:
    int duration = 0;
    QString title;
    bool selected = false;
    bool enabled = false;

    bool operator==(const DurationChoiceLabel&) const = default;
};

class ConversationDurationButton : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its conversation")
    Q_PROPERTY(QString title READ title CONSTANT)
    // The name of the current lifetime: the settings row's value and the accessibility value.
    Q_PROPERTY(QString valueName READ valueName NOTIFY changed)
    // The current lifetime's seconds, for the composer face's glyph.
    Q_PROPERTY(int duration READ duration NOTIFY changed)
    Q_PROPERTY(bool inSettings READ inSettings CONSTANT)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
    Q_PROPERTY(QList<zelvo::DurationChoiceLabel> rows READ rows NOTIFY changed)

public:
    static inline const QString titleText = QStringLiteral("Durée des messages");
    static inline const QString settingsTitle = QStringLiteral("Messages éphémères");

    explicit ConversationDurationButton(bool inSettings, QObject* parent = nullptr);

    // The choices offered in display order, the one in force, whether the user may change it, how
    // a choice is drawn and named, and what applies a chosen one.
    template <typename Choice>
    void set(const QList<Choice>& choices, Choice current, bool editable,
             const std::function<parlume::MessageLifetime(Choice)>& lifetime, std::function<void(Choice)> apply)
    {
        QList<Choice> options = choices;
        if (!options.contains(current)) options.append(current);
        QList<DurationChoiceLabel> rows;
        std::vector<std::function<void()>> applies;
        for (const Choice& option : options) {
            const parlume::MessageLifetime drawn = lifetime(option);
            rows.append({int(parlume::rawValue(drawn)), parlume::label(drawn), option == current, editable});
            applies.push_back([apply, option] {
                if (apply) apply(option);
            });
        }
        show(std::move(rows), parlume::label(lifetime(current)), int(parlume::rawValue(lifetime(current))), editable,
             std::move(applies));
    }

    QString title() const { return titleText; }
    const QString& valueName() const { return valueName_; }
    int duration() const { return duration_; }
    bool inSettings() const { return inSettings_; }
    bool editable() const { return editable_; }
    bool showing() const { return showing_; }
    void setShowing(bool showing);
    const QList<DurationChoiceLabel>& rows() const { return rows_; }

    // The face's button.
    Q_INVOKABLE void toggle() { setShowing(!showing_); }
    // A row of the popover: it closes, and another lifetime than the current one is applied.
    Q_INVOKABLE void choose(int row);

Q_SIGNALS:
    void changed();
    void showingChanged();

private:
    void show(QList<DurationChoiceLabel> rows, QString valueName, int duration, bool editable,
              std::vector<std::function<void()>> applies);

    bool inSettings_;
    QList<DurationChoiceLabel> rows_;
    QString valueName_;
    int duration_ = 0;
    bool editable_ = false;
    bool showing_ = false;
    std::vector<std::function<void()>> applies_;
};

// A direct conversation's timer drawn as the lifetime it gives its messages.
parlume::MessageLifetime lifetimeOfTimer(parlume::ConversationTimer timer);
// And back: a group's lifetime as the timer the composer's button offers, case by case.
parlume::ConversationTimer timerOfLifetime(parlume::MessageLifetime lifetime);

} // namespace zelvo
