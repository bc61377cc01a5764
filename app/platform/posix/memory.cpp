#include "platform/memory.h"

#include <malloc.h>

namespace kp::memory {

void returnLargeBlocks() {
    // glibc raises its mmap threshold after each large free, after which big
    // blocks come from the heap and its free tail is kept; a fixed threshold
    // keeps every block of 256 KiB or more in a mapping of its own.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

}  // namespace kp::memory
