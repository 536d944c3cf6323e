/*
 * Wraps SQLite's "unix-excl" VFS so that writes reach the real file at once while the bytes they
 * replace are kept in memory. SQLite enters through openFile(), which places a File in front of
 * the real file's own structure; writes, truncations and syncs then go through the State shared by
 * the files of one layer, and reads and locks pass straight down. A sync forgets the kept bytes
 * and notes the file's length, and cutPower() writes back whatever is still kept. Histories are
 * keyed by path, so they outlive the handles and can be replayed after SQLite has closed its
 * files.
 */
#include "support/PowerCutFiles.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace parlume::testing {

namespace {

// Bytes of a file as they were before a write or a truncation that no sync has covered yet.
struct Undo {
    sqlite3_int64 offset;
    std::string bytes;
};

struct History {
    // Zero is a real length, that of a file just created, so the unknown value has to be negative.
    sqlite3_int64 syncedSize = -1; // unknown until the file is first written
    std::vector<Undo> undo;
};

} // namespace

struct PowerCutFiles::State {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    std::string name;
    std::mutex mutex; // what follows
    std::map<std::string, History> files;
    int operations = 0;
    int stopAt = 0; // 0: never
    bool stopped = false;
    bool failSyncs = false;

    // Under mutex: whether this write or sync goes through.
    bool proceeds()
    {
        ++operations;
        // The flag latches: once set, later calls return false until cutPower() clears it.
        if (stopAt && operations >= stopAt) stopped = true;
        return !stopped;
    }
};

namespace {

struct File {
    sqlite3_file base; // first: SQLite sees this
    PowerCutFiles::State* state;
    std::string* path; // null for a file with no name (SQLite's temporary files)
    // The real VFS's file structure lies directly after this one, in the same block that SQLite
    // allocates from szOsFile.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* fileOf(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file);
}

sqlite3_int64 sizeOf(File* file)
{
    sqlite3_int64 size = 0;
    file->real()->pMethods->xFileSize(file->real(), &size);
    return size;
}

// Under the state's mutex: keeps what [offset, end) holds now, up to the file's length.
void keepBefore(File* file, sqlite3_int64 offset, sqlite3_int64 end)
{
    if (!file->path) return;
    History& history = file->state->files[*file->path];
    const sqlite3_int64 size = sizeOf(file);
    // Set only once between syncs: the length before the first unsynced change is the one to
    // return to.
    if (history.syncedSize < 0) history.syncedSize = size;
    end = std::min(end, size);
    // Bytes past the end have no old content to keep. With a length of 4096, a write of 4096 bytes
    // at 2048 keeps 2048 bytes; one at 8192 keeps none, and the final cut to syncedSize takes it
    // back.
    if (end <= offset) return;
    std::string bytes(std::size_t(end - offset), '\0');
    file->real()->pMethods->xRead(file->real(), bytes.data(), int(bytes.size()), offset);
    history.undo.push_back({offset, std::move(bytes)});
}

int closeFile(sqlite3_file* f)
{
    File* file = fileOf(f);
    const int closed = file->real()->pMethods->xClose(file->real());
    // Only the handle's copy of the path goes; the history in State stays for cutPower().
    delete file->path;
    return closed;
}

// Takes no lock and ignores the stop, so what was written before it can still be read.
int readFile(sqlite3_file* f, void* into, int amount, sqlite3_int64 offset)
{
    File* file = fileOf(f);
    return file->real()->pMethods->xRead(file->real(), into, amount, offset);
}

int writeFile(sqlite3_file* f, const void* bytes, int amount, sqlite3_int64 offset)
{
    File* file = fileOf(f);
    std::lock_guard lock(file->state->mutex);
    if (!file->state->proceeds()) return SQLITE_IOERR_WRITE;
    // Recorded under the same lock as the write, so the order of the undo list matches the order
    // of the changes. If the write below fails, the extra entry only puts back bytes that were
    // already there.
    keepBefore(file, offset, offset + amount);
    return file->real()->pMethods->xWrite(file->real(), bytes, amount, offset);
}

int truncateFile(sqlite3_file* f, sqlite3_int64 size)
{
    File* file = fileOf(f);
    std::lock_guard lock(file->state->mutex);
    // A truncation fails after a stop but is not counted itself, so it never uses up a step of
    // stopAt().
    if (file->state->stopped) return SQLITE_IOERR_TRUNCATE;
    // Shrinking from 8192 to 4096 keeps the upper 4096 bytes; growing keeps none.
    keepBefore(file, size, sizeOf(file));
    return file->real()->pMethods->xTruncate(file->real(), size);
}

int syncFile(sqlite3_file* f, int)
{
    File* file = fileOf(f);
    std::lock_guard lock(file->state->mutex);
    // proceeds() comes first, so a sync made to fail by failSyncs still counts as an operation.
    // Either failure leaves the undo list whole, and the writes stay revocable.
    if (!file->state->proceeds() || file->state->failSyncs) return SQLITE_IOERR_FSYNC;
    if (file->path) {
        History& history = file->state->files[*file->path];
        history.undo.clear();
        history.syncedSize = sizeOf(file);
    }
    return SQLITE_OK;
}

int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return fileOf(f)->real()->pMethods->xFileSize(fileOf(f)->real(), size);
}
int lockFile(sqlite3_file* f, int level)
{
    return fileOf(f)->real()->pMethods->xLock(fileOf(f)->real(), level);
}
int unlockFile(sqlite3_file* f, int level)
{
    return fileOf(f)->real()->pMethods->xUnlock(fileOf(f)->real(), level);
}
int checkLock(sqlite3_file* f, int* out)
{
    return fileOf(f)->real()->pMethods->xCheckReservedLock(fileOf(f)->real(), out);
}
int fileControl(sqlite3_file* f, int op, void* arg)
{
    return fileOf(f)->real()->pMethods->xFileControl(fileOf(f)->real(), op, arg);
}
int sectorSize(sqlite3_file* f)
{
    return fileOf(f)->real()->pMethods->xSectorSize(fileOf(f)->real());
}
int deviceCharacteristics(sqlite3_file* f)
{
    return fileOf(f)->real()->pMethods->xDeviceCharacteristics(fileOf(f)->real());
}
int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return fileOf(f)->real()->pMethods->xShmMap(fileOf(f)->real(), region, size, extend, out);
}
int shmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return fileOf(f)->real()->pMethods->xShmLock(fileOf(f)->real(), offset, n, flags);
}
void shmBarrier(sqlite3_file* f)
{
    fileOf(f)->real()->pMethods->xShmBarrier(fileOf(f)->real());
}
int shmUnmap(sqlite3_file* f, int deleting)
{
    return fileOf(f)->real()->pMethods->xShmUnmap(fileOf(f)->real(), deleting);
}
// Reads go through xRead: a mapped page would bypass nothing written, but keeps this layer simple.
int fetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    // A null page with SQLITE_OK tells SQLite to fall back on xRead.
    return SQLITE_OK;
}
int unfetch(sqlite3_file*, sqlite3_int64, void*)
{
    return SQLITE_OK;
}

const sqlite3_io_methods methods = {
    3,          closeFile, readFile,    writeFile,  truncateFile,          syncFile, fileSize, lockFile,
    unlockFile, checkLock, fileControl, sectorSize, deviceCharacteristics, shmMap,   shmLock,  shmBarrier,
    shmUnmap,   fetch,     unfetch,
};

PowerCutFiles::State* stateOf(sqlite3_vfs* vfs)
{
    return static_cast<PowerCutFiles::State*>(vfs->pAppData);
}

int openFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* state = stateOf(vfs);
    File* file = fileOf(f);
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open, so the table
    // is installed only once the state and path are in place.
    file->base.pMethods = nullptr;
    const int opened = state->real->xOpen(state->real, name, file->real(), flags, outFlags);
    if (opened != SQLITE_OK) return opened;
    file->state = state;
    file->path = name ? new std::string(name) : nullptr;
    file->base.pMethods = &methods;
    return SQLITE_OK;
}

int deleteFile(sqlite3_vfs* vfs, const char* name, int syncDirectory)
{
    auto* state = stateOf(vfs);
    std::lock_guard lock(state->mutex);
    if (state->stopped) return SQLITE_IOERR_DELETE;
    // A file created later under the same name must not receive the old one's bytes. The deletion
    // itself is not undone by cutPower().
    state->files.erase(name);
    return state->real->xDelete(state->real, name, syncDirectory);
}

int access(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return stateOf(vfs)->real->xAccess(stateOf(vfs)->real, name, flags, out);
}
int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return stateOf(vfs)->real->xFullPathname(stateOf(vfs)->real, name, size, out);
}
int randomness(sqlite3_vfs* vfs, int size, char* out)
{
    return stateOf(vfs)->real->xRandomness(stateOf(vfs)->real, size, out);
}
int sleepFor(sqlite3_vfs* vfs, int microseconds)
{
    return stateOf(vfs)->real->xSleep(stateOf(vfs)->real, microseconds);
}
int currentTime(sqlite3_vfs* vfs, double* out)
{
    return stateOf(vfs)->real->xCurrentTime(stateOf(vfs)->real, out);
}
int lastError(sqlite3_vfs* vfs, int size, char* out)
{
    return stateOf(vfs)->real->xGetLastError(stateOf(vfs)->real, size, out);
}
int currentTime64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return stateOf(vfs)->real->xCurrentTimeInt64(stateOf(vfs)->real, out);
}

// Numbers the layers, so that several can be registered at once under different names.
std::atomic<int> layers = 0;

} // namespace

PowerCutFiles::PowerCutFiles() : state_(std::make_unique<State>())
{
    sqlite3_initialize();
    state_->real = sqlite3_vfs_find("unix-excl");
    if (!state_->real) throw std::runtime_error("SQLite has no unix-excl file layer");
    state_->name = "power-cut-" + std::to_string(++layers);
    sqlite3_vfs& vfs = state_->vfs;
    vfs.iVersion = 2;
    // Room for both structures, as File::real() expects.
    vfs.szOsFile = int(sizeof(File)) + state_->real->szOsFile;
    vfs.mxPathname = state_->real->mxPathname;
    // SQLite keeps this pointer, so the name must not change while the layer is registered.
    vfs.zName = state_->name.c_str();
    vfs.pAppData = state_.get();
    vfs.xOpen = openFile;
    vfs.xDelete = deleteFile;
    vfs.xAccess = access;
    vfs.xFullPathname = fullPathname;
    vfs.xRandomness = randomness;
    vfs.xSleep = sleepFor;
    vfs.xCurrentTime = currentTime;
    vfs.xGetLastError = lastError;
    vfs.xCurrentTimeInt64 = currentTime64;
    // The 0 leaves SQLite's default VFS alone: a connection uses this layer only by naming vfs().
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) throw std::runtime_error("cannot register a file layer");
}

PowerCutFiles::~PowerCutFiles()
{
    // Connections must be closed by now, as their files hold a plain pointer to the State freed
    // next.
    sqlite3_vfs_unregister(&state_->vfs);
}

const std::string& PowerCutFiles::vfs() const
{
    return state_->name;
}

void PowerCutFiles::stopAt(int count)
{
    std::lock_guard lock(state_->mutex);
    // Stored as an absolute count: after 10 operations, stopAt(1) stores 11, and the next write or
    // sync reaches it and fails.
    state_->stopAt = state_->operations + count;
}

void PowerCutFiles::failSyncs(bool failing)
{
    std::lock_guard lock(state_->mutex);
    state_->failSyncs = failing;
}

void PowerCutFiles::cutPower()
{
    std::lock_guard lock(state_->mutex);
    for (auto& [path, history] : state_->files) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // A path that can't be opened, such as a file that is gone, is skipped.
        if (fd < 0) continue;
        // Newest first, because changes may overlap: if A became B and then C, the list holds A,
        // B, and going backwards writes B, then A.
        for (auto undo = history.undo.rbegin(); undo != history.undo.rend(); ++undo) {
            if (::pwrite(fd, undo->bytes.data(), undo->bytes.size(), undo->offset) != ssize_t(undo->bytes.size()))
                throw std::runtime_error("cannot take a write back from " + path);
        }
        // Comes after the write-backs, which may lengthen a truncated file again; this then drops
        // whatever was appended since the sync.
        if (history.syncedSize >= 0 && ::ftruncate(fd, history.syncedSize) != 0)
            throw std::runtime_error("cannot take a write back from " + path);
        ::close(fd);
    }
    // What is on the files now counts as synced, and each length is taken afresh at the next
    // change. The operation count is not reset.
    state_->files.clear();
    state_->stopped = false;
    state_->stopAt = 0;
    state_->failSyncs = false;
}

int PowerCutFiles::operations() const
{
    std::lock_guard lock(state_->mutex);
    return state_->operations;
}

} // namespace parlume::testing
