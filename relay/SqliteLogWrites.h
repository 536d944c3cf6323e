#pragma once

// SQLite appends a commit to its write-ahead log one frame at a time: for each page changed, a
// 24-byte header and the page, each in a write of its own. On the relay's commits, a few pages
// changed by each of the requests they gather, those writes were half of a commit's time. The VFS
// named here is SQLite's "unix-excl" one, but for the log, whose frames it gathers while they are
// appended and hands on in one write once the commit's last frame is written: before SQLite tells
// any reader of the commit, and before the commit returns, so what it kept still outlives the end
// of the process. Whatever is written elsewhere in the log (a frame rewritten in place) goes
// through at once, after what was gathered, in the order SQLite wrote it.
// "unix-excl" lets one process alone open the database (another relay given the same file finds it
// locked), so the connections of this one share the log's index in memory: a commit takes its locks
// without a system call, where the default VFS locks a shared-memory file several times over.

namespace parlume::testing {

// The log's own layout (SQLite's file format): a 32-byte header at its start, then frames of a
// 24-byte header and a page.
constexpr int sqliteLogHeaderBytes = 32;
constexpr int sqliteFrameHeaderBytes = 24;

// The VFS's name, registered the first time it is asked for: every connection to the database
// opens through it.
const char* sqliteLogGatheringVfs();

} // namespace parlume::testing
