#include "platform/memory.h"

namespace kp::memory {

// The Windows heap returns large blocks to the system by itself.
void returnLargeBlocks() {}

}  // namespace kp::memory
