#pragma once

// What the relay takes from one client before it refuses, each with the reason for its size. A
// refusal is an HTTP status with a short JSON error and stores nothing. The relay answers anyone
// who reaches its port (registration is open), so every limit holds before the caller is known.

#include <chrono>
#include <cstdint>

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

namespace parlume::relay::limits {

// ----- Sizes --------------------------------------------------------------------------------

// The request line and headers together. A client sends a bearer token and a handful of short
// headers (well under 1 KiB); sixteen times that leaves room for any proxy on the way and still
// refuses a flood of headers (431).
inline constexpr std::uint64_t headerBytes = 16 * 1024;

// One JSON record: a message, an extra, a mailbox envelope, a group command. The largest record a
// client seals is a group message of 65,536 bytes of plaintext, about 88 KB once sealed and
// written as base64. A page holds up to 100 records, so 256 KiB each keeps any page under the
// clients' 32 MiB answer limit: a device can always read its pages.
inline constexpr std::uint64_t recordBodyBytes = 256 * 1024;
static_assert(100 * recordBodyBytes < std::uint64_t(relayJSONAnswerLimit));

// A list answer: its records stop before the answer would pass these bytes, and each list of
// it (messages, changes, extras, receipts, …) holds at most this many records. Every list read
// after a cursor holds any number of records, so a device with many would otherwise get an
// answer the clients refuse, and asking again with the same cursor it would stay stuck. A list
// of records of the largest size still holds its full count (a client takes a short page for the
// last one), and the first record always goes in so that a reader's cursor moves; the budget
// leaves room for that record and for a page's small fields under the clients' limit.
inline constexpr std::uint64_t pageBytes = 28 * 1024 * 1024;
inline constexpr std::size_t pageRecords = 100;
static_assert(pageRecords * (recordBodyBytes + 1024) <= pageBytes);
static_assert(pageBytes + 4 * 1024 * 1024 <= std::uint64_t(relayJSONAnswerLimit));

// A profile, a registration or a friends command: these may carry an avatar (a small JPEG, sent
// as is or as base64 inside the JSON). An avatar is a thumbnail; 1 MiB is many times the largest.
inline constexpr std::uint64_t profileBodyBytes = 1024 * 1024;

// One sound setting of an account: a choice may carry a clip of the clip form (at most 1,392,044
// bytes of WAV), written as base64 inside its JSON, then sealed and written as base64 again: about
// 2.5 MB. 3 MiB holds it with room for the record's short fields; an account has 26 slots.
inline constexpr std::uint64_t soundSettingBodyBytes = 3 * 1024 * 1024;

// A shared chat appearance: one sealed box of its picture (up to 1,050,000 bytes, about 1.4 MB
// once sealed and written as base64) for each member of the conversation, a group having eight at
// most. Each reader gets its own box back, far under the answer limit.
inline constexpr std::uint64_t appearanceBodyBytes = GroupChat::maximumMembers * 1536 * 1024;

// A sealed attachment body: a whole file of at most 24 MiB, or one part of a larger one (8 MiB),
// each with its nonce and tag.
inline constexpr std::uint64_t attachmentBodyBytes = MessageFile::maximumWholeSize + sealedBoxOverhead;

// A problem report: a video of at most 24 MiB and a PNG of at most 2 MiB, both as base64 text, and
// the description with its technical data.
inline constexpr std::uint64_t bugReportBodyBytes = (24 + 2) * 1024 * 1024 / 3 * 4 + 1024 * 1024;

// What waits in memory for an event stream whose client stopped reading. Announcements are short
// lines (a few topics); 4 MiB is thousands of them, far more than a reading client ever leaves
// unread, and four times the longest line the client accepts.
inline constexpr std::uint64_t streamBacklogBytes = 4 * 1024 * 1024;

// A body the relay keeps anyway (an attachment) is written in parts of this size, each within
// writeTime: a client that stops reading is let go, and one that reads holds no copy of its own.
inline constexpr std::size_t answerPartBytes = 256 * 1024;

// The bytes answers made for one request hold while they are written (a page of messages), for
// one device's requests together and for all of them: past either, a request that would hold more
// is answered 503 with Retry-After (after retryAfterSeconds). An answer shares what the relay
// keeps (an attachment) holds nothing of its own and is never refused for it. The device's share
// holds the largest page twice over.
inline constexpr std::uint64_t deviceAnswerBytes = 2 * pageBytes + 8 * 1024 * 1024;
inline constexpr std::uint64_t allAnswerBytes = 256 * 1024 * 1024;
inline constexpr int retryAfterSeconds = 1;
// Answers smaller than this are not counted: they hold little, however many there are.
inline constexpr std::uint64_t countedAnswerBytes = 64 * 1024;

// What may wait in one device's private mailbox, in messages and in bytes: past either, a deposit
// is answered 507 until the device reads and confirms.
inline constexpr std::size_t mailboxRecords = 1000;
inline constexpr std::uint64_t mailboxBytes = 64 * 1024 * 1024;

// ----- Counts -------------------------------------------------------------------------------

// Open connections from one client address. The application keeps an event stream, a held poll
// and a few requests per device; a household or an office behind one address holds a few hundred
// devices at most. Past it the relay answers 503 and closes.
inline constexpr std::size_t connectionsPerAddress = 4096;

// Open connections in all: what the process may open (its descriptor limit) less a reserve for
// its own files, and no more than this.
inline constexpr std::size_t connections = 50'000;
inline constexpr std::size_t descriptorReserve = 64;

// Held polls of one device at once. The application holds one per open conversation view and one
// for the inbox; more is a client gone wrong, answered 503.
inline constexpr std::size_t heldPollsPerDevice = 16;

// ----- Times --------------------------------------------------------------------------------

// From a connection's first byte (or the end of the previous answer on a kept connection) to the
// end of the request's headers. A client sends its headers at once; a slow trickle is let go.
inline constexpr std::chrono::seconds headerTime{20};

// The body once the headers are in: the largest body (24 MiB) over a slow uplink of 2 Mbit/s.
inline constexpr std::chrono::seconds bodyTime{120};

// One write of an answer or of a stream's bytes: a client that does not read is let go.
inline constexpr std::chrono::seconds writeTime{30};

// A blank line on an idle event stream, well within the clients' 45 s silence rule, so a quiet
// stream is never taken for a dead one.
inline constexpr std::chrono::seconds streamKeepAlive{15};

// The threads that serve requests that may take long (an attachment written in parts): past them, such a request waits for one to be free rather than taking a
// thread of its own.
inline constexpr std::size_t asideThreads = 32;

// How often a relay on the wall clock looks for scheduled messages that fell due: the clock counts
// whole seconds, so each leaves within half a second of its time, whether or not a request comes.
inline constexpr std::chrono::milliseconds dueCheck{500};

} // namespace parlume::relay::limits
