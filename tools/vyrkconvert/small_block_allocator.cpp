// The converter's operator new and delete. A conversion builds one large tree of small
// objects (nodes, property map entries, short strings) and frees all of it at the end;
// glibc's malloc spends much of such a run merging freed chunks and faulting its heap in
// 4 KB pages. Here blocks of up to 512 bytes come from 64 KB slabs holding one size
// class each, carved in order from one reserved region that may be backed by huge pages,
// and go back to a free list of their class. Larger blocks, and every block once the
// region is used up or cannot be reserved, are malloc's.
//
// Slabs are never given back to the system: the converter frees its tree just before it
// exits. While the process has one thread (glibc's __libc_single_threaded, which turns
// false before a second thread starts and stays so) nothing is locked; afterwards, for
// instance once a plug-in starts a thread, every call takes a spin lock.
//
// The sanitizer and valgrind builds leave this file out, so that those tools see every
// allocation.
#include <sys/mman.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t region_size = std::size_t(1) << 35; // address space, not memory
constexpr std::size_t slab_shift = 16;
constexpr std::size_t slab_size = std::size_t(1) << slab_shift;
constexpr std::size_t grain_shift = 4; // blocks are multiples of 16 bytes, 16-aligned
constexpr std::size_t max_small = 512;
constexpr std::size_t class_count = (max_small >> grain_shift) + 1; // class c: 16 * c bytes

struct free_block {
    free_block* next;
};

struct allocator_state {
    char* region = nullptr;
    char* next_slab = nullptr;
    bool region_failed = false;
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
            while (busy.test_and_set(std::memory_order_acquire)) {
            }
    }
    ~guard() {
        if (locked_) busy.clear(std::memory_order_release);
    }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;

private:
    bool locked_;
};

bool reserve_region() noexcept {
    if (state.region) return true;
    if (state.region_failed) return false;
    void* p = ::mmap(nullptr, region_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        state.region_failed = true; // an address-space limit, for one: malloc serves all
        return false;
    }
    ::madvise(p, region_size, MADV_HUGEPAGE);
    state.region = static_cast<char*>(p);
    state.next_slab = state.region;
    return true;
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
    if (size <= max_small)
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

} // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
