// What the process keeps resident.
#pragma once

namespace kp::memory {

// Gives back the pages of the program's and its libraries' read-only file
// mappings (code, symbol and relocation tables, constants), which start-up
// has touched while loading them: a role that never uses most of its
// libraries then holds only what it uses, faulted in again from the page
// cache as it runs. Mappings that hold private copies (relocated data) keep
// them. Call it first thing in main, before the program loads a library or
// starts a thread of its own: a mapping made meanwhile could lose its copies.
void releaseLoadedPages();

}  // namespace kp::memory
