/*
 * Records a crash or a hang in two stages. Signal handlers write raw text, a header line followed
 * by return addresses and the process's memory map, using only what install and watchForHangs
 * prepared: the open folder, the file names and the alternate stack. Later convertPending reads
 * those files, resolves each address against the map saved beside it and writes the finished
 * report. The handlers reach their state through globals, since a signal handler gets no object.
 * Call install first, then watchForHangs on the main thread, and beat from its event loop.
 */
#include "ZelvoChat/Platform/linux/CrashWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

namespace zelvo {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A deeper stack loses its outermost calls, as backtrace starts from the innermost. The array of
// 64 pointers lives on the handler's stack.
constexpr int maximumFrames = 64;

// Set once at install, read in the handlers.
int folderDescriptor = -1;
char rawName[64] = {};
char hangName[64] = {};
// Set by the first fatal signal and never cleared: it keeps a second one, and the hang handler,
// from starting a file while the process is ending.
std::atomic<bool> writing{false};
alignas(16) char alternateStack[64 * 1024];

// The hang watchdog: the main thread's beats, and the signal that asks it for its stack.
std::atomic<std::uint64_t> beats{0};
pthread_t mainThread{};
// A function because glibc's SIGRTMIN is a call at run time, not a constant.
int hangSignal()
{
    return SIGRTMIN + 3;
}

// Goes on after a partial write or an interruption. Any other failure gives up silently, as a
// handler has nobody to tell; the file then simply ends early.
void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= std::size_t(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

// A number in hexadecimal, without allocating.
void writeHex(int fd, std::uintptr_t value)
{
    // Room for "0x", two digits a byte and the newline: 19 characters for a 64-bit value. Filled
    // from the end, so 0x1f takes the last five and the write starts at the 'x' prefix's zero.
    char digits[2 + 2 * sizeof value + 1];
    int at = sizeof digits;
    digits[--at] = '\n';
    do {
        digits[--at] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    writeAll(fd, digits + at, sizeof digits - std::size_t(at));
}

void writeDecimal(int fd, int value)
{
    char digits[16];
    int at = sizeof digits;
    digits[--at] = '\n';
    unsigned magnitude = value < 0 ? unsigned(-value) : unsigned(value);
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    writeAll(fd, digits + at, sizeof digits - std::size_t(at));
}

// Maps the failing thread's return addresses and the process's mappings into `fd`.
void writeStackAndMaps(int fd)
{
    void* frames[maximumFrames];
    const int count = ::backtrace(frames, maximumFrames);
    writeText(fd, "frames\n");
    for (int i = 0; i < count; ++i)
        writeHex(fd, reinterpret_cast<std::uintptr_t>(frames[i]));
    writeText(fd, "maps\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(maps, buffer, sizeof buffer)) > 0;)
            writeAll(fd, buffer, std::size_t(n));
        ::close(maps);
    }
}

// On the main thread, asked by the watchdog: its stack as it hangs, once per run (the file is
// made exclusively); the process goes on.
void onHangSignal(int, siginfo_t*, void*)
{
    // The handler interrupts the main thread anywhere, even between a failed call and its look at
    // errno, so the value is put back at the end.
    const int saved = errno;
    if (folderDescriptor >= 0 && !writing.load()) {
        const int fd = ::openat(folderDescriptor, hangName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            writeText(fd, "zelvochat-hang 1\n");
            writeStackAndMaps(fd);
            ::close(fd);
        }
    }
    errno = saved;
}

// The signal is blocked while its own handler runs, so the raise at the end stays pending and
// takes effect on return, when the default action ends the process. A different fatal signal
// during the writing still has its handler; it finds the flag set, skips the file and goes
// straight to its own raise.
void onFatalSignal(int signal, siginfo_t*, void*)
{
    // A second fault while writing ends the process at once (the handler is reset already).
    if (!writing.exchange(true) && folderDescriptor >= 0) {
        const int fd = ::openat(folderDescriptor, rawName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            writeText(fd, "zelvochat-crash 1\nsignal ");
            writeDecimal(fd, signal);
            writeStackAndMaps(fd);
            ::close(fd);
        }
    }
    // SA_RESETHAND put the default action back: the signal ends the process as it would have.
    ::raise(signal);
}

// Knows just the signals that install handles; a null makes reportOf reject the text.
const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return nullptr;
}

struct Mapping {
    quint64 start = 0;
    quint64 end = 0;
    quint64 offset = 0;
    QString path;
};

// The return addresses listed from `at` up to "maps", each as the module it lies in (its file name
// only: the path would tell where the user keeps things) and the offset inside it.
std::vector<std::pair<QString, quint64>> resolvedFrames(const QList<QByteArray>& lines, qsizetype at)
{
    bool ok = false;
    std::vector<quint64> addresses;
    qsizetype i = at;
    // Lines that are no number are skipped. Should "maps" be missing because the file ends early,
    // the second loop has nothing to read and the result is empty.
    for (; i < lines.size() && lines[i] != "maps"; ++i) {
        const quint64 address = lines[i].toULongLong(&ok, 16);
        if (ok) addresses.push_back(address);
    }
    std::vector<Mapping> mappings;
    for (++i; i < lines.size(); ++i) {
        // "start-end perms offset dev inode path"
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // Anonymous memory has no path and so only five fields. A path with spaces splits into
        // more, which the join below puts together again.
        if (fields.size() < 6) continue;
        const QList<QByteArray> range = fields[0].split('-');
        Mapping mapping;
        mapping.start = range.value(0).toULongLong(&ok, 16);
        if (!ok) continue;
        mapping.end = range.value(1).toULongLong(&ok, 16);
        if (!ok) continue;
        mapping.offset = fields[2].toULongLong(&ok, 16);
        if (!ok) continue;
        mapping.path = QString::fromUtf8(fields.mid(5).join(' '));
        // Drops entries such as [stack] and [vdso], which are no files on disk.
        if (!mapping.path.startsWith(u'/')) continue;
        mappings.push_back(std::move(mapping));
    }
    std::vector<std::pair<QString, quint64>> frames;
    for (const quint64 address : addresses) {
        for (const Mapping& mapping : mappings) {
            if (address < mapping.start || address >= mapping.end) continue;
            // Turns the address into an offset in the file: 0x1500 in a mapping from 0x1000 to
            // 0x2000 with offset 0x3000 gives 0x3500. The offset holds across runs, though the
            // load address changes. An address in no listed file adds no frame.
            frames.emplace_back(QFileInfo(mapping.path).fileName(), address - mapping.start + mapping.offset);
            break;
        }
    }
    return frames;
}

} // namespace

bool CrashWriter::install(const QString& folder)
{
    // The open folder also marks that install is done: a later call returns true and keeps the
    // first folder, while a failed one leaves -1 and can be tried again.
    if (folderDescriptor >= 0) return true;
    if (!QDir().mkpath(folder)) return false;
    const QByteArray path = QFile::encodeName(folder);
    ::chmod(path.constData(), 0700);
    folderDescriptor = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) return false;
    // Formatted now because snprintf is not among the functions allowed in a signal handler. Time
    // and process number keep the files of different runs apart.
    std::snprintf(rawName, sizeof rawName, "pending-%ld-%d.raw", long(::time(nullptr)), int(::getpid()));
#ifdef NDEBUG
    // A core file would keep the whole memory of the process: the report is all that is left.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#endif
    // backtrace() loads its unwinder on first use, which allocates: done here, not in the signal.
    void* warmUp[4];
    ::backtrace(warmUp, 4);
    // Lets the handler run even when this thread has used up its own stack, where a normal handler
    // would have no room for its frame.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
    return true;
}

std::optional<QByteArray> CrashWriter::reportOf(const QByteArray& raw, const CrashWriterIdentity& identity,
                                                const QString& system, const QString& timestamp)
{
    const QList<QByteArray> lines = raw.split('\n');
    // value() gives an empty line past the end, so a short or empty text fails these tests instead
    // of reading out of range.
    if (lines.value(0) != "zelvochat-crash 1" || !lines.value(1).startsWith("signal ")) return std::nullopt;
    bool ok = false;
    const int signal = lines.value(1).mid(7).toInt(&ok);
    const char* name = ok ? signalName(signal) : nullptr;
    if (!name || lines.value(2) != "frames") return std::nullopt;
    using nlohmann::json;
    json images = json::array();
    std::map<QString, std::size_t> imageIndex;
    json frames = json::array();
    for (const auto& [module, offset] : resolvedFrames(lines, 3)) {
        // The index is the image's place in the array, taken before it is added: frames in a, b
        // and a again give 0, 1 and 0, with two images.
        auto [found, added] = imageIndex.try_emplace(module, images.size());
        if (added) images.push_back({{"name", module.toStdString()}});
        frames.push_back({{"imageIndex", found->second}, {"imageOffset", offset}});
    }
    const json header{{"app_name", "ZelvoChat"},
                      {"bundleID", "fr.parlume.development"},
                      {"app_version", identity.version.toStdString()},
                      {"build_version", identity.build.toStdString()},
                      {"timestamp", timestamp.toStdString()}};
    const json body{{"procName", "ZelvoChat"},
                    {"exception", {{"type", name}}},
                    {"osVersion", {{"train", system.toStdString()}}},
                    {"captureTime", timestamp.toStdString()},
                    {"threads", json::array({{{"triggered", true}, {"frames", std::move(frames)}}})},
                    {"usedImages", std::move(images)}};
    // Two JSON texts, the header on the first line and the body after it.
    return QByteArray::fromStdString(header.dump() + "\n" + body.dump());
}

std::optional<QByteArray> CrashWriter::hangReportOf(const QByteArray& raw, const CrashWriterIdentity& identity,
                                                    const QString& system, const QString& timestamp)
{
    const QList<QByteArray> lines = raw.split('\n');
    if (lines.value(0) != "zelvochat-hang 1" || lines.value(1) != "frames") return std::nullopt;
    // The sampled form of a hang: the heaviest stack of the main thread from its root down.
    QByteArray out = "Date/Time:        " + timestamp.toUtf8() +
                     "\nCommand:          ZelvoChat\nIdentifier:       fr.parlume.development\nVersion:          " +
                     identity.version.toUtf8() + " (" + identity.build.toUtf8() +
                     ")\nOS Version:       " + system.toUtf8() +
                     "\nEvent:            hang\n\nHeaviest stack for the main thread of the target "
                     "process:\n";
    auto frames = resolvedFrames(lines, 2);
    // The raw list starts at the innermost call, while this form runs from the root down.
    std::reverse(frames.begin(), frames.end());
    for (const auto& [module, offset] : frames)
        out += "  1  ??? (" + module.toUtf8() + " + " + QByteArray::number(offset) + ")\n";
    return out;
}

void CrashWriter::watchForHangs(std::chrono::milliseconds limit)
{
    static std::atomic<bool> watching{false};
    // The folder is tested first, so a call before install does not use up the one start allowed.
    if (folderDescriptor < 0 || watching.exchange(true)) return;
    std::snprintf(hangName, sizeof hangName, "pending-hang-%ld-%d.raw", long(::time(nullptr)), int(::getpid()));
    // The thread that calls this is the one watched and signalled.
    mainThread = ::pthread_self();
    struct sigaction action {};
    action.sa_sigaction = onHangSignal;
    // SA_RESTART resumes system calls that can be resumed, so the main thread sees fewer of them
    // fail with EINTR.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(hangSignal(), &action, nullptr);
    // Armed from the first beat: the start, before the event loop runs, is no hang.
    std::thread([limit] {
        using Clock = std::chrono::steady_clock;
        std::uint64_t seen = beats.load();
        Clock::time_point since = Clock::now();
        for (;;) {
            // Looks five times per limit. With five seconds that is once a second, so the signal
            // goes out about five to six seconds after the last beat.
            std::this_thread::sleep_for(limit / 5);
            const std::uint64_t now = beats.load();
            // While no beat has come the clock is set anew at each look, so a slow start never
            // adds up to the limit.
            if (now != seen || now == 0) {
                seen = now;
                since = Clock::now();
            } else if (Clock::now() - since >= limit) {
                // One report a run: the file is made once.
                ::pthread_kill(mainThread, hangSignal());
                return;
            }
        }
    }).detach();
}

void CrashWriter::beat()
{
    // Relaxed order is enough: the watchdog only asks whether the count changed and reads no other
    // data through it.
    beats.fetch_add(1, std::memory_order_relaxed);
}

int CrashWriter::convertPending(const QString& folder, const CrashWriterIdentity& identity)
{
    int converted = 0;
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList({QStringLiteral("pending-*.raw")}, QDir::Files)) {
        // A link or a file above 4 MiB is removed unread, which bounds what readAll takes into
        // memory.
        if (entry.isSymLink() || entry.size() > 4 * 1024 * 1024) {
            QFile::remove(entry.absoluteFilePath());
            continue;
        }
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray raw = file.readAll();
        file.close();
        // The raw file was last written by the handler, so its time stands for that of the crash
        // or hang.
        const QDateTime written = entry.lastModified().toUTC();
        const QString timestamp = written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
        const bool hang = raw.startsWith("zelvochat-hang 1\n");
        const auto report = hang ? hangReportOf(raw, identity, QSysInfo::kernelVersion(), timestamp)
                                 : reportOf(raw, identity, QSysInfo::kernelVersion(), timestamp);
        if (report) {
            // Cuts "pending-" off: "pending-170-42.raw" becomes "ZelvoChat-170-42.ips", and
            // "pending-hang-170-42.raw" becomes "ZelvoChat-hang-170-42.hang".
            QSaveFile out(dir.filePath(
                QStringLiteral("ZelvoChat-%1.%2").arg(entry.completeBaseName().mid(8), hang ? u"hang" : u"ips")));
            // A report that can't be written leaves the raw file in place for the next call to try
            // again.
            if (!out.open(QIODevice::WriteOnly)) continue;
            out.write(*report);
            if (!out.commit()) continue;
            ++converted;
        }
        // Reached after a saved report, but also for text that is no report, which would fail the
        // same way every time.
        QFile::remove(entry.absoluteFilePath());
    }
    return converted;
}

} // namespace zelvo
