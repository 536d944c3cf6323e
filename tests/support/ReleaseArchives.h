#pragma once

// What the tests of the update layer publish: an Ed25519 release key of their own, and ustar
// archives written entry by entry (regular files, folders, links), so that an archive may hold
// what no release would.

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

namespace parlume::testing {

struct ReleaseKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                            EVP_PKEY_free};

    QByteArray publicKey() const
    {
        QByteArray out(32, '\0');
        std::size_t length = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &length);
        return out;
    }
    QByteArray sign(const QByteArray& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        QByteArray out(64, '\0');
        std::size_t length = 64;
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()));
        return out;
    }
};

// One entry of a ustar archive: a regular file ('0'), a folder ('5') or a symbolic link ('2').
inline QByteArray tarEntry(const QByteArray& name, const QByteArray& body, char type = '0', const QByteArray& link = {})
{
    QByteArray header(512, '\0');
    const auto put = [&](int at, const QByteArray& text) { header.replace(at, text.size(), text); };
    put(0, name);
    put(100, "0000755");
    put(108, "0000000");
    put(116, "0000000");
    put(124, QByteArray::number(type == '0' ? body.size() : 0, 8).rightJustified(11, '0'));
    put(136, "00000000000");
    header[156] = type;
    put(157, link);
    put(257, "ustar");
    put(263, "00");
    put(148, "        ");
    unsigned sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
    QByteArray out = header;
    if (type == '0') out += body + QByteArray((512 - body.size() % 512) % 512, '\0');
    return out;
}

// The two empty blocks that end an archive.
inline QByteArray tarEnd()
{
    return QByteArray(1024, '\0');
}

} // namespace parlume::testing
