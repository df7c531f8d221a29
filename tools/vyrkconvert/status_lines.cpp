/*
 * Builds each message as one complete string and hands it to put(), which writes straight to
 * descriptor 2 without a stdio buffer. On a terminal a message starts by erasing the current row,
 * so it takes the place of the progress line. There m_mutex keeps writes whole and in step with
 * m_progress_shown; elsewhere line() takes no lock and progress() does nothing.
 */
#include "status_lines.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vyrkconvert {

std::string status_field(const std::string& field) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(field.size());
    for (const char ch : field) {
        // Where char is signed, bytes from 0x80 up would be negative and index before hex. Byte
        // 0xC3 gives digits 12 and 3, written \xc3.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c > 0x7E) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

status_writer::status_writer() : m_terminal(::isatty(2) == 1) {}

void status_writer::put(const std::string& text) {
    const char* p = text.data();
    std::size_t n = text.size();
    // A write may take only part of the text; the loop then sends the rest.
    while (n > 0) {
        const ssize_t w = ::write(2, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return; // standard error is gone: nothing else to tell it
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void status_writer::line(const char* status, const std::string& input, const std::string& output,
                         const std::string& reason) {
    std::string text = m_terminal ? "\r\033[K" : "";
    text += status;
    text += '\t';
    text += status_field(input);
    text += '\t';
    text += status_field(output);
    text += '\t';
    text += status_field(reason);
    text += '\n';
    if (!m_terminal) {
        // One write(2) each, with no lock: the kernel keeps the writes to one pipe or
        // file apart, and workers that wait for each other here would wait for the
        // slowest one.
        put(text);
        return;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_progress_shown = false;
    put(text);
}

void status_writer::text(const std::string& text) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    put(m_terminal ? "\r\033[K" + text : text);
    m_progress_shown = false;
}

void status_writer::progress(std::size_t done, std::size_t total, double bytes, double seconds) {
    if (!m_terminal) return;
    char buf[160];
    const double rate = seconds > 0 ? bytes / seconds / 1e6 : 0;
    // Assumes the remaining files take the average time so far: 20 of 80 done in 10 s gives 10 *
    // 60 / 20 = 30 s. `done` must not exceed `total`, or the unsigned subtraction wraps.
    const double left = done > 0 && seconds > 0 ? seconds * static_cast<double>(total - done) /
                                                      static_cast<double>(done)
                                                : 0;
    // No newline, so the cursor stays on this row for the next erase.
    std::snprintf(buf, sizeof buf, "\r\033[K%zu of %zu files, %.1f MB/s, %.0f s left", done, total,
                  rate, left);
    const std::lock_guard<std::mutex> lock(m_mutex);
    put(buf);
    m_progress_shown = true;
}

void status_writer::end_progress() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is set only on a terminal, so no escape sequence reaches a pipe or file from here.
    if (m_progress_shown) put("\r\033[K");
    m_progress_shown = false;
}

} // namespace vyrkconvert
