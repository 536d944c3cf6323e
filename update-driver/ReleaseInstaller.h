#pragma once

// Installing a verified archive beside the running copy: each build in a folder of its own under
// the prefix (`~/.local/lib/zelvochat/<build>/`), the link "current" turned to it in one rename,
// and the link "previous" to the copy it replaces. The archive is a tar (compressed or not) of
// regular files and folders whose root holds the program "zelvochat"; an entry with an absolute
// path, a "..", a link or a device is refused, and nothing of that archive stays.

#include <QString>

#include <cstdint>

namespace zelvo::updates {

// The program a build's folder holds.
inline constexpr const char* installedProgram = "zelvochat";

// Extracts `archive` into `<prefix>/<build>` and makes it current; returns that folder. Throws
// ReleaseRefusal (unsafeArchive) for an archive it refuses, leaving the prefix as it was.
QString installRelease(const QString& archive, const QString& prefix, std::int64_t build);

// Turns the link `prefix`/`link` to `target` (a name beside it) in one rename: a reader sees the old
// target or the new one.
bool pointLink(const QString& prefix, const QString& link, const QString& target);

// The program of the current copy under `prefix`; empty without one.
QString currentProgram(const QString& prefix);

// Whether the running program at `program` was installed under `prefix` (so may update itself);
// a copy under /usr or in a build tree is only told that an update exists.
bool installedUnder(const QString& program, const QString& prefix);

} // namespace zelvo::updates
