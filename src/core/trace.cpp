#include "vyrk/trace.hpp"

#include <atomic>
#include <iostream>
#include <mutex>
#include <new>

namespace vyrk {

namespace {
// Constant-initialised, so tracing works before any other initialiser has run.
std::atomic<unsigned long> g_trace_mask{0xC};
std::atomic<std::ostream*> g_trace_stream{nullptr};
} // namespace

unsigned long trace_mask() { return g_trace_mask.load(std::memory_order_relaxed); }

unsigned long trace_mask(unsigned long new_mask) {
    return g_trace_mask.exchange(new_mask, std::memory_order_relaxed);
}

std::ostream& trace_stream() {
    std::ostream* os = g_trace_stream.load(std::memory_order_acquire);
    return os ? *os : std::cerr;
}

void trace_stream(std::ostream& os) { g_trace_stream.store(&os, std::memory_order_release); }

std::recursive_mutex& trace_entry_mutex() {
    // Built in static storage and never destroyed: trace lines written while other
    // statics are destroyed still find it, and a destructor that traces when memory
    // has run out does not need any.
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static std::recursive_mutex* m = ::new (static_cast<void*>(storage)) std::recursive_mutex;
    return *m;
}

trace_mask_changer::trace_mask_changer() : m_old(trace_mask()) {}
trace_mask_changer::trace_mask_changer(unsigned long new_mask) : m_old(trace_mask(new_mask)) {}
trace_mask_changer::~trace_mask_changer() { trace_mask(m_old); }

} // namespace vyrk
