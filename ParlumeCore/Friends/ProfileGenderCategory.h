#pragma once

// The gender choices offered when the user edits the gender of the own profile, in categories.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

struct ProfileGenderCategory {
    // Also the category's identity in lists.
    QString title;
    QStringList choices;

    bool operator==(const ProfileGenderCategory&) const = default;

    // The catalogue shipped with the library, in its order; read once per process, from any
    // thread. Empty when the resource is missing or unreadable.
    static const std::vector<ProfileGenderCategory>& catalogue();

    // A catalogue file: a JSON array of categories. Empty, without any error, when the file is
    // missing, unreadable or not such an array.
    static std::vector<ProfileGenderCategory> load(const QString& path);
};

void from_json(const Json& j, ProfileGenderCategory& category);

} // namespace parlume
