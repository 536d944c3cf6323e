#pragma once

#include <QString>

namespace parlume {

// Whether `name` may name a profile of the application (a device of its own on this machine):
// 1 to 32 ASCII letters, digits, "_" or "-". The name becomes part of folders, a session-bus name
// and a secret-store collection, so nothing else is taken.
bool isProfileName(const QString& name);

} // namespace parlume
