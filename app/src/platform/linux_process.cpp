#include <malloc.h>

#include "platform/platform.hpp"

namespace kestrow::platform {

void keep_freed_memory() {
  // Blocks up to 256 MiB come from the heap rather than from their own
  // mappings, and the heap is trimmed only above 1 GiB of free space.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace kestrow::platform
