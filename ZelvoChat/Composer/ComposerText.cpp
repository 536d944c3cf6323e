#include "ZelvoChat/Composer/ComposerText.h"

#include <QRegularExpression>

namespace zelvo {

namespace {

// Letters, digits and the characters a pseudonym holds.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.';
}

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
    qsizetype at = end - 1;
    while (at >= 0 && isWordCharacter(text[at]))
        --at;
    if (at < 0 || text[at] != u'@') return std::nullopt;
    if (at > 0) {
        const QChar before = text[at - 1];
        if (isWordCharacter(before) || before == u'+' || before == u'%' || before == u'@') return std::nullopt;
    }
    qsizetype wordEnd = end;
    while (wordEnd < text.size() && isWordCharacter(text[wordEnd]))
        ++wordEnd;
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
    for (const QChar c : text) {
        const QChar up = c.toUpper();
        const QChar low = c.toLower();
        if (up == low) {
            out.append(c);
            continue;
        }
        out.append(upper ? up : low);
        upper = !upper;
    }
    return out;
}

} // namespace zelvo
