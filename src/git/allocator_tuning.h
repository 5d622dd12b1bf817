// The C library's allocator, set up for object reading. Objects of hundreds
// of kilobytes to megabytes are built and dropped all the time; with glibc's
// adaptive defaults their memory goes back to the kernel (unmapped, or
// trimmed off the heap) and every new buffer faults its pages in afresh,
// which costs more than the copying that fills them.
#pragma once

namespace kelvora::git {

// Keeps buffers up to 32 MiB on the heap and up to 256 MiB of freed heap
// memory for reuse. Process-wide; takes effect once, however often called.
void tuneAllocatorForObjects();

}  // namespace kelvora::git
