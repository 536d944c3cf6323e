#pragma once

// The account's sound settings on the relay: independent entries under text keys chosen by the
// caller, each sealed for the account's own devices. The relay numbers every entry with a
// revision so a device can find what changed since it last read. The client is generic: an
// entry is the JSON of whatever value the caller stores.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

namespace parlume {

// An immutable value: build one whenever needed, share it freely. Each operation is one request.
struct AccountSoundsClient {
    // The answer of a read with a key.
    struct Entry {
        std::int64_t revision = 0;
        QByteArray packet;
        bool operator==(const Entry&) const = default;
    };
    // The body of a store; "onlyIfMissing" is always written.
    struct Update {
        QByteArray packet;
        bool onlyIfMissing = false;
        bool operator==(const Update&) const = default;
    };

    // This device's way in: its id (bound into every entry's key), its token and the relay base URL.
    RelayDoor door;
    DeviceIdentity identity;

    // Throws what RelayConnection throws for a bad address, device id or token.
    AccountSoundsClient(const RelayConfiguration& configuration, const DeviceIdentity& identity);

    // Every stored entry key with its revision, as the relay lists them.
    QCoro::Task<std::map<QString, std::int64_t>> revisions(CancellationToken cancellation = {}) const;

    // The opened JSON of one entry: relayStatus(404) when nothing is stored under the key,
    // CryptoError for a box that does not open under the key.
    QCoro::Task<QByteArray> loadJson(QString key, CancellationToken cancellation = {}) const;
    // The same with the entry's revision, which readers compare with what they applied before.
    struct Opened {
        QByteArray json;
        std::int64_t revision = 0;
    };
    QCoro::Task<Opened> loadJsonWithRevision(QString key, CancellationToken cancellation = {}) const;
    // Seals and stores JSON under the key. With onlyIfMissing the relay keeps an existing entry.
    QCoro::Task<void> storeJson(QByteArray json, QString key, bool onlyIfMissing,
                                CancellationToken cancellation = {}) const;

    // One value of type T (anything with a JSON codec); a value of another form is a DecodingError.
    template <typename T>
    QCoro::Task<T> load(QString key, CancellationToken cancellation = {}) const
    {
        return decodeLoaded<T>(loadJson(std::move(key), std::move(cancellation)));
    }
    template <typename T>
    QCoro::Task<void> store(const T& value, QString key, bool onlyIfMissing, CancellationToken cancellation = {}) const
    {
        // Encoded before anything is sent, so a value without a JSON form fails locally.
        return storeJson(encodeJson(value), std::move(key), onlyIfMissing, std::move(cancellation));
    }

    // GET of the listing without a key, of one entry with one (the key percent-encoded exactly as
    // given); 40-second time-out, never served from a cache.
    RelayRequest request(std::optional<QString> key = std::nullopt) const;

    // The 32-byte key of one entry, wiped when its holder goes. Keys differing only in letter case
    // are different entries.
    secretbox::SecretBytes key(const QString& entryKey) const;

private:
    template <typename T>
    static QCoro::Task<T> decodeLoaded(QCoro::Task<QByteArray> loading)
    {
        const QByteArray json = co_await std::move(loading);
        co_return decodeJson<T>(json);
    }
};

void to_json(Json& j, const AccountSoundsClient::Entry& entry);
void from_json(const Json& j, AccountSoundsClient::Entry& entry);
void to_json(Json& j, const AccountSoundsClient::Update& update);
void from_json(const Json& j, AccountSoundsClient::Update& update);

} // namespace parlume
