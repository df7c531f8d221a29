#include "vyrk/trace.hpp"

#include <iostream>

namespace vyrk {

namespace {
// Constant-initialised, so tracing works before any other initialiser has run.
unsigned long g_trace_mask = 0xC;
std::ostream* g_trace_stream = nullptr;
} // namespace

unsigned long trace_mask() { return g_trace_mask; }

unsigned long trace_mask(unsigned long new_mask) {
    unsigned long old = g_trace_mask;
    g_trace_mask = new_mask;
    return old;
}

std::ostream& trace_stream() { return g_trace_stream ? *g_trace_stream : std::cerr; }

void trace_stream(std::ostream& os) { g_trace_stream = &os; }

trace_mask_changer::trace_mask_changer() : m_old(trace_mask()) {}
trace_mask_changer::trace_mask_changer(unsigned long new_mask) : m_old(trace_mask(new_mask)) {}
trace_mask_changer::~trace_mask_changer() { trace_mask(m_old); }

} // namespace vyrk
