/*
 * Matches the whole name against one anchored pattern, so "work_2" passes while "work/2" and an
 * empty name fail.
 */
#include "ParlumeCore/Settings/ProfileName.h"

#include <QRegularExpression>

namespace parlume {

bool isProfileName(const QString& name)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,32}")));
    return form.match(name).hasMatch();
}

} // namespace parlume
