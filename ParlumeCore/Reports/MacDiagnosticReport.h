#pragma once

// The redacted excerpt of a report of an earlier run of this application: a crash (a fatal signal)
// or a hang that the crash writer left in the diagnostic-reports folder, or a report text the user
// pastes. Only values that pass strict patterns enter the excerpt: a title, the version, the
// system version, the date and a few stack frames; paths, addresses, registers, other threads and
// the list of loaded modules stay out.
//
// Two forms are read: the JSON form the crash writer produces (a header object on the first line,
// the body object after it, or one object), and the plain text of a crash or hang report.
// Everything here reads the disk: call it off the main thread.

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {

struct MacDiagnosticReport {
    // At most 2,250 Unicode scalars, lines separated by a line feed.
    QString excerpt;
    // A fatal signal (the title is its name) on the crashed thread's stack; false for hangs.
    bool isCrash = false;

    bool operator==(const MacDiagnosticReport&) const = default;

    class ReadError : public std::runtime_error {
    public:
        enum class Kind {
            unreadable,     // not a regular file, a link, empty, not UTF-8, over 8 MiB
            unrecognized,   // no report of this application with a usable stack
            noRecentReport, // no candidate in the folder could be read
        };
        explicit ReadError(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    struct Found;

    static constexpr qsizetype maximumBytes = 8 * 1024 * 1024;
    static constexpr qsizetype maximumExcerpt = 2250;

    // $XDG_STATE_HOME/zelvochat/DiagnosticReports (~/.local/state when unset or relative).
    static QString reportsDirectory();

    // The newest readable report among the 16 newest candidates; ReadError noRecentReport when
    // none reads; CancelledError when the token fires between files.
    static MacDiagnosticReport latest(const QString& folder, CancellationToken cancellation = {});
    // The newest crash modified after `since`, with its file's date; none when there is none.
    static std::optional<Found> latestCrash(const QDateTime& since, const QString& folder,
                                            CancellationToken cancellation = {});

    // One file, opened without following a link; ReadError, or std::system_error when it cannot
    // be opened.
    static MacDiagnosticReport fromFile(const QString& path);
    // Pasted text; ReadError unreadable (over 8 MiB) or unrecognized.
    static MacDiagnosticReport fromText(const QString& text);
};

struct MacDiagnosticReport::Found {
    MacDiagnosticReport report;
    QDateTime modified;
    QString path;

    bool operator==(const Found&) const = default;
};

} // namespace parlume
