#pragma once

// How the relay keeps what its requests change before it answers them, without holding every other
// request up while the store writes: a request's changes are taken under the relay's lock into the
// next commit (stage()), the lock is let go, and the answer leaves once that commit is kept. The
// commits of requests that come meanwhile are written together, one transaction for all of them.

#include <cstdint>
#include <functional>

namespace parlume::relay {

class RequestKeeper {
public:
    enum class Outcome {
        kept,
        lost, // the store refused it: nothing of it is kept, and memory holds what the store holds
        later,
    };

    virtual ~RequestKeeper() = default;

    // Under the relay's lock, once a request that is to be answered with a success has run: takes
    // what it changed into the next commit. Returns the commit its answer waits for (its own, or
    // the latest one not yet kept, whose changes it may have read); 0 when none.
    virtual std::uint64_t stage() = 0;
    // Under the relay's lock: the latest commit not yet kept (0: none), for an answer that changes
    // nothing but may have read what that commit holds.
    virtual std::uint64_t pending() = 0;
    // Outside the lock: what became of commit `ticket`. When it is not settled yet, `done` is
    // called once it is, on the thread that settles it or on one that comes to commitStaged()
    // meanwhile, holding no lock of the relay.
    virtual Outcome whenKept(std::uint64_t ticket, std::function<void(bool kept)> done) = 0;
    // Outside the lock: the same, waiting for it.
    virtual bool waitKept(std::uint64_t ticket) = 0;
    // Outside the lock, after stage(): has what is staged written, together with what others
    // staged meanwhile, on this thread or by another one (after a commit being written, or when
    // other requests wait for it too). It may call the `done` of other requests' whenKept(): its
    // caller holds no lock that those take.
    virtual void commitStaged() = 0;
};

} // namespace parlume::relay
