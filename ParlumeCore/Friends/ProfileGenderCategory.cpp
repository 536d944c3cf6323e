/*
 * Reads gender categories from a JSON file and keeps one shared list of them for the process. The
 * list is built through load(), whose decoding ends in from_json() for the entries.
 */
#include "ParlumeCore/Friends/ProfileGenderCategory.h"

#include <QFile>

namespace parlume {

void from_json(const Json& j, ProfileGenderCategory& category)
{
    category.title = required<QString>(j, "title");
    const auto choices = required<std::vector<QString>>(j, "choices");
    category.choices = QStringList(choices.begin(), choices.end());
}

std::vector<ProfileGenderCategory> ProfileGenderCategory::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    try {
        // A DecodingError anywhere in the array discards the whole list, entries already decoded
        // included.
        return decodeJson<std::vector<ProfileGenderCategory>>(file.readAll());
    } catch (const DecodingError&) {
        return {};
    }
}

const std::vector<ProfileGenderCategory>& ProfileGenderCategory::catalogue()
{
    // A function-local static: read once, safely, whichever thread asks first.
    static const std::vector<ProfileGenderCategory> categories = load(QStringLiteral(":/parlume/ProfileGenders.json"));
    // The empty list of a failed load is kept too; it is not tried again.
    return categories;
}

} // namespace parlume
