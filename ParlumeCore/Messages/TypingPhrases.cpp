/*
 * Picks random phrases from a catalogue of three lists and moves a typing session from one list to
 * the next as time passes. A Session chooses a phrase when it starts and again only when its stage
 * changes; advance returns the moment at which it next needs calling. Without a usable catalogue,
 * or with an empty list, the picks give the fallback phrase, so callers need no error path.
 */
#include "ParlumeCore/Messages/TypingPhrases.h"

#include <QFile>
#include <QRandomGenerator>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

using namespace std::chrono_literals;

namespace {

constexpr auto mediumAfter = std::chrono::duration_cast<ContinuousClock::Duration>(10s);
constexpr auto longAfter = std::chrono::duration_cast<ContinuousClock::Duration>(20s);

QString pickFrom(const QStringList& list)
{
    if (list.isEmpty()) return TypingPhrases::fallbackPhrase();
    // The bound is exclusive, so the index runs from 0 to size - 1; the test above keeps an empty
    // list from reaching this.
    return list.at(static_cast<qsizetype>(QRandomGenerator::global()->bounded(static_cast<quint64>(list.size()))));
}

} // namespace

std::optional<TypingPhrases::Catalogue> TypingPhrases::Catalogue::decode(const QByteArray& json)
{
    try {
        const Json document = parseJson(json);
        if (!document.is_object()) return std::nullopt;
        auto toList = [](std::vector<QString> texts) { return QStringList(texts.begin(), texts.end()); };
        // The lists are matched by position, not by key, so their order here matters. A
        // DecodingError on one of them rejects the whole catalogue.
        return Catalogue{toList(required<std::vector<QString>>(document, "particulièrement longue")),
                         toList(required<std::vector<QString>>(document, "moyenne")),
                         toList(required<std::vector<QString>>(document, "indéterminée"))};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

TypingPhrases::TypingPhrases(std::optional<Catalogue> catalogue) : catalogue_(std::move(catalogue))
{
    // Reads the member, as the parameter has already been moved from. Without a catalogue joined_
    // stays empty and pickAny falls back.
    if (catalogue_) joined_ = catalogue_->long_ + catalogue_->medium + catalogue_->undetermined;
}

const TypingPhrases& TypingPhrases::bundled()
{
    // A function-local static: decoded once, safely, whichever thread asks first.
    static const TypingPhrases phrases([]() -> std::optional<Catalogue> {
        QFile file(QStringLiteral(":/parlume/TypingPhrases.json"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return Catalogue::decode(file.readAll());
    }());
    return phrases;
}

QString TypingPhrases::pick(Stage stage) const
{
    if (!catalogue_) return fallbackPhrase();
    switch (stage) {
    case Stage::undetermined:
        return pickFrom(catalogue_->undetermined);
    case Stage::medium:
        return pickFrom(catalogue_->medium);
    case Stage::long_:
        return pickFrom(catalogue_->long_);
    }
    return fallbackPhrase();
}

QString TypingPhrases::pickAny() const
{
    // Each entry of the joined list is equally likely, so a longer list is drawn from more often.
    return pickFrom(joined_);
}

TypingPhrases::Session::Session(Instant startedAt, Instant expiresAt, const TypingPhrases& phrases)
    : startedAt(startedAt), expiresAt(expiresAt), stage(Stage::undetermined), phrase(phrases.pick(Stage::undetermined))
{}

// For a session from 0 s to 15 s, a call at 3 s returns 10 s, a call at 10 s switches to medium
// and returns 15 s, and a call at 15 s returns none. A late call goes straight to the stage that
// is due.
std::optional<TypingPhrases::Session::Instant> TypingPhrases::Session::advance(Instant now,
                                                                               const TypingPhrases& phrases)
{
    if (now >= expiresAt) return std::nullopt;
    const auto elapsed = now - startedAt;
    Stage due = Stage::long_;
    std::optional<Instant> boundary;
    if (elapsed < mediumAfter) {
        due = Stage::undetermined;
        boundary = startedAt + mediumAfter;
    } else if (elapsed < longAfter) {
        due = Stage::medium;
        boundary = startedAt + longAfter;
    }
    if (due != stage) {
        stage = due;
        phrase = phrases.pick(due);
    }
    if (boundary && *boundary < expiresAt) return boundary;
    return expiresAt;
}

void TypingPhrases::Session::extend(Instant now, Instant until, const TypingPhrases& phrases)
{
    // A running session keeps its start, stage and phrase and only gets a new end; an expired one
    // starts over.
    if (now < expiresAt) {
        expiresAt = until;
    } else {
        *this = Session(now, until, phrases);
    }
}

} // namespace parlume
