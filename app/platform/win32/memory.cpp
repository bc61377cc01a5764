#include "platform/memory.h"

namespace kp::memory {

// The Windows build links no desktop library it leaves unused.
void releaseLoadedPages() {}

}  // namespace kp::memory
