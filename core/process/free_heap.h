// Handing the heap's free pages back to the system.
#pragma once

namespace zerel {

// Returns the free pages of every malloc arena to the system. Work on many threads that frees
// what it allocated in small blocks (a CPU driver compiling a large shader with LLVM) leaves arenas
// whose pages glibc keeps: the path tracer's compiles on lavapipe left 1.3 GB resident that
// nothing used.
void release_free_heap();

}  // namespace zerel
