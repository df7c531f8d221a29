#ifndef VYRK_SRC_FORMATS_SKIPPED_TEXT_HPP_INCLUDED
#define VYRK_SRC_FORMATS_SKIPPED_TEXT_HPP_INCLUDED

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vyrk/exception.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// Tells the pieces of a run of skipped text apart from the start of a new run, so that
/// a reader gives one diagnostic for each run however its tokens cut it: a piece that
/// begins where the last skipped piece ended continues that run.
class skipped_runs {
public:
    /// The piece of `size` bytes at `text`, which begins at `at`, is skipped: whether it
    /// begins a new run (and so wants a diagnostic).
    bool skip(const document_position& at, const char* text, std::size_t size) {
        const bool continues = m_end.known() && at.line == m_end.line && at.column == m_end.column;
        m_end = at;
        const char* const end = text + size;
        const char* line_start = nullptr;
        for (const char* p = text; (p = static_cast<const char*>(
                                        std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
             ++p) {
            ++m_end.line;
            line_start = p + 1;
        }
        if (line_start)
            m_end.column = 1 + static_cast<std::uint64_t>(end - line_start);
        else
            m_end.column += size;
        return !continues;
    }
    /// Something that is not skipped came in between: the next piece begins a new run.
    void interrupt() { m_end = document_position(); }

private:
    document_position m_end;
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
