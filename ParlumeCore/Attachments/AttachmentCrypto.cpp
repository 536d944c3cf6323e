#include "ParlumeCore/Attachments/AttachmentCrypto.h"

#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace parlume {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

constexpr qsizetype keySize = 32;
// EVP takes int lengths; a whole file is at most 24 MiB and a part 8 MiB, but stay general.
constexpr std::int64_t largestUpdate = INT_MAX / 2;

[[noreturn]] void fail(CryptoError::Kind kind, const char* what)
{
    throw CryptoError(kind, what);
}
[[noreturn]] void invalidFile()
{
    throw MessagingError(MessagingError::Case::invalidFile);
}

const EVP_CIPHER* chacha20Poly1305()
{
    // Fetched once: the lookup costs more than sealing a small part.
    static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    if (!fetched) fail(CryptoError::Kind::library, "fetching ChaCha20-Poly1305");
    return fetched;
}

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) fail(CryptoError::Kind::library, "EVP_CIPHER_CTX_new");
    return context;
}

const unsigned char* bytes(QByteArrayView data)
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

void requireKey(const QByteArray& key)
{
    if (key.size() != keySize) fail(CryptoError::Kind::invalidKey, "ChaCha20-Poly1305 needs a 32-byte key");
}

// Seals `length` bytes at `plaintext` into `out`, which has room for length + 28 bytes. The
// plaintext may already lie at out + 12 (sealing in place).
void sealBox(const QByteArray& key, const unsigned char* plaintext, std::int64_t length, QByteArrayView additionalData,
             unsigned char* out)
{
    requireKey(key);
    if (RAND_bytes(out, attachmentNonceSize) != 1) fail(CryptoError::Kind::library, "RAND_bytes");
    auto context = newContext();
    if (EVP_EncryptInit_ex2(context.get(), chacha20Poly1305(), bytes(key), out, nullptr) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 set-up");
    int written = 0;
    if (!additionalData.isEmpty() && EVP_EncryptUpdate(context.get(), nullptr, &written, bytes(additionalData),
                                                       static_cast<int>(additionalData.size())) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 additional data");
    unsigned char* ciphertext = out + attachmentNonceSize;
    for (std::int64_t done = 0; done < length;) {
        const int step = static_cast<int>(std::min(length - done, largestUpdate));
        if (EVP_EncryptUpdate(context.get(), ciphertext + done, &written, plaintext + done, step) != 1)
            fail(CryptoError::Kind::library, "ChaCha20-Poly1305 seal");
        done += written;
    }
    if (EVP_EncryptFinal_ex(context.get(), ciphertext + length, &written) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 seal");
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, attachmentTagSize, ciphertext + length) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 tag");
}

// A box that lies in a file's mapping is read a stretch at a time: each stretch is brought in at
// once before it is read (one call instead of a fault every few pages) and let go once it is (the
// page cache keeps it), so the process never holds more of the file than one stretch. Advice
// only: a kernel without it faults the pages in as they are read.
constexpr std::int64_t mappedStretch = 1 << 20;

void advisePages(const unsigned char* start, std::int64_t length, int advice)
{
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(pageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + static_cast<std::uintptr_t>(length) + pageSize - 1) &
                     ~(pageSize - 1);
    ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

// Opens a box of `sealedLength` bytes into `out` (sealedLength - 28 bytes), which may be
// sealed + 12 (opening in place). On failure `out` holds unauthenticated bytes: the caller drops them.
// `mapped`: the box lies in a file's mapping.
void openBox(const QByteArray& key, const unsigned char* sealed, std::int64_t sealedLength,
             QByteArrayView additionalData, unsigned char* out, bool mapped = false)
{
    requireKey(key);
    const std::int64_t length = sealedLength - sealedBoxOverhead;
    unsigned char tag[attachmentTagSize];
    std::memcpy(tag, sealed + attachmentNonceSize + length, attachmentTagSize);
    auto context = newContext();
    if (EVP_DecryptInit_ex2(context.get(), chacha20Poly1305(), bytes(key), sealed, nullptr) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 set-up");
    int written = 0;
    if (!additionalData.isEmpty() && EVP_DecryptUpdate(context.get(), nullptr, &written, bytes(additionalData),
                                                       static_cast<int>(additionalData.size())) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 additional data");
    const unsigned char* ciphertext = sealed + attachmentNonceSize;
    for (std::int64_t done = 0; done < length;) {
        const int step = static_cast<int>(std::min(length - done, mapped ? mappedStretch : largestUpdate));
        if (mapped) advisePages(ciphertext + done, step, MADV_POPULATE_READ);
        if (EVP_DecryptUpdate(context.get(), out + done, &written, ciphertext + done, step) != 1)
            fail(CryptoError::Kind::library, "ChaCha20-Poly1305 open");
        if (mapped) advisePages(ciphertext + done, step, MADV_DONTNEED);
        done += written;
    }
    if (mapped) advisePages(sealed, sealedLength, MADV_DONTNEED); // the nonce's and the tag's pages
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, attachmentTagSize, tag) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 tag");
    if (EVP_DecryptFinal_ex(context.get(), out + length, &written) != 1)
        fail(CryptoError::Kind::authenticationFailure, "attachment box does not authenticate");
}

bool isTrue(const std::optional<bool>& flag)
{
    return flag.value_or(false);
}

QByteArray freshKey()
{
    QByteArray key(keySize, Qt::Uninitialized);
    if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(key.data()), keySize) != 1)
        fail(CryptoError::Kind::library, "RAND_priv_bytes");
    return key;
}

void requireWholeBody(const MessageFile& file, std::int64_t bodySize)
{
    if (!file.isValid() || isTrue(file.chunked) || bodySize != file.size + sealedBoxOverhead) invalidFile();
}

} // namespace

std::int64_t partCount(const MessageFile& file)
{
    if (file.size < 1) return 0;
    return file.size / attachmentPartSize + (file.size % attachmentPartSize != 0 ? 1 : 0);
}

PartRange partRange(const MessageFile& file, std::int64_t number)
{
    if (number < 0 || number >= partCount(file)) invalidFile();
    const std::int64_t offset = number * attachmentPartSize;
    return PartRange{offset, std::min(attachmentPartSize, file.size - offset)};
}

std::int64_t sealedSize(const MessageFile& file)
{
    if (!isTrue(file.chunked)) return file.size + sealedBoxOverhead;
    return file.size + sealedBoxOverhead * partCount(file);
}

bool fitsDownloadLimit(const MessageFile& file)
{
    return file.isValid() && sealedSize(file) <= attachmentDownloadLimit;
}

SealedMessageFile sealed(const QByteArray& data, const QString& name, MessageFile::Kind kind, bool sticker,
                         std::optional<StickerPosition> stickerPosition, std::optional<PhotoAlbum> album,
                         std::optional<QByteArray> videoPoster, std::optional<std::int64_t> videoDurationMS,
                         bool temporaryMeetingNotes)
{
    MessageFile file;
    file.key = freshKey();
    file.name = name;
    file.size = data.size();
    file.kind = kind;
    if (sticker) file.sticker = true;
    file.stickerPosition = std::move(stickerPosition);
    file.album = std::move(album);
    file.videoPoster = std::move(videoPoster);
    file.videoDurationMS = videoDurationMS;
    if (kind == MessageFile::Kind::image && !sticker) file.imageAspect = imageAspect(data);
    if (temporaryMeetingNotes) file.temporaryMeetingNotes = true;
    if (!file.isValid()) invalidFile();

    QByteArray body(data.size() + sealedBoxOverhead, Qt::Uninitialized);
    sealBox(file.key, bytes(data), data.size(), {}, reinterpret_cast<unsigned char*>(body.data()));
    return SealedMessageFile{std::move(file), std::move(body)};
}

QByteArray partAdditionalData(const MessageFile& file, std::int64_t number)
{
    return QByteArray(build::attachmentPartLabel) + QByteArray::number(file.size) + ':' + QByteArray::number(number);
}

QByteArray sealPart(const MessageFile& file, QByteArrayView plaintext, std::int64_t number)
{
    const PartRange range = partRange(file, number);
    if (plaintext.size() != range.length) invalidFile();
    QByteArray out(range.length + sealedBoxOverhead, Qt::Uninitialized);
    sealBox(file.key, bytes(plaintext), range.length, partAdditionalData(file, number),
            reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray sealPart(const MessageFile& file, const AttachmentBytes& source, std::int64_t number)
{
    const PartRange range = partRange(file, number);
    QByteArray out(range.length + sealedBoxOverhead, Qt::Uninitialized);
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    source.read(range.offset, out.data() + attachmentNonceSize, range.length);
    sealBox(file.key, buffer + attachmentNonceSize, range.length, partAdditionalData(file, number), buffer);
    return out;
}

QByteArray openPart(const MessageFile& file, QByteArrayView sealedPart, std::int64_t number)
{
    const PartRange range = partRange(file, number);
    if (sealedPart.size() != range.length + sealedBoxOverhead) invalidFile();
    QByteArray out(range.length, Qt::Uninitialized);
    openBox(file.key, bytes(sealedPart), sealedPart.size(), partAdditionalData(file, number),
            reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

void openPartInPlace(const MessageFile& file, QByteArray& sealedPart, std::int64_t number)
{
    const PartRange range = partRange(file, number);
    if (sealedPart.size() != range.length + sealedBoxOverhead) invalidFile();
    auto* buffer = reinterpret_cast<unsigned char*>(sealedPart.data());
    openBox(file.key, buffer, sealedPart.size(), partAdditionalData(file, number), buffer + attachmentNonceSize);
    // Dropping the nonce from the front moves no bytes in Qt 6; the tag goes from the end.
    sealedPart.remove(0, attachmentNonceSize);
    sealedPart.truncate(range.length);
}

QByteArray openWhole(const MessageFile& file, QByteArrayView body)
{
    requireWholeBody(file, body.size());
    QByteArray out(file.size, Qt::Uninitialized);
    openBox(file.key, bytes(body), body.size(), {}, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

AttachmentBytes decrypt(const MessageFile& file, const AttachmentBytes& body, CancellationToken token)
{
    if (!isTrue(file.chunked)) {
        requireWholeBody(file, body.size());
        return AttachmentBytes(openWhole(file, body.view()));
    }
    if (!file.isValid() || body.size() != sealedSize(file)) invalidFile();

    PrivateAttachmentFile download(QStringLiteral("download"));
    FileHandle out;
    try {
        out = download.createFile();
    } catch (const std::filesystem::filesystem_error&) {
        invalidFile();
    }

    // Writing a part to disk costs about half of opening it, so part n is written on a thread of
    // its own while part n + 1 is opened: two buffers take turns, and no more than two parts are
    // ever held. Each part is opened from where it lies, in memory or in the file's mapping, never
    // copied out first. Only opened (authenticated) parts are written.
    const bool fromDisk = body.isFileBacked();
    const unsigned char* sealed = bytes(body.view());
    const std::int64_t bufferSize = std::min(file.size, attachmentPartSize);
    QByteArray buffers[2] = {QByteArray(bufferSize, Qt::Uninitialized), QByteArray(bufferSize, Qt::Uninitialized)};
    const QString path = download.path();
    // Declared after everything it writes from and to: leaving early waits for it first.
    std::future<void> writing;
    std::int64_t sealedOffset = 0;
    const std::int64_t parts = partCount(file);
    for (std::int64_t number = 0; number < parts; ++number) {
        token.throwIfCancelled();
        const PartRange range = partRange(file, number);
        const std::int64_t sealedLength = range.length + sealedBoxOverhead;
        const QByteArray additionalData = partAdditionalData(file, number);
        // This buffer's previous write (part n - 2) ended before part n - 1 was handed over.
        auto* plaintext = reinterpret_cast<unsigned char*>(buffers[number % 2].data());
        openBox(file.key, sealed + sealedOffset, sealedLength, additionalData, plaintext, fromDisk);
        if (writing.valid()) writing.get(); // parts are appended in order; a failed write ends here
        const QByteArrayView opened(reinterpret_cast<const char*>(plaintext), range.length);
        writing = std::async(std::launch::async, [&out, opened, &path] { out.writeAll(opened, path); });
        sealedOffset += sealedLength;
    }
    if (writing.valid()) writing.get();
    // The open descriptor keeps the content once the private folder is gone.
    return AttachmentBytes::fromFile(std::move(out), download.path());
}

} // namespace parlume
