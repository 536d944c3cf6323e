#pragma once

// A flag of a call part raised for as long as one of its coroutines runs a step that must not
// run twice at once, and lowered on every way out of it, a failure or a cancellation included;
// unless the part itself went meanwhile (its lifetime cancelled), which took the flag with it.

#include <utility>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class RaisedFlag {
public:
    RaisedFlag(bool& flag, parlume::CancellationToken alive) : flag_(flag), alive_(std::move(alive)) { flag_ = true; }
    ~RaisedFlag()
    {
        if (!alive_.isCancelled()) flag_ = false;
    }
    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;

private:
    bool& flag_;
    parlume::CancellationToken alive_;
};

} // namespace zelvo
