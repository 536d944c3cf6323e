/*
 * Connects libFuzzer to the table returned by decoders(). The first byte of an input picks a
 * decoder and the rest is what it reads; writeSeeds puts the same byte before each seed, so both
 * sides depend on the table's order. Start-up either writes seeds and exits, or returns and lets
 * the fuzzing begin.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <set>

namespace parlume::fuzzing {

void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "\n==== fuzz finding in %s: %s\n", what, detail.c_str());
    std::fflush(stderr);
    // libFuzzer takes the abort as a crash and saves the input that led to it.
    std::abort();
}

std::vector<QByteArray> textSeeds(std::initializer_list<const char*> texts)
{
    std::vector<QByteArray> out;
    for (const char* t : texts)
        out.emplace_back(t);
    return out;
}

namespace {

// Gathers names at every depth, once each: {"a":[{"b":1}]} gives a and b, while a bare number or
// string gives nothing.
void collectKeys(const Json& value, std::set<std::string>& keys)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys.insert(it.key());
            collectKeys(it.value(), keys);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            collectKeys(element, keys);
    }
}

// libFuzzer's dictionary form: one quoted token a line, with \" and \\ escaped and other bytes
// outside printable ASCII as \xNN.
std::string dictionaryToken(const std::string& token)
{
    std::string out = "\"";
    // The bytes must be unsigned: é has to become \xC3\xA9, whereas a signed char would be
    // negative and print as more than two digits.
    for (const unsigned char c : token) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int writeSeeds(const QString& folder, const QString& dictionaryPath)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    std::set<std::string> keys;
    const auto& all = decoders();
    for (std::size_t index = 0; index < all.size(); ++index) {
        const auto seeds = all[index].seeds();
        for (std::size_t n = 0; n < seeds.size(); ++n) {
            // For the decoder at index 3, the seed {} is stored as the bytes 03 7B 7D. One byte
            // can tell 256 decoders apart.
            QByteArray input(1, static_cast<char>(index));
            input += seeds[n];
            QFile file(folder + QStringLiteral("/seed-%1-%2").arg(QString::fromLatin1(all[index].name)).arg(n));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
            try {
                collectKeys(parseJson(seeds[n]), keys);
            } catch (const DecodingError&) {
                // A seed of a text decoder: no keys.
            }
        }
    }
    if (!dictionaryPath.isEmpty()) {
        QFile dictionary(dictionaryPath);
        if (!dictionary.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dictionaryPath));
            return 1;
        }
        // The set is sorted, so equal seeds give an equal dictionary. Writing up to the
        // terminating zero loses nothing, as a zero byte inside a key is already escaped.
        for (const auto& key : keys)
            dictionary.write((dictionaryToken(key) + "\n").c_str());
        dictionary.write((dictionaryToken("\"") + "\n").c_str());
        // Values at the edges of parsing: 1e400 exceeds a double, and the two long integers lie
        // one beyond each end of the signed 64-bit range.
        for (const char* token : {"null", "true", "false", "[]", "{}", "\":", "-1", "1e400", "9223372036854775808",
                                  "-9223372036854775809", "0.5", "\\u0000", "\\ud83d\\ude00"})
            dictionary.write((dictionaryToken(token) + "\n").c_str());
    }
    return 0;
}

} // namespace

} // namespace parlume::fuzzing

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // Some decoders read the library's resources or ask Qt for the time zone: give them the
    // application object a program has.
    static int argc = 1;
    // Static like the application object, because QCoreApplication goes on using argc and argv
    // after its constructor returns.
    static char name[] = "zelvo-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    const QByteArray seedFolder = qgetenv("ZELVO_FUZZ_WRITE_SEEDS");
    if (!seedFolder.isEmpty())
        std::exit(parlume::fuzzing::writeSeeds(QString::fromLocal8Bit(seedFolder),
                                               QString::fromLocal8Bit(qgetenv("ZELVO_FUZZ_WRITE_DICT"))));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& all = parlume::fuzzing::decoders();
    // An empty input has no byte to choose with, and an empty table would make the remainder below
    // a division by zero.
    if (size == 0 || all.empty()) return 0;
    // Every byte value is accepted: with 12 decoders, 27 picks index 3.
    const auto& decoder = all[data[0] % all.size()];
    // A one-byte input gives the decoder an empty view. The view borrows libFuzzer's buffer, so it
    // must not be kept after the call.
    decoder.run(QByteArrayView(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    return 0;
}
