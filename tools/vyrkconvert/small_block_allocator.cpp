// The converter's operator new and delete. A conversion builds one large tree of small
// objects (nodes, property map entries, short strings) and frees all of it at the end;
// glibc's malloc spends much of such a run merging freed chunks and faulting its heap in
// 4 KB pages. Here blocks of up to 512 bytes come from 64 KB slabs holding one size
// class each, carved in order from one reserved region that is faulted in 2 MB at a time
// (huge pages while the kernel has them at hand, see reserve_region), and go back to a
// free list of their class. Larger blocks, and every block once the region is used up
// or cannot be reserved, are malloc's.
//
// Slabs are never given back to the system: the converter leaves its tree to the
// process's exit. While the process has one thread (glibc's __libc_single_threaded, which turns
// false before a second thread starts and stays so) nothing is locked; afterwards, for
// instance once a plug-in starts a thread or a batch its workers, new blocks are malloc's
// and a block of the slabs freed then takes a spin lock.
//
// The sanitizer and valgrind builds leave this file out, so that those tools see every
// allocation.
#include <sys/mman.h>
#include <sys/single_threaded.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and fault on first touch
#endif

namespace {

constexpr std::size_t region_size = std::size_t(1) << 35; // address space, not memory
constexpr std::size_t slab_shift = 16;
constexpr std::size_t slab_size = std::size_t(1) << slab_shift;
constexpr std::size_t grain_shift = 4; // blocks are multiples of 16 bytes, 16-aligned
constexpr std::size_t max_small = 512;
constexpr std::size_t class_count = (max_small >> grain_shift) + 1; // class c: 16 * c bytes
constexpr std::size_t piece_size = std::size_t(1) << 21;            // a huge page, with 4 KB pages
constexpr long slow_piece_ns = 1000000;                             // see reserve_region

struct free_block {
    free_block* next;
};

struct allocator_state {
    char* region = nullptr;
    char* next_slab = nullptr;
    char* faulted_end = nullptr; // the pieces below it are faulted in
    bool region_failed = false;
    bool small_pages = false; // a huge page was slow to come: 4 KB pages from then on
    free_block* free_list[class_count] = {};
    char* bump[class_count] = {};
    char* bump_end[class_count] = {};
    unsigned char slab_class[region_size >> slab_shift] = {};
};

// Zero-initialised before any constructor runs, so operator new works from the first
// static initialiser on.
allocator_state state;
std::atomic_flag busy = ATOMIC_FLAG_INIT;

class guard {
public:
    guard() noexcept : locked_(__libc_single_threaded == 0) {
        if (locked_)
            while (busy.test_and_set(std::memory_order_acquire)) {}
    }
    ~guard() {
        if (locked_) busy.clear(std::memory_order_release);
    }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;

private:
    bool locked_;
};

// The region is address space only. It is faulted in one 2 MB piece at a time, just
// before the piece's first slab is carved, by MADV_POPULATE_WRITE (one call, not 512
// faults), each piece advised MADV_HUGEPAGE first and the CPU time it took measured.
// A huge page at hand takes 0.05 to 0.4 ms. Without one, the kernel compacts memory
// synchronously (defrag policy "madvise", the usual one) or, in a virtual machine that
// hands free memory back to its host, clears memory that the host must fault in again:
// 5 to 11 ms a piece, where 512 small pages take about 1.7 ms. So the first piece slower
// than 1 ms ends the huge pages for the rest of the run. Reading the defrag policy
// instead would give them up on a settled machine too and misses the host's cost.
// (100 MB compact>compact, kernel seconds: settled 0.42 always advised, 0.10 so;
// after another program used 3 GB, 0.90 always advised, 0.13 so.)
bool reserve_region() noexcept {
    if (state.region) return true;
    if (state.region_failed) return false;
    void* p = ::mmap(nullptr, region_size + piece_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        state.region_failed = true; // an address-space limit, for one: malloc serves all
        return false;
    }
    const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(p) & (piece_size - 1);
    state.region = static_cast<char*>(p) + (misaligned ? piece_size - misaligned : 0);
    state.next_slab = state.region;
    state.faulted_end = state.region;
    return true;
}

// The thread's own CPU time: a wait for the CPU on a busy machine is not the kernel's
// work for the piece.
long cpu_ns() noexcept {
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

void fault_in_next_piece() noexcept {
    char* const p = state.faulted_end;
    state.faulted_end += piece_size;
    if (state.small_pages) {
        ::madvise(p, piece_size, MADV_POPULATE_WRITE);
        return;
    }
    ::madvise(p, piece_size, MADV_HUGEPAGE);
    const long start = cpu_ns();
    ::madvise(p, piece_size, MADV_POPULATE_WRITE);
    if (cpu_ns() - start > slow_piece_ns) {
        state.small_pages = true; // also where transparent huge pages are "always" on
        ::madvise(state.faulted_end,
                  static_cast<std::size_t>(state.region + region_size - state.faulted_end),
                  MADV_NOHUGEPAGE);
    }
}

void* small_block(std::size_t size) noexcept {
    const std::size_t c = size == 0 ? 1 : (size + (1u << grain_shift) - 1) >> grain_shift;
    guard lock;
    if (free_block* f = state.free_list[c]) {
        state.free_list[c] = f->next;
        return f;
    }
    const std::size_t bytes = c << grain_shift;
    if (static_cast<std::size_t>(state.bump_end[c] - state.bump[c]) < bytes) {
        if (!reserve_region() || state.next_slab == state.region + region_size) return nullptr;
        if (state.next_slab == state.faulted_end) fault_in_next_piece();
        state.bump[c] = state.next_slab;
        state.bump_end[c] = state.next_slab + slab_size;
        state.slab_class[static_cast<std::size_t>(state.next_slab - state.region) >> slab_shift] =
            static_cast<unsigned char>(c);
        state.next_slab += slab_size;
    }
    void* p = state.bump[c];
    state.bump[c] += bytes;
    return p;
}

void* try_allocate(std::size_t size) noexcept {
    // Threads (a batch's workers) would all wait for the one lock: malloc's per-thread
    // caches serve them instead.
    if (size <= max_small && __libc_single_threaded)
        if (void* p = small_block(size)) return p;
    return std::malloc(size ? size : 1);
}

// The standard contract: on failure call the new handler and try again; without one,
// throw.
void* allocate(std::size_t size) {
    for (;;) {
        if (void* p = try_allocate(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* allocate_nothrow(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void release(void* p) noexcept {
    if (!p) return;
    char* const b = static_cast<char*>(p);
    // The region's bounds never change once set, so this test needs no lock.
    char* const region = state.region;
    if (region && b >= region && b < region + region_size) {
        guard lock;
        const std::size_t c = state.slab_class[static_cast<std::size_t>(b - region) >> slab_shift];
        free_block* f = static_cast<free_block*>(p);
        f->next = state.free_list[c];
        state.free_list[c] = f;
        return;
    }
    std::free(p);
}

// The common case, kept short so that it needs no registers saved: one thread, a block
// of 1 to 512 bytes that its class's free list or current slab has at hand. Anything else
// (a new slab, a size of 0, a lock to take) goes the long way, through allocate().
inline void* quick_allocate(std::size_t size) {
    if (size - 1 < max_small && __libc_single_threaded) {
        const std::size_t c = (size + (1u << grain_shift) - 1) >> grain_shift;
        if (free_block* f = state.free_list[c]) {
            state.free_list[c] = f->next;
            return f;
        }
        char* const p = state.bump[c];
        const std::size_t bytes = c << grain_shift;
        if (static_cast<std::size_t>(state.bump_end[c] - p) >= bytes) {
            state.bump[c] = p + bytes;
            return p;
        }
    }
    return allocate(size);
}

} // namespace

void* operator new(std::size_t n) { return quick_allocate(n); }
void* operator new[](std::size_t n) { return quick_allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
