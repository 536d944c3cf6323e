#include <gtest/gtest.h>

#include "ZelvoChat/Platform/linux/LargeAllocations.h"

#include <QByteArray>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The private resident memory of this process, in KiB.
long residentPrivateKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// After one large attachment, buffers of files and pictures, each freed once used, with a small
// record allocated after each that lives on (as a message or a cache entry does): once freed, none
// of the buffers stays resident. Each buffer is larger than the one before, so none reuses the
// room of another.
TEST(LargeAllocations, FreedBuffersOfFilesAndPicturesLeaveNothingResident)
{
#ifdef ZELVO_ADDRESS_SANITIZER
    // AddressSanitizer's allocator stands in for the C library's and keeps freed blocks in its
    // quarantine on purpose: what is measured here is the C library's behaviour.
    GTEST_SKIP() << "the C library's allocator is replaced under AddressSanitizer";
#endif
    zelvo::returnLargeAllocationsToTheSystem();
    std::vector<QByteArray> records;
    const long before = residentPrivateKiB();
    {
        const QByteArray attachment(qsizetype(16) << 20, 'a');
    }
    long total = 0;
    for (int megabytes = 2; megabytes <= 12; ++megabytes) {
        QByteArray buffer(qsizetype(megabytes) << 20, char(megabytes));
        records.emplace_back(64 * 1024, 'r');
        total += qsizetype(megabytes) << 10;
    }
    const long kept = residentPrivateKiB() - before;
    EXPECT_LT(kept, 4 * 1024) << "KiB still resident after " << total << " KiB of buffers were freed";
}

} // namespace
