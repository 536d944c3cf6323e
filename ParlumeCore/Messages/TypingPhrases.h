#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "ParlumeCore/Async/ContinuousClock.h"

namespace parlume {

// The French phrase shown beside a participant who is typing. The phrase changes kind as the
// typing goes on: one kind for the first 10 seconds, another up to 20 seconds, a third after.
// The phrases come from the "TypingPhrases" catalogue shipped with the library; without a usable
// catalogue every phrase is "écrit…".
class TypingPhrases {
public:
    // The catalogue's three lists, in French.
    struct Catalogue {
        QStringList long_;
        QStringList medium;
        QStringList undetermined;

        bool operator==(const Catalogue&) const = default;

        // One JSON object with the members "particulièrement longue", "moyenne" and
        // "indéterminée", each an array of texts. Anything else gives none.
        static std::optional<Catalogue> decode(const QByteArray& json);
    };

    // One participant's typing, from its start until it expires unless renewed.
    struct Session {
        using Instant = ContinuousClock::Instant;
        enum class Stage {
            undetermined,
            medium,
            long_
        };

        Instant startedAt{};
        Instant expiresAt{};
        Stage stage = Stage::undetermined;
        QString phrase;

        // A new session at the undetermined stage with a fresh phrase of that stage.
        Session(Instant startedAt, Instant expiresAt, const TypingPhrases& phrases = TypingPhrases::bundled());

        // Moves the session to the stage due at `now` (a new phrase when the stage changes) and
        // returns the next instant worth looking again: the next stage boundary when it comes
        // before the end, else the end. None once the session has ended; it is then unchanged.
        std::optional<Instant> advance(Instant now, const TypingPhrases& phrases = TypingPhrases::bundled());

        // A running session only moves its end, so its stages keep counting from the first start;
        // an ended one starts over at `now`.
        void extend(Instant now, Instant until, const TypingPhrases& phrases = TypingPhrases::bundled());

        bool operator==(const Session&) const = default;
    };
    using Stage = Session::Stage;

    // The phrase shown when there is no catalogue or the stage's list is empty.
    static QString fallbackPhrase() { return QStringLiteral("écrit…"); }

    // The catalogue shipped in the library's resources, read and decoded once per process.
    static const TypingPhrases& bundled();

    // A random phrase of the stage, from the bundled catalogue.
    static QString phrase(Stage stage) { return bundled().pick(stage); }
    // A random phrase from all three lists of the bundled catalogue.
    static QString randomPhrase() { return bundled().pickAny(); }

    explicit TypingPhrases(std::optional<Catalogue> catalogue);

    QString pick(Stage stage) const;
    QString pickAny() const;
    const std::optional<Catalogue>& catalogue() const { return catalogue_; }

private:
    std::optional<Catalogue> catalogue_;
    QStringList joined_; // long, medium, undetermined
};

} // namespace parlume
