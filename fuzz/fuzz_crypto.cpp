// The sealed box and the key texts every record carries.

#include "FuzzDevices.h"
#include "FuzzSupport.h"

#include "ParlumeCore/Crypto/DeviceIdentity.h"

namespace parlume::fuzzing {

namespace {

const QByteArray additionalData("fuzz|box");

SealedMessage seedBox()
{
    return peerDevice().identity.seal(QByteArrayLiteral("Bonjour !"), thisDevice().key(), additionalData);
}

// An opened box must be exactly what was sealed; the plaintext is checked no further.
void openFromPeer(const SealedMessage& box)
{
    thisDevice().identity.open(box, peerDevice().key(), additionalData);
}

} // namespace

const std::vector<Decoder>& decoders()
{
    static const std::vector<Decoder> all{
        writtenRecord<SealedMessage>("SealedMessage", [] { return encodedSeeds<SealedMessage>({seedBox()}); },
                                     {openFromPeer}),
        Decoder{
            "RawBox",
            [](QByteArrayView input) {
                // The first 32 bytes as the encapsulated key, the rest as ciphertext and tag.
                SealedMessage box{input.first(std::min<qsizetype>(32, input.size())).toByteArray(),
                                  input.sliced(std::min<qsizetype>(32, input.size())).toByteArray()};
                tolerating([&] { openFromPeer(box); });
            },
            [] {
                const SealedMessage box = seedBox();
                return std::vector<QByteArray>{box.encapsulatedKey + box.ciphertext};
            },
        },
        Decoder{
            "PublicKeyText",
            [](QByteArrayView input) {
                const QString key = text(input);
                tolerating([&] {
                    DeviceIdentity::validatePublicKey(key);
                    // A key that passes the text rule goes on to the key agreement, which may
                    // still refuse it (a low-order point).
                    const SealedMessage box = thisDevice().identity.seal("x", key, additionalData);
                    if (box.encapsulatedKey.size() != 32)
                        fail("PublicKeyText", "a box without a 32-byte encapsulated key");
                });
            },
            [] {
                return std::vector<QByteArray>{peerDevice().key().toUtf8(),
                                               QByteArray("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")};
            },
        },
        Decoder{
            "PrivateKeyBytes",
            [](QByteArrayView input) {
                tolerating([&] {
                    const DeviceIdentity identity = DeviceIdentity::fromRawRepresentation(input.toByteArray());
                    if (identity.rawRepresentation() != input.toByteArray())
                        fail("PrivateKeyBytes", "the stored key does not come back as it was given");
                    const SealedMessage box = identity.seal("x", thisDevice().key(), additionalData);
                    if (thisDevice().identity.open(box, identity.publicKeyText(), additionalData) != "x")
                        fail("PrivateKeyBytes", "a box opens to another plaintext");
                });
            },
            [] { return std::vector<QByteArray>{QByteArray(32, '\x42')}; },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
