#pragma once

// By default OpenSSL cleans up after itself from an exit handler: it deletes its per-thread key and
// frees the state of every thread it has seen. A worker thread that used it (one of the thread
// pool's, ending while the process exits) frees its own state at the same time, from the hook its
// thread runs as it ends, and the heap is corrupted: a crash once main() has returned, now and then.
// OpenSSL is set up before main() begins to leave its state to the end of the process instead.

namespace parlume::detail {

// Sets OpenSSL up, once, without its clean-up at exit. Whether it could be set up.
bool keepOpenSslToTheEnd();

namespace {
// One in each file that calls OpenSSL: whichever of them a program links, the set-up runs before
// any of their calls (the first set-up is the one OpenSSL keeps).
[[maybe_unused]] const bool openSslKeptToTheEnd = keepOpenSslToTheEnd();
} // namespace

} // namespace parlume::detail
