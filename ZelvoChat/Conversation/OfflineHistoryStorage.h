#pragma once

// Where an account's offline history lies on disk, and the one way its folder is ever erased: the
// key name a history is stored under, the folder of a key name, and the check that keeps an odd
// name, or a folder handed in from elsewhere, from taking its parent or anything beside it along.

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QString>

#include <exception>

namespace zelvo {

class OfflineHistoryStorage {
public:
    // "offline-history-v1-" and the SHA-256, in lower-case hex, of four lines joined by line
    // feeds: the relay address under its alias (both addresses of one relay give one name), the
    // device id in upper case, the bearer token, and the base64 of this device's public key.
    static QString keyName(const parlume::RelayConfiguration& account, const parlume::DeviceIdentity& identity);
    // Whether `name` has the form keyName() gives.
    static bool isKeyName(const QString& name);
    // The XDG data folder + "fr.parlume.zelvochat/OfflineHistory/" + the key name. Throws
    // OfflineArchive::FileError when the user's data folder cannot be determined. Creates nothing.
    static QString folder(const QString& keyName);
    // Whether `folder` is named like a key name, directly inside ".../OfflineHistory/": the only
    // folders ever deleted as a whole.
    static bool isErasableFolder(const QString& folder);
    // Deletes the folder of a key name with everything in it; a malformed name is refused. Never
    // fails.
    static void remove(const QString& keyName);
};

// Failures of the history are dropped by design; the log keeps their kind, never a path (it holds
// the key name).
void logOfflineHistoryFailure(const char* what, const std::exception& error);

} // namespace zelvo
