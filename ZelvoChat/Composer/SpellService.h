#pragma once

// Spell checking for the composer, over the system's hunspell dictionaries: French and American
// English. The dictionaries load off the GUI thread; until they are in, nothing is flagged and
// nothing corrected. The language of a correction is the dictionary that accepts most of the words
// of the text before the caret, French on a tie. Checks run on the GUI thread.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

class Hunspell;

namespace zelvo {

class SpellService : public QObject {
    Q_OBJECT

public:
    enum class Language {
        french,
        english,
    };

    static inline const QString systemFolder = QStringLiteral("/usr/share/hunspell");

    // The dictionaries "fr" and "en_US" of `folder`.
    explicit SpellService(QString folder = systemFolder, QObject* parent = nullptr);
    ~SpellService() override;

    // Loads the dictionaries on a worker thread; `ready` afterwards (a dictionary that is missing
    // or not in UTF-8 is left out).
    QCoro::Task<void> load();
    // The same, blocking.
    void loadNow();
    bool ready() const { return ready_; }
    bool hasDictionary(Language language) const;

    // Whether the dictionary accepts the word; true without that dictionary.
    bool isCorrect(const QString& word, Language language) const;
    // The dictionary accepting most words of `context`, French on a tie.
    Language languageOf(const QString& context) const;
    // A word the dictionary accepts one edit away from one it does not accept (an accent, two
    // letters swapped, one added, removed or replaced, in that order); none for a word it
    // accepts, one too far off, or one where the first kind of edit that finds a word finds two.
    std::optional<QString> correction(const QString& word, Language language) const;
    // The correction of the last word, in the language of the text before it; none for a word
    // either dictionary accepts.
    std::optional<QString> correct(const QString& word, const QString& context) const;

    // The words of a text: runs of letters and marks, with inner apostrophes and hyphens.
    static QStringList words(const QString& text);

Q_SIGNALS:
    void readyChanged();

private:
    struct Dictionaries;
    static std::shared_ptr<Dictionaries> open(const QString& folder);
    Hunspell* dictionary(Language language) const;

    QString folder_;
    std::shared_ptr<Dictionaries> dictionaries_;
    bool ready_ = false;
    bool loading_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
