#pragma once

// The crash writer: a fatal signal (segmentation fault, bus error, illegal instruction, arithmetic
// fault, abort) leaves a report of this run in the diagnostic-reports folder, which the next start
// turns into the report form the excerpts read and offers for a problem report.
//
// In the signal only what is safe there runs, on a stack of its own: the return addresses of the
// failing thread (glibc's backtrace, loaded at install so that it allocates nothing then) and a
// copy of /proc/self/maps, written with plain system calls into a file named at install, in the
// folder opened at install (0700). Nothing else of the process is kept: no memory, no registers,
// no environment. The signal then ends the process as it would have. Release builds also make no
// core file.
//
// A watchdog thread asks the main thread for its stack when its event loop has not beaten for five
// seconds: written the same way, from a signal on that thread, as the hang report of this run.
//
// At the next start, a worker turns each such file into the report form: the frames as the
// module each lies in (its file name only) and the offset inside it, the signal as its name, this
// build's version and the running system's kernel release; then the raw file goes.

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace zelvo {

struct CrashWriterIdentity {
    QString version;
    QString build;
};

class CrashWriter {
public:
    // Creates `folder` (0700), opens it and arms the handlers; false when the folder cannot be
    // made. Once per process.
    static bool install(const QString& folder);

    // The raw reports in `folder` turned into report files ("ZelvoChat-<time>-<pid>.ips"); how
    // many. Reads the disk: off the main thread.
    static int convertPending(const QString& folder, const CrashWriterIdentity& identity);

    // Arms the hang watchdog (after install, on the main thread): once the main thread has beaten,
    // `limit` without a beat writes its stack as this run's hang report. The process goes on.
    static void watchForHangs(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The main thread is alive: its event loop calls this more often than the limit.
    static void beat();

    // The hang report form of one raw hang report's text; none when it is not one.
    static std::optional<QByteArray> hangReportOf(const QByteArray& raw, const CrashWriterIdentity& identity,
                                                  const QString& system, const QString& timestamp);

    // The report form of one raw report's text; none when it is not one.
    static std::optional<QByteArray> reportOf(const QByteArray& raw, const CrashWriterIdentity& identity,
                                              const QString& system, const QString& timestamp);
};

} // namespace zelvo
