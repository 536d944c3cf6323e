#include "ZelvoChat/Platform/linux/LargeAllocations.h"

#include <malloc.h>

namespace zelvo {

void returnLargeAllocationsToTheSystem()
{
    // Setting the bar also stops the library from moving it.
    mallopt(M_MMAP_THRESHOLD, int(largeAllocation));
}

} // namespace zelvo
