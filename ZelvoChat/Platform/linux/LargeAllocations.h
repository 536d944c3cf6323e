#pragma once

// Large blocks go back to the system as soon as they are freed. The C library serves a block of
// 128 KiB or more from a mapping of its own, but raises that bar to the size of each such block
// freed, up to 32 MiB: after the first picture or attachment, every buffer of a file, a decoded
// picture or a sealed message came from the heaps of the threads that made it, and stayed resident
// once freed, pinned by the small blocks allocated after it. Over an hour of messages, pictures
// and files each application kept some 100 MiB so. A fixed bar keeps those buffers mapped apart.

#include <cstddef>

namespace zelvo {

// The bar from which a block is mapped apart.
inline constexpr std::size_t largeAllocation = 256 * 1024;

// Called first thing in the program, before any thread starts.
void returnLargeAllocationsToTheSystem();

} // namespace zelvo
