#include "ZelvoChat/Composer/ComposerText.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace zelvo {

namespace {

// Letters, digits and the characters a pseudonym holds. A character is what the reader sees as one:
// a letter with its combining accents, or one written as a surrogate pair, is one letter.
bool isWordCharacter(QStringView character)
{
    if (character.isEmpty()) return false;
    if (character == u"_" || character == u"-" || character == u".") return true;
    return QChar::isLetterOrNumber(character.toUcs4().front());
}

// The characters of a text, as the reader counts them.
class Characters {
public:
    explicit Characters(const QString& text) : text_(text), finder_(QTextBoundaryFinder::Grapheme, text) {}

    bool isBoundary(qsizetype at)
    {
        finder_.setPosition(at);
        return finder_.isAtBoundary();
    }
    // The start of the character that ends at `at`; -1 at the start of the text.
    qsizetype before(qsizetype at)
    {
        finder_.setPosition(at);
        return finder_.toPreviousBoundary();
    }
    // The end of the character that starts at `at`; -1 at the end of the text.
    qsizetype after(qsizetype at)
    {
        finder_.setPosition(at);
        return finder_.toNextBoundary();
    }
    QStringView between(qsizetype from, qsizetype to) const { return QStringView(text_).sliced(from, to - from); }

private:
    const QString& text_;
    QTextBoundaryFinder finder_;
};

// Without accents and case, so "élodie" finds "Élodie".
QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

} // namespace

std::optional<MentionQuery> mentionQuery(const QString& text, const std::optional<ComposerTextRange>& caret)
{
    if (!caret || caret->length != 0 || caret->location <= 0 || caret->location > text.size()) return std::nullopt;
    const qsizetype end = caret->location;
    Characters characters(text);
    // A caret inside a character (between the halves of a surrogate pair, or between a letter and
    // its accent) stands at no place of the text.
    if (!characters.isBoundary(end)) return std::nullopt;
    qsizetype wordStart = end;
    qsizetype at = -1;
    while (true) {
        at = characters.before(wordStart);
        if (at < 0) return std::nullopt;
        if (!isWordCharacter(characters.between(at, wordStart))) break;
        wordStart = at;
    }
    if (characters.between(at, wordStart) != u"@") return std::nullopt;
    if (at > 0) {
        const QStringView before = characters.between(characters.before(at), at);
        if (isWordCharacter(before) || before == u"+" || before == u"%" || before == u"@") return std::nullopt;
    }
    qsizetype wordEnd = end;
    while (wordEnd < text.size()) {
        const qsizetype next = characters.after(wordEnd);
        if (next < 0 || !isWordCharacter(characters.between(wordEnd, next))) break;
        wordEnd = next;
    }
    return MentionQuery{text.mid(at + 1, end - at - 1), {at, wordEnd - at}};
}

std::vector<ComposerMention> mentionSuggestions(const std::vector<ComposerMention>& members, const QString& query)
{
    if (query.isEmpty()) return members;
    const QString wanted = folded(query);
    std::vector<ComposerMention> found;
    for (const auto& member : members) {
        if (folded(member.name).contains(wanted) || (member.handle && folded(*member.handle).contains(wanted)))
            found.push_back(member);
    }
    return found;
}

QString mentionToken(const ComposerMention& member)
{
    return member.handle.value_or(member.name);
}

bool isMentioned(const ComposerMention& member, const QString& text)
{
    // The token is escaped whole: a name such as "Léa (travail)" or "a+b" is a literal, never a
    // pattern.
    const QString pattern = QStringLiteral("(?<![\\p{L}\\p{M}\\p{N}_.+%@-])") +
                            QRegularExpression::escape(QStringLiteral("@") + mentionToken(member)) +
                            QStringLiteral("(?![\\p{L}\\p{M}\\p{N}_-]|\\.[\\p{L}\\p{M}\\p{N}_])");
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    return expression.match(text).hasMatch();
}

QString alternatingCase(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool upper = true;
    Characters characters(text);
    // Character by character, each with the text's own case mapping: "ß" has "SS" for its upper
    // case, and a letter beyond the first plane has its case too.
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = characters.after(at);
        if (next < 0) next = text.size();
        const QString character = characters.between(at, next).toString();
        at = next;
        const QString up = character.toUpper();
        const QString low = character.toLower();
        if (up == low) {
            out.append(character);
            continue;
        }
        out.append(upper ? up : low);
        upper = !upper;
    }
    return out;
}

} // namespace zelvo
