#pragma once

// The frame every fuzz program shares. A program lists its decoders; the first byte of an input
// picks one (modulo their number) and the rest is what that decoder reads. A decoder may refuse
// its input with one of the project's errors; anything else that escapes, any crash, sanitizer
// report or hang is a finding.
//
// Each decoder also lists seed inputs (valid records, with boxes sealed under the fixed devices
// of FuzzDevices.h so that mutations reach the checks behind the opening). Run a program with
// ZELVO_FUZZ_WRITE_SEEDS=<folder> to write its seeds there (and ZELVO_FUZZ_WRITE_DICT=<file> to
// write a dictionary of the JSON keys they use) instead of fuzzing.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace parlume::fuzzing {

struct Decoder {
    // Names the seed files; unique within a program.
    const char* name;
    std::function<void(QByteArrayView input)> run;
    std::function<std::vector<QByteArray>()> seeds;
};

// The decoders of the program, in a fixed order: a corpus file's selector byte is its decoder's
// index, so a new decoder goes at the end (kept regression inputs would otherwise reach another
// one). Each fuzz_<family>.cpp defines it.
const std::vector<Decoder>& decoders();

// A finding that is no crash by itself (a record that reads differently once written back, say):
// reported on stderr and turned into one.
[[noreturn]] void fail(const char* what, const std::string& detail = {});

// Runs one step; the refusals a decoder is allowed (the project's error types) end the step
// quietly, everything else passes through to libFuzzer.
template <typename F>
void tolerating(F&& step)
{
    try {
        step();
    } catch (const DecodingError&) {
    } catch (const MessagingError&) {
    } catch (const CryptoError&) {
    } catch (const TransportError&) {
    }
}

// Text of the input, as a peer's UTF-8 would be read (invalid sequences become U+FFFD).
inline QString text(QByteArrayView input)
{
    return QString::fromUtf8(input);
}

// Writing a record and reading it back gives the same record: two devices must never read one
// record two ways. An encoder that throws on a record its decoder accepted is a finding too.
template <typename T>
void expectRoundTrip(const T& value, const char* name)
{
    QByteArray written;
    try {
        written = encodeJson(value);
    } catch (const std::exception& error) {
        fail(name, std::string("a decoded record cannot be written back: ") + error.what());
    }
    T again;
    try {
        again = decodeJson<T>(written);
    } catch (const std::exception& error) {
        fail(name,
             std::string("a written record does not read back: ") + error.what() + " in " + written.toStdString());
    }
    if (!(again == value)) fail(name, "the record reads back differently: " + written.toStdString());
}

namespace detail {
template <typename T, bool roundTrip>
Decoder recordDecoder(const char* name, std::function<std::vector<QByteArray>()> seeds,
                      std::vector<std::function<void(const T&)>> uses)
{
    return Decoder{
        name,
        [name, uses = std::move(uses)](QByteArrayView input) {
            std::optional<T> value;
            tolerating([&] { value = decodeJson<T>(input); });
            if (!value) return;
            if constexpr (roundTrip)
                expectRoundTrip(*value, name);
            else
                (void)name;
            for (const auto& use : uses)
                tolerating([&] { use(*value); });
        },
        std::move(seeds),
    };
}
} // namespace detail

// A decoder of a record that is only read: decodes the input as T and hands the record to each
// of `uses` (each its own tolerated step).
template <typename T>
Decoder record(const char* name, std::function<std::vector<QByteArray>()> seeds,
               std::vector<std::function<void(const T&)>> uses = {})
{
    return detail::recordDecoder<T, false>(name, std::move(seeds), std::move(uses));
}

// The same for a record that is also written: it must read back as it was read.
template <typename T>
Decoder writtenRecord(const char* name, std::function<std::vector<QByteArray>()> seeds,
                      std::vector<std::function<void(const T&)>> uses = {})
{
    return detail::recordDecoder<T, true>(name, std::move(seeds), std::move(uses));
}

// Seeds from values that have a JSON form, or from texts written by hand (JSON or not).
template <typename T>
std::vector<QByteArray> encodedSeeds(const std::vector<T>& values)
{
    std::vector<QByteArray> out;
    for (const auto& value : values)
        out.push_back(encodeJson(value));
    return out;
}

std::vector<QByteArray> textSeeds(std::initializer_list<const char*> texts);

} // namespace parlume::fuzzing
