#pragma once

// A new copy on trial. Once a verified build is current, the copy that installed it relaunches
// into it on trial, and the trial passes only when the new copy shows its window. A new copy that
// crashes or leaves before that (its next start finds its trial already begun), or that runs
// without showing its window in time, gives way to the copy it replaced: "current" turns back to
// "previous", the failed build's folder goes, and the previous program starts in its place. The
// trial is one small file beside the builds, "<prefix>/trial": the build on trial and how many of
// its starts ran the application.

#include <QString>

#include <cstdint>
#include <optional>

namespace zelvo::updates {

class ReleaseTrial {
public:
    explicit ReleaseTrial(QString prefix) : prefix_(std::move(prefix)) {}

    // The trial of the copy whose program is `program` (`<prefix>/<build>/zelvochat`).
    static ReleaseTrial of(const QString& program);

    QString markerPath() const { return prefix_ + QStringLiteral("/trial"); }

    // The running copy made `build` current and relaunches into it.
    bool begin(std::int64_t build) const;
    // At the start of `program`, before anything else: when it is the build on trial and an
    // earlier start of it never showed its window, rolls back and answers the previous copy's
    // program to run in its place; otherwise empty.
    QString failedEarlier(const QString& program) const;
    // This start of `program` runs the application: whether it is on trial, so must show its
    // window.
    bool countStart(const QString& program) const;
    // The window showed: the trial passed.
    void passed() const;
    // The copy on trial gave up: rolls back; the previous copy's program, empty when there is none
    // to go back to (the trial then simply ends).
    QString rollBack() const;

private:
    struct State {
        std::int64_t build = 0;
        int starts = 0;
    };
    std::optional<State> read() const;
    bool write(State state) const;
    // The build of `program` when it is a copy installed under the prefix.
    std::optional<std::int64_t> buildOf(const QString& program) const;

    QString prefix_;
};

} // namespace zelvo::updates
