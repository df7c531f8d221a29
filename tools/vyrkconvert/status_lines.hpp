#ifndef VYRKCONVERT_STATUS_LINES_HPP
#define VYRKCONVERT_STATUS_LINES_HPP

// The lines a batch or a stream of documents writes to standard error about each file
// or member: one line each, four fields separated by tabs,
//
//     STATUS <tab> INPUT <tab> OUTPUT <tab> REASON
//
// STATUS is converted, skipped, failed or cancelled; REASON is empty for converted. A
// backslash, tab, newline or other byte outside 0x20 to 0x7E in a field is written as
// \\, \t, \n or \xNN, so a line always has four fields. The last line of a run is
//
//     summary <tab> files=N <tab> converted=A <tab> skipped=B <tab> failed=C <tab> cancelled=D

#include <cstddef>
#include <mutex>
#include <string>

namespace vyrkconvert {

/// `field` with the bytes a status line cannot hold escaped.
std::string status_field(const std::string& field);

/// Writes the status and summary lines, each with one write(2), from any thread. On a
/// terminal it also keeps a progress line at the bottom, which each status line
/// overwrites and progress() puts back (there a lock keeps them in order).
class status_writer {
public:
    status_writer();
    bool on_terminal() const { return m_terminal; }
    void line(const char* status, const std::string& input, const std::string& output,
              const std::string& reason);
    /// Any other text (a reader's warnings), written whole.
    void text(const std::string& text);
    /// The progress line (on a terminal only): `done` of `total` files, `bytes` of
    /// input read in `seconds`, and an estimate of the time left.
    void progress(std::size_t done, std::size_t total, double bytes, double seconds);
    /// Clears the progress line.
    void end_progress();

private:
    void put(const std::string& text);
    std::mutex m_mutex;
    bool m_terminal;
    bool m_progress_shown = false;
};

} // namespace vyrkconvert

#endif
