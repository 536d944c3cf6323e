// The sealed record store under the offline history: a record file as it lies on disk (damaged,
// truncated, or sealed over any plaintext), and record names.

#include "FuzzSupport.h"

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Direct/ConversationRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <memory>

namespace parlume::fuzzing {

namespace {

const QString recordName = QStringLiteral("conversation-A1B2C3D4");

const QByteArray& archiveKey()
{
    static const QByteArray key(OfflineArchive::keyLength, '\x3c');
    return key;
}

const OfflineArchive& archive()
{
    static QTemporaryDir root;
    static const OfflineArchive store(root.path() + QStringLiteral("/historique"), archiveKey());
    return store;
}

// The archive's own refusals of a file or a name, besides the project's errors.
template <typename F>
void toleratingArchive(F&& step)
{
    tolerating([&] {
        try {
            step();
        } catch (const OfflineArchive::InvalidRecord&) {
        } catch (const OfflineArchive::InvalidRecordName&) {
        } catch (const OfflineArchive::FileError&) {
        }
    });
}

// The box a record file holds: nonce, AES-256-GCM ciphertext and tag over `plaintext`, bound
// to the archive's folder and the record name, with a fixed nonce (seeds stay byte-stable).
QByteArray sealedRecord(QByteArrayView plaintext)
{
    const QByteArray additionalData = archive().additionalData(recordName);
    QByteArray box(OfflineArchive::nonceLength, '\x07');
    box.resize(OfflineArchive::nonceLength + plaintext.size() + OfflineArchive::tagLength);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    int written = 0;
    bool ok =
        context && EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(),
                                       reinterpret_cast<const unsigned char*>(archiveKey().data()), out, nullptr) == 1;
    ok = ok && EVP_EncryptUpdate(context.get(), nullptr, &written,
                                 reinterpret_cast<const unsigned char*>(additionalData.data()),
                                 static_cast<int>(additionalData.size())) == 1;
    ok = ok && (plaintext.isEmpty() || EVP_EncryptUpdate(context.get(), out + OfflineArchive::nonceLength, &written,
                                                         reinterpret_cast<const unsigned char*>(plaintext.data()),
                                                         static_cast<int>(plaintext.size())) == 1);
    ok = ok && EVP_EncryptFinal_ex(context.get(), out + OfflineArchive::nonceLength + plaintext.size(), &written) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, OfflineArchive::tagLength,
                                   out + OfflineArchive::nonceLength + plaintext.size()) == 1;
    if (!ok) fail("Archive", "the fuzz program cannot seal a record");
    return box;
}

void placeRecordFile(const QByteArray& bytes)
{
    QFile file(archive().folder() + u'/' + recordName);
    if (!QDir().mkpath(archive().folder()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size())
        fail("Archive", "the fuzz program cannot write a record file");
}

// Reads the record as the kinds of value the history keeps.
void readRecord()
{
    toleratingArchive([] { (void)archive().read<Json>(recordName); });
    toleratingArchive([] { (void)archive().read<std::vector<StoredMessage>>(recordName); });
    toleratingArchive([] { (void)archive().read<std::map<QString, QString>>(recordName); });
}

} // namespace

const std::vector<Decoder>& decoders()
{
    static const std::vector<Decoder> all{
        Decoder{
            "RecordFile",
            [](QByteArrayView input) {
                placeRecordFile(input.toByteArray());
                readRecord();
            },
            [] {
                return std::vector<QByteArray>{sealedRecord(R"({"brouillon":"À demain"})"), QByteArray(27, '\0')};
            },
        },
        Decoder{
            "SealedPlaintext",
            [](QByteArrayView input) {
                placeRecordFile(sealedRecord(input));
                readRecord();
            },
            [] {
                return textSeeds({R"({"brouillon":"À demain","épinglé":"oui"})", R"([{"sequence":1,"envelope":{}}])"});
            },
        },
        Decoder{
            "RecordName",
            [](QByteArrayView input) {
                const QString name = text(input);
                if (!OfflineArchive::isValidRecordName(name)) return;
                // A valid name is one file inside the folder, found again under the same name.
                toleratingArchive([&] {
                    archive().write(Json("x"), name);
                    if (!archive().recordNames().contains(name))
                        fail("RecordName", "a record written under a valid name is not listed under it");
                    if (archive().read<Json>(name) != Json("x"))
                        fail("RecordName", "a record does not read back under its name");
                    archive().remove(name);
                });
                const QStringList left = QDir(QFileInfo(archive().folder()).path())
                                             .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
                if (left.size() > 1) fail("RecordName", "a record name wrote outside the archive folder");
            },
            [] {
                return textSeeds({"conversation-A1B2C3D4", "brouillons", "Élodie — notes"});
            },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
