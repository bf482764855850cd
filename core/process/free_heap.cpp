// Handing the heap's free pages back to the system.
#include "core/process/free_heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zerel {

void release_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);  // every arena, pages inside the heap included, not only its top
#endif
}

}  // namespace zerel
