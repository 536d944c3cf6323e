#include "ZelvoChat/Platform/NaturalNameOrder.h"

#include <QStringList>

#include <algorithm>

namespace zelvo {

namespace {

// The runs of a name: digits apart from the rest.
QStringList runsOf(const QString& name)
{
    QStringList runs;
    for (const QChar character : name) {
        const bool digit = character.isDigit();
        if (runs.isEmpty() || runs.back().front().isDigit() != digit) runs.append(QString());
        runs.back().append(character);
    }
    return runs;
}

// Two runs of digits by their value, however many zeros lead them.
int compareNumbers(QStringView first, QStringView second)
{
    while (first.size() > 1 && first.front() == u'0')
        first = first.mid(1);
    while (second.size() > 1 && second.front() == u'0')
        second = second.mid(1);
    if (first.size() != second.size()) return first.size() < second.size() ? -1 : 1;
    return first.compare(second);
}

} // namespace

NaturalNameOrder::NaturalNameOrder()
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

// The collator's own numeric mode is not there on every build of Qt, so the numbers are compared
// here.
int NaturalNameOrder::compare(const QString& first, const QString& second) const
{
    const QStringList left = runsOf(first);
    const QStringList right = runsOf(second);
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        const bool numbers = left[i].front().isDigit() && right[i].front().isDigit();
        const int order = numbers ? compareNumbers(left[i], right[i])
                                  : collator_.compare(left[i].toCaseFolded(), right[i].toCaseFolded());
        if (order != 0) return order;
    }
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

} // namespace zelvo
