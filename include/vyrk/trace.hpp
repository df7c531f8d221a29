#ifndef VYRK_TRACE_HPP_INCLUDED
#define VYRK_TRACE_HPP_INCLUDED

#include <cstddef>
#include <mutex>
#include <ostream>

#include "vyrk/export.hpp"

namespace vyrk {

/// Trace flag: objects being constructed.
const unsigned long TRACE_CTOR = 0x10;
/// Trace flag: objects being destroyed.
const unsigned long TRACE_DTOR = 0x20;
/// Trace flag: classes registered with a class loader.
const unsigned long TRACE_FACTORY_REG = 0x100;
/// Trace flag: the class loaders falling back to a plug-in.
const unsigned long TRACE_FACTORY_PLUGINS = 0x400;
/// Trace flag: class-loader lookups; as a mask, every factory flag at once.
const unsigned long TRACE_FACTORY = 0xF00;

/// The process-wide trace mask (initially 0xC, which no statement tests).
VYRK_API unsigned long trace_mask();
/// Sets the mask; returns the previous one.
VYRK_API unsigned long trace_mask(unsigned long new_mask);
/// The stream set last, or std::cerr when none was set.
VYRK_API std::ostream& trace_stream();
/// Makes `os` the trace stream; the caller keeps it alive while tracing.
VYRK_API void trace_stream(std::ostream& os);
/// Held while one trace entry is written, so that the entries of several threads
/// never interleave.
VYRK_API std::recursive_mutex& trace_entry_mutex();

// The mask and the stream may be read and set from any number of threads at once.

/// Scope guard: remembers the mask (and optionally installs another), restores it on exit.
class VYRK_API trace_mask_changer {
public:
    trace_mask_changer();
    /// Remembers the mask and installs `new_mask`.
    explicit trace_mask_changer(unsigned long new_mask);
    ~trace_mask_changer();
    trace_mask_changer(const trace_mask_changer&) = delete;
    trace_mask_changer& operator=(const trace_mask_changer&) = delete;

private:
    unsigned long m_old;
};

namespace detail {
/// The name a message from header code gives its file: from the "vyrk/" folder of
/// the installed headers on ("<prefix>/include/vyrk/io/load.hpp" gives
/// "vyrk/io/load.hpp"), so that no user's include path shows; any other path as it is.
inline const char* header_name(const char* path) noexcept {
    static const char folder[] = "include/vyrk/";
    const char* found = nullptr;
    for (const char* p = path; *p; ++p) {
        std::size_t i = 0;
        while (folder[i] && p[i] == folder[i]) ++i; // stops at the path's end too
        if (!folder[i]) found = p + 8;
    }
    return found ? found : path;
}
} // namespace detail

} // namespace vyrk

/// Writes one trace entry when the mask shares a bit with FLAG, a flag's name
/// (TRACE_CTOR, or vyrk::TRACE_CTOR) that the entry shows as written. MESSAGE is
/// anything streamable with <<, and is evaluated only when the entry is written.
#define VYRK_TRACE(FLAG, MESSAGE)                                                                \
    do {                                                                                         \
        if (::vyrk::trace_mask() & [] {                                                          \
                using namespace ::vyrk;                                                          \
                return static_cast<unsigned long>(FLAG);                                         \
            }()) {                                                                               \
            std::lock_guard<std::recursive_mutex> vyrk_trace_lock_(::vyrk::trace_entry_mutex()); \
            std::ostream& vyrk_trace_os_ = ::vyrk::trace_stream();                               \
            vyrk_trace_os_ << "VYRK_TRACE[" #FLAG "]: " << ::vyrk::detail::header_name(__FILE__) \
                           << ":" << std::dec << __LINE__ << ":\n\t" << MESSAGE;                 \
        }                                                                                        \
    } while (false)

#endif
