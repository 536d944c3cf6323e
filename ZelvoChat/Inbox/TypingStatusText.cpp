/*
 * Builds the typing sentence from the participants' names, sorted so that the name put first does
 * not depend on the map's id order.
 */
#include "ZelvoChat/Inbox/TypingStatusText.h"

#include <vector>

#include "ZelvoChat/Directory/NameCollation.h"

namespace zelvo {

std::optional<QString> typingStatusText(const std::map<QUuid, QString>* typers,
                                        const std::function<std::optional<QString>(const QUuid&)>& name)
{
    if (!typers || typers->empty()) return std::nullopt;
    std::vector<QString> names;
    QString phrase;
    for (const auto& [participant, typed] : *typers) {
        if (const auto shown = name(participant)) names.push_back(*shown);
        // Keeps the last phrase; it is used just when there is a single typer, whose phrase it
        // then is.
        phrase = typed;
    }
    if (names.empty()) return QStringLiteral("Quelqu’un écrit…");
    std::vector<QString> sorted;
    for (const std::size_t at : NameCollation::order(names))
        sorted.push_back(names[at]);
    // Counts the nameless too: two typers with one name, Léa, give "Léa et 1 autre(s) écrivent…".
    const std::size_t count = typers->size();
    if (count == 1)
        return sorted.front() + (phrase.startsWith(QLatin1Char(',')) ? QString() : QStringLiteral(" ")) + phrase;
    if (count == 2 && sorted.size() == 2)
        return sorted[0] + QStringLiteral(" et ") + sorted[1] + QStringLiteral(" écrivent…");
    return sorted.front() + QStringLiteral(" et ") + QString::number(count - 1) + QStringLiteral(" autre(s) écrivent…");
}

} // namespace zelvo
