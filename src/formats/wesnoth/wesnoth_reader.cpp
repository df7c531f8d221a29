/*
 * Finishes the properties the wesnoth scanner has cut out and reports text that belongs to no line
 * it knows. begin_call() must run before finish(), which decodes with the table stored there.
 */
#include "formats/wesnoth/wesnoth_reader.hpp"

#include <cstring>
#include <utility>

#include "io/entity_table.hpp"
#include "vyrk/io/wesnoth_serializer.hpp"

namespace vyrk {
namespace io {
namespace detail {

void wesnoth_reader::begin_call() {
    m_entities.emplace(entity_table<sharing::wesnoth_sharing_context,
                                    wesnoth_serializer_translations_initializer>::for_read());
    m_forms_begin_with_backslash = m_entities->leads_only('\\');
}

void wesnoth_reader::finish(std::string& key, std::string& value, bool quoted,
                            const document_position& key_place, bool backslash) {
    lexer_metadata& pending = m_scanner.read_state;
    // This comes before the quote handling, so that a line ending in CR LF still has its closing
    // quote as the last byte.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (quoted && std::memchr(value.data(), '\r', value.size())) {
        std::size_t w = 0;
        // Compacts in place, dropping a CR only when a newline follows. It must precede decoding,
        // since the default escaped newline is a backslash directly before the newline.
        for (std::size_t r = 0; r < value.size(); ++r)
            if (value[r] != '\r' || r + 1 == value.size() || value[r + 1] != '\n')
                value[w++] = value[r];
        value.resize(w);
    }
    if (quoted) {
        // The opening quote is not part of value, so an empty one means the line held that quote
        // alone, which becomes the value.
        if (value.empty()) {
            value.push_back('"');
        } else {
            if (value.back() != '"' && m_scanner.report)
                m_scanner.diagnose(key_place, "value of " + key + " has no closing quote");
            value.pop_back();
        }
    }
    if (backslash || !m_forms_begin_with_backslash) m_entities->decode(value);
    if (pending.builder) pending.builder->add_property(std::move(key), std::move(value), key_place);
    // Moved-from strings have unspecified contents, and without a builder nothing was moved at
    // all; clearing leaves both buffers empty either way.
    key.clear();
    value.clear();
}

void wesnoth_reader::stray_text(const char* at) {
    const document_position where = m_scanner.position_of(at);
    if (where.line == m_comment_line || where.line == m_stray_line) return;
    m_stray_line = where.line;
    const lexer_metadata& pending = m_scanner.read_state;
    m_scanner.diagnose(where, pending.builder && pending.builder->node_depth() > 0
                                  ? "text that is no section or property line ignored"
                                  : "text outside any node ignored");
}

} // namespace detail
} // namespace io
} // namespace vyrk
