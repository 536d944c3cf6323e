#pragma once

// A file layer for SQLite (a VFS over "unix-excl") that stands for the disk under a store: what
// is written reaches the files at once, but only a sync makes it safe. cutPower() takes back every
// write since each file's last sync, as a power cut would, so a test can check that what a store
// promised was kept on the disk and not only in the system's cache. It can also fail the syncs, or
// stop the machine at a chosen write or sync: from then on every write and sync fails, as if the
// process had stopped there. Syncs are not passed on to the disk: the layer keeps the account.

#include <cstdint>
#include <memory>
#include <string>

namespace parlume::testing {

class PowerCutFiles {
public:
    // Registers the layer with SQLite under a name of its own (vfs()).
    PowerCutFiles();
    ~PowerCutFiles();
    PowerCutFiles(const PowerCutFiles&) = delete;
    PowerCutFiles& operator=(const PowerCutFiles&) = delete;

    const std::string& vfs() const;
    // The `count`-th write or sync from now on (1: the next one) fails, and so does every one after
    // it, until cutPower().
    void stopAt(int count);
    // While set, each sync fails (and writes go on).
    void failSyncs(bool failing);
    // Once every file is closed: each file loses what was written to it since its last sync (its
    // content and its length as they were then), and writes and syncs work again.
    void cutPower();
    // The writes and syncs the files took so far.
    int operations() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace parlume::testing
