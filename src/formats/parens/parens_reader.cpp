/*
 * Connects the parens scanner to the tree builder: values, keys and class names taken from tokens
 * become properties and nodes, or a positioned error. begin_call() goes first, as it fixes the
 * builder and the decoding that the later calls rely on. Without a builder, properties are dropped
 * but opening a node throws.
 */
#include "formats/parens/parens_reader.hpp"

#include "io/entity_table.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/parens_serializer.hpp"

namespace vyrk {
namespace io {
namespace detail {

void parens_reader::begin_call() {
    m_builder = m_scanner.read_state.builder;
    typedef entity_table<sharing::parens_sharing_context, paren_serializer_translations_initializer>
        table;
    m_own_escapes = table::reads_initial();
    // m_entities is set exactly when m_own_escapes is false; a decoder kept from an earlier call
    // would make take_property() decode values already unescaped.
    if (m_own_escapes)
        m_entities.reset();
    else
        m_entities.emplace(table::for_read());
}

void parens_reader::take_property(std::string&& key, std::string&& value,
                                  const document_position& key_at) {
    if (m_entities) m_entities->decode(value);
    if (m_builder) m_builder->add_property(std::move(key), std::move(value), key_at);
}

void parens_reader::value_cut_off(const std::string& key) const {
    // The place is just after the last byte read into the buffer, so for a NUL it can lie well
    // past that byte.
    throw positioned_runtime_error("Reached EOF while reading value for property '" + key +
                                       "'. This shouldn't happen.",
                                   m_scanner.end_position());
}

void parens_reader::open_class(const char* cls, std::size_t size) {
    lexer_metadata& md = m_scanner.read_state;
    md.class_buffer.assign(cls, size);
    // name_buffer must already be filled; a null builder ends in the same error, e.g.
    // "open_node(b,a) failed." for "a=(b".
    if (!m_builder || !m_builder->open_node(md.class_buffer, md.name_buffer, node_at))
        throw positioned_runtime_error("open_node(" + md.class_buffer + "," + md.name_buffer +
                                           ") failed.",
                                       node_at.known() ? node_at : m_scanner.diagnostic_position());
}

void parens_reader::no_class_name() const {
    throw positioned_runtime_error("did not find class name after '" +
                                       m_scanner.read_state.name_buffer + "'.",
                                   m_scanner.token_position());
}

void parens_reader::comment_cut_off() const {
    throw positioned_runtime_error("hit EOF in a (*comment block*)", m_scanner.end_position());
}

} // namespace detail
} // namespace io
} // namespace vyrk
