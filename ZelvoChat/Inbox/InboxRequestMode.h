#pragma once

// How the inbox loop asks the relay for its next page, and what it learnt about what the relay
// takes. A relay that refuses an option (answers 400 to a request that carried it) loses that
// option for the rest of the run: the unread revision first, then the wait item (the held answer
// and its "no wait" form). Other failures keep what the failed request sent, so the next cycle asks
// the same way; a completed cycle adopts what it sent.
//
// The value is copied whole; its transitions are pure, so the loop's decisions can be checked one
// case at a time without a relay.

namespace zelvo {

struct InboxRequestMode {
    // What one regular request of a cycle carries.
    struct Request {
        // "wait=0": the answer comes at once (the event stream tells of the next change).
        bool noWait = false;
        // "wait=1": the relay holds the answer until something changes (the stream is down).
        bool hold = false;
        // Whether the request is in the unread-revision mode; the revision itself is sent only
        // with a wait item.
        bool unreadRevision = false;

        // Whether the request carries a wait item, in either form.
        bool waits() const { return noWait || hold; }
        // Whether the unread revision goes out with the request.
        bool sendsUnreadRevision() const { return waits() && unreadRevision; }

        bool operator==(const Request&) const = default;
    };

    // Where a cycle failed: at its regular request, or anywhere else (a snapshot, the cycle's
    // first or a rebuild of invalidated previews, being the only other step a refusal reaches).
    enum class Stage {
        snapshot,
        regular,
    };

    // Whether the held answer may be asked for while the stream is down.
    bool longPollAllowed = true;
    // Whether the unread revision may go with a held answer before any cycle completed.
    bool unreadRevisionAllowed = true;
    // The unread-revision mode of the next request.
    bool useUnreadRevision = true;
    // Whether the next request on a live stream carries "wait=0".
    bool useWait = true;
    // Whether a cycle completed in this run.
    bool cycleCompleted = false;
    // The last group pass found a full page: the next request answers at once.
    bool groupPrompt = false;
    // Whether the unread lists are checked when the relay's page has no unread revision.
    bool unreadCheck = true;
    // Whether a refused snapshot is blamed on the options of the last request.
    bool downgradeArmed = true;
    // Whether that blame falls on the unread revision (else on the wait item).
    bool downgradeStage = true;

    bool operator==(const InboxRequestMode&) const = default;

    // The request of a cycle, told whether the event stream is up.
    Request request(bool connected) const;

    // Whether a 400 answer at `stage` is blamed on the options of `sent`.
    bool blames(Stage stage, const Request& sent) const;

    // A cycle completed after sending `sent`; `groupPrompt` and `unreadCheck` are what it learnt.
    InboxRequestMode afterSuccess(const Request& sent, bool groupPrompt, bool unreadCheck) const;
    // The relay refused (400) the request at `stage` and `blames` put it on the options.
    InboxRequestMode afterRefusal(Stage stage, const Request& sent) const;
    // Any other failure at `stage`.
    InboxRequestMode afterFailure(Stage stage, const Request& sent) const;
    // A cycle that only waited (no account state yet) completed.
    InboxRequestMode afterIdle() const;
};

} // namespace zelvo
