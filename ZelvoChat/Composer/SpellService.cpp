#include "ZelvoChat/Composer/SpellService.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/OffThread.h"

#include <QFile>
#include <QRegularExpression>

#include <hunspell/hunspell.hxx>

namespace zelvo {

struct SpellService::Dictionaries {
    std::unique_ptr<Hunspell> french;
    std::unique_ptr<Hunspell> english;
};

namespace {

std::unique_ptr<Hunspell> openDictionary(const QString& folder, const QString& name)
{
    const QString aff = folder + QLatin1Char('/') + name + QStringLiteral(".aff");
    const QString dic = folder + QLatin1Char('/') + name + QStringLiteral(".dic");
    if (!QFile::exists(aff) || !QFile::exists(dic)) return nullptr;
    auto dictionary =
        std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    // Words go in and out as UTF-8: another encoding would garble them.
    if (dictionary->get_dict_encoding() != "UTF-8") return nullptr;
    return dictionary;
}

} // namespace

SpellService::SpellService(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

SpellService::~SpellService()
{
    lifetime_.cancel();
}

std::shared_ptr<SpellService::Dictionaries> SpellService::open(const QString& folder)
{
    auto dictionaries = std::make_shared<Dictionaries>();
    dictionaries->french = openDictionary(folder, QStringLiteral("fr"));
    dictionaries->english = openDictionary(folder, QStringLiteral("en_US"));
    return dictionaries;
}

QCoro::Task<void> SpellService::load()
{
    // Asked again while the dictionaries load: the load under way will do.
    if (ready_ || loading_) co_return;
    loading_ = true;
    auto opening = parlume::guarded(lifetime_.token(), runOffThread([folder = folder_] { return open(folder); }));
    std::shared_ptr<Dictionaries> opened = co_await std::move(opening);
    if (ready_) co_return;
    dictionaries_ = std::move(opened);
    ready_ = true;
    Q_EMIT readyChanged();
}

void SpellService::loadNow()
{
    if (ready_) return;
    dictionaries_ = open(folder_);
    ready_ = true;
    Q_EMIT readyChanged();
}

Hunspell* SpellService::dictionary(Language language) const
{
    if (!dictionaries_) return nullptr;
    return language == Language::french ? dictionaries_->french.get() : dictionaries_->english.get();
}

bool SpellService::hasDictionary(Language language) const
{
    return dictionary(language) != nullptr;
}

bool SpellService::isCorrect(const QString& word, Language language) const
{
    Hunspell* checker = dictionary(language);
    return !checker || checker->spell(word.toStdString());
}

SpellService::Language SpellService::languageOf(const QString& context) const
{
    int french = 0;
    int english = 0;
    for (const QString& word : words(context)) {
        if (hasDictionary(Language::french) && isCorrect(word, Language::french)) ++french;
        if (hasDictionary(Language::english) && isCorrect(word, Language::english)) ++english;
    }
    return english > french ? Language::english : Language::french;
}

std::optional<QString> SpellService::correction(const QString& word, Language language) const
{
    Hunspell* checker = dictionary(language);
    if (!checker || word.isEmpty()) return std::nullopt;
    const auto accepts = [&](const QString& candidate) { return checker->spell(candidate.toStdString()); };
    if (accepts(word)) return std::nullopt;
    // A correction made while the user types stays one edit away from what was typed, tried from
    // the likeliest slip: an accent, two letters swapped, a letter missing, one too many, then
    // one mistyped. The dictionary's own suggestions go much further, and take tens of
    // milliseconds a word.
    static const QString letters = QStringLiteral("esaitnrulodcmpévqfbghjàxèêzyçkwôâîûùëïüœ");
    const auto base = [](QChar c) {
        return c.toLower().decomposition().isEmpty() ? c.toLower() : c.toLower().decomposition()[0];
    };
    // Every word of one kind of slip: when two dictionary words lie behind it ("apres" is "après" or
    // "âpres"), which one was meant is a guess, and the word is left to the person, underlined.
    std::optional<QString> found;
    bool ambiguous = false;
    const auto consider = [&](const QString& candidate) {
        if (candidate.isEmpty() || candidate == found || !accepts(candidate)) return;
        if (found) ambiguous = true;
        found = candidate;
    };
    const auto outcome = [&]() -> std::optional<std::optional<QString>> {
        if (ambiguous) return std::optional<QString>();
        if (found) return found;
        return std::nullopt;
    };
    const auto replaced = [&](bool accentsOnly) {
        QString candidate = word;
        for (qsizetype i = 0; i < word.size(); ++i) {
            const QChar kept = word[i];
            for (const QChar letter : letters) {
                const QChar replacement = kept.isUpper() ? letter.toUpper() : letter;
                if (replacement == kept || (accentsOnly && base(replacement) != base(kept))) continue;
                candidate[i] = replacement;
                consider(candidate);
            }
            candidate[i] = kept;
        }
    };
    replaced(true);
    if (auto accented = outcome()) return *accented;
    QString swapped = word;
    for (qsizetype i = 0; i + 1 < word.size(); ++i) {
        if (word[i] == word[i + 1]) continue;
        std::swap(swapped[i], swapped[i + 1]);
        consider(swapped);
        std::swap(swapped[i], swapped[i + 1]);
    }
    if (auto swap = outcome()) return *swap;
    for (qsizetype i = 0; i <= word.size(); ++i) {
        for (const QChar letter : letters)
            consider(word.left(i) + letter + word.mid(i));
    }
    if (auto inserted = outcome()) return *inserted;
    for (qsizetype i = 0; i < word.size(); ++i)
        consider(word.left(i) + word.mid(i + 1));
    if (auto removed = outcome()) return *removed;
    replaced(false);
    return outcome().value_or(std::nullopt);
}

std::optional<QString> SpellService::correct(const QString& word, const QString& context) const
{
    if (!ready_) return std::nullopt;
    // A word either dictionary knows is what the person meant, whatever the language around it.
    if ((hasDictionary(Language::french) && isCorrect(word, Language::french)) ||
        (hasDictionary(Language::english) && isCorrect(word, Language::english)))
        return std::nullopt;
    return correction(word, languageOf(context));
}

QStringList SpellService::words(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}]+(?:['’-][\\p{L}\\p{M}]+)*"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QStringList found;
    auto matches = word.globalMatch(text);
    while (matches.hasNext())
        found.append(matches.next().captured());
    return found;
}

} // namespace zelvo

#include "moc_SpellService.cpp"
