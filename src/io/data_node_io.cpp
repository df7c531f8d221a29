/*
 * Collects read diagnostics up to a limit and makes the streams for reading and writing, which the
 * caller must delete.
 */
#include "vyrk/io/data_node_io.hpp"

#include <fstream>
#include <sstream>

namespace vyrk {
namespace io {

void read_report::add(const document_position& where, const std::string& text) {
    if (m_diagnostics.size() >= m_limit && !m_strict) {
        ++m_more;
        return;
    }
    const read_diagnostic d{place(where), text};
    if (m_diagnostics.size() < m_limit)
        m_diagnostics.push_back(d);
    else
        ++m_more;
    // Comes after the diagnostic is kept or counted, so a strict report throws even when its list
    // is full.
    if (m_strict) throw strict_read_error(d);
}

std::istream* get_istream(const std::string& source, bool as_file) {
    if (!as_file) return new std::istringstream(source);
    std::ifstream* is = new std::ifstream(source.c_str());
    if (!is->good()) {
        delete is;
        return nullptr;
    }
    return is;
}

bool skip_byte_order_mark(std::istream& in) {
    if (in.peek() != 0xEF) return false;
    in.get();
    if (in.peek() == 0xBB) {
        in.get();
        if (in.peek() == 0xBF) {
            in.get();
            return true;
        }
        // For EF BB 41, BB goes back here and EF below, leaving the stream at its first byte.
        in.unget();
    }
    in.unget();
    return false;
}

std::ostream* get_ostream(const std::string& file_name) {
    // An existing file loses its contents here, before anything is written.
    std::ofstream* os = new std::ofstream(file_name.c_str(), std::ios::out | std::ios::trunc);
    if (!os->good()) {
        delete os;
        return nullptr;
    }
    return os;
}

} // namespace io
} // namespace vyrk
