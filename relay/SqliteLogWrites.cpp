#include "relay/SqliteLogWrites.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace parlume::testing {

namespace {

// A commit larger than this (an import) is handed on in pieces of about this size.
constexpr std::size_t handOnBytes = std::size_t(1) << 20;
// The default VFS takes no more than 128 KiB less a byte in one write (it reports the disk full).
constexpr std::size_t writeBytes = std::size_t(64) << 10;

sqlite3_vfs* underlying = nullptr;
sqlite3_vfs gathering;
sqlite3_io_methods logMethods;

// What SQLite sees of a log file; the default VFS's own file follows it in the same block.
struct LogFile {
    sqlite3_file base;
    sqlite3_file* real;
    std::vector<char>* gathered; // written by SQLite, not yet handed on
    sqlite3_int64 gatheredAt;
    // Where the next appended frame starts (-1: unknown, until the next frame header says).
    sqlite3_int64 end;
    bool commitPageNext; // the header of a commit's last frame was written: its page comes next
};

LogFile* logOf(sqlite3_file* file)
{
    return reinterpret_cast<LogFile*>(file);
}

const sqlite3_io_methods& real(LogFile* log)
{
    return *log->real->pMethods;
}

int handOn(LogFile* log)
{
    auto& gathered = *log->gathered;
    if (gathered.empty()) return SQLITE_OK;
    int result = SQLITE_OK;
    for (std::size_t at = 0; at < gathered.size() && result == SQLITE_OK; at += writeBytes) {
        const std::size_t piece = std::min(writeBytes, gathered.size() - at);
        result = real(log).xWrite(log->real, gathered.data() + at, int(piece), log->gatheredAt + sqlite3_int64(at));
    }
    gathered.clear();
    // A commit whose frames did not all reach the file is rolled back; SQLite writes its next one
    // where this one began, which the next frame header tells.
    if (result != SQLITE_OK) log->end = -1;
    return result;
}

int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    LogFile* log = logOf(file);
    auto& gathered = *log->gathered;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A new log starts with its header; a frame header tells where appending goes on after a
    // failure.
    const bool startsLog = offset == 0 && amount == sqliteLogHeaderBytes;
    if (startsLog || (log->end < 0 && amount == sqliteFrameHeaderBytes)) {
        if (const int result = handOn(log); result != SQLITE_OK) return result;
        log->end = offset;
    }
    if (offset != log->end) {
        // Not an append: what was gathered goes first, then this, at once.
        log->commitPageNext = false;
        if (const int result = handOn(log); result != SQLITE_OK) return result;
        return real(log).xWrite(log->real, data, amount, offset);
    }
    if (gathered.empty()) log->gatheredAt = offset;
    const auto* chars = static_cast<const char*>(data);
    gathered.insert(gathered.end(), chars, chars + amount);
    log->end = offset + amount;
    if (log->commitPageNext) {
        log->commitPageNext = false;
        return handOn(log);
    }
    // A frame header's bytes 4 to 7 hold the database's size in pages after the commit that frame
    // ends, and zero in the other frames.
    if (amount == sqliteFrameHeaderBytes && (bytes[4] | bytes[5] | bytes[6] | bytes[7])) log->commitPageNext = true;
    return gathered.size() >= handOnBytes ? handOn(log) : SQLITE_OK;
}

// The calls that read the file or act on it see everything written before them.
int logRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    LogFile* log = logOf(file);
    if (const int result = handOn(log); result != SQLITE_OK) return result;
    return real(log).xRead(log->real, data, amount, offset);
}

int logTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    LogFile* log = logOf(file);
    if (const int result = handOn(log); result != SQLITE_OK) return result;
    log->end = -1;
    return real(log).xTruncate(log->real, size);
}

int logSync(sqlite3_file* file, int flags)
{
    LogFile* log = logOf(file);
    if (const int result = handOn(log); result != SQLITE_OK) return result;
    return real(log).xSync(log->real, flags);
}

int logFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    LogFile* log = logOf(file);
    if (const int result = handOn(log); result != SQLITE_OK) return result;
    return real(log).xFileSize(log->real, size);
}

int logFileControl(sqlite3_file* file, int op, void* argument)
{
    LogFile* log = logOf(file);
    if (const int result = handOn(log); result != SQLITE_OK) return result;
    return real(log).xFileControl(log->real, op, argument);
}

int logClose(sqlite3_file* file)
{
    LogFile* log = logOf(file);
    const int handed = handOn(log);
    const int closed = real(log).xClose(log->real);
    delete log->gathered;
    return handed != SQLITE_OK ? handed : closed;
}

int gatheringOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    // Every other file is the default VFS's own, in the block SQLite gave.
    if (!(flags & SQLITE_OPEN_WAL)) return underlying->xOpen(underlying, name, file, flags, outFlags);
    auto* log = reinterpret_cast<LogFile*>(file);
    log->base.pMethods = nullptr;
    log->real = reinterpret_cast<sqlite3_file*>(log + 1);
    const int result = underlying->xOpen(underlying, name, log->real, flags, outFlags);
    if (result != SQLITE_OK) {
        // A file that failed to open may still have to be closed.
        if (log->real->pMethods) log->real->pMethods->xClose(log->real);
        return result;
    }
    if (!log->real->pMethods) return result;
    log->gathered = new std::vector<char>();
    log->gatheredAt = 0;
    log->end = -1;
    log->commitPageNext = false;
    log->base.pMethods = &logMethods;
    return result;
}

void registerGathering()
{
    // Built into SQLite on every Unix; the default VFS where a build left it out.
    underlying = sqlite3_vfs_find("unix-excl");
    if (!underlying) underlying = sqlite3_vfs_find(nullptr);
    gathering = *underlying;
    gathering.zName = "relay-log-gathering";
    gathering.pNext = nullptr;
    gathering.szOsFile = int(sizeof(LogFile)) + underlying->szOsFile;
    gathering.xOpen = gatheringOpen;
    // The rest is the default VFS's, called as itself.
    gathering.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
        return underlying->xDelete(underlying, name, syncDir);
    };
    gathering.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
        return underlying->xAccess(underlying, name, flags, out);
    };
    gathering.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
        return underlying->xFullPathname(underlying, name, size, out);
    };
    gathering.xDlOpen = [](sqlite3_vfs*, const char* name) { return underlying->xDlOpen(underlying, name); };
    gathering.xDlError = [](sqlite3_vfs*, int size, char* out) { underlying->xDlError(underlying, size, out); };
    gathering.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) {
        return underlying->xDlSym(underlying, handle, symbol);
    };
    gathering.xDlClose = [](sqlite3_vfs*, void* handle) { underlying->xDlClose(underlying, handle); };
    gathering.xRandomness = [](sqlite3_vfs*, int size, char* out) {
        return underlying->xRandomness(underlying, size, out);
    };
    gathering.xSleep = [](sqlite3_vfs*, int micro) { return underlying->xSleep(underlying, micro); };
    gathering.xCurrentTime = [](sqlite3_vfs*, double* now) { return underlying->xCurrentTime(underlying, now); };
    gathering.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
        return underlying->xGetLastError(underlying, size, out);
    };
    gathering.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
        return underlying->xCurrentTimeInt64(underlying, now);
    };
    // Which system calls the default VFS makes is its own affair.
    gathering.xSetSystemCall = nullptr;
    gathering.xGetSystemCall = nullptr;
    gathering.xNextSystemCall = nullptr;

    logMethods.iVersion = 3;
    logMethods.xClose = logClose;
    logMethods.xRead = logRead;
    logMethods.xWrite = logWrite;
    logMethods.xTruncate = logTruncate;
    logMethods.xSync = logSync;
    logMethods.xFileSize = logFileSize;
    logMethods.xLock = [](sqlite3_file* file, int level) { return real(logOf(file)).xLock(logOf(file)->real, level); };
    logMethods.xUnlock = [](sqlite3_file* file, int level) {
        return real(logOf(file)).xUnlock(logOf(file)->real, level);
    };
    logMethods.xCheckReservedLock = [](sqlite3_file* file, int* out) {
        return real(logOf(file)).xCheckReservedLock(logOf(file)->real, out);
    };
    logMethods.xFileControl = logFileControl;
    logMethods.xSectorSize = [](sqlite3_file* file) { return real(logOf(file)).xSectorSize(logOf(file)->real); };
    logMethods.xDeviceCharacteristics = [](sqlite3_file* file) {
        return real(logOf(file)).xDeviceCharacteristics(logOf(file)->real);
    };
    // The shared memory and mapped pages belong to the database file, never to its log.
    logMethods.xShmMap = [](sqlite3_file*, int, int, int, void volatile**) { return SQLITE_IOERR_SHMMAP; };
    logMethods.xShmLock = [](sqlite3_file*, int, int, int) { return SQLITE_IOERR_SHMLOCK; };
    logMethods.xShmBarrier = [](sqlite3_file*) {};
    logMethods.xShmUnmap = [](sqlite3_file*, int) { return SQLITE_OK; };
    logMethods.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** page) {
        *page = nullptr;
        return SQLITE_OK;
    };
    logMethods.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };

    if (sqlite3_vfs_register(&gathering, 0) != SQLITE_OK) gathering.zName = nullptr;
}

} // namespace

const char* sqliteLogGatheringVfs()
{
    static std::once_flag registered;
    std::call_once(registered, registerGathering);
    return gathering.zName;
}

} // namespace parlume::testing
