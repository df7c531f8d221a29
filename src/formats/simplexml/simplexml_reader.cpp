/*
 * Turns the attribute bytes the scanner hands over into node properties or a change of the node's
 * class. begin_call() has to run first, since add_attribute() decodes through the entity table it
 * sets up. take_quoted() and take_attributes() read straight from the buffer, and both end in
 * add_attribute().
 */
#include "formats/simplexml/simplexml_reader.hpp"

#include <cstring>
#include <iostream>
#include <utility>

#include "formats/scanner_support.hpp"
#include "io/entity_table.hpp"
#include "vyrk/io/simplexml_serializer.hpp"

namespace vyrk {
namespace io {
namespace detail {

namespace {
const char class_attribute[] = "vyrk_class";
} // namespace

void simplexml_reader::begin_call() {
    m_builder = m_scanner.read_state.builder;
    m_entities.emplace(entity_table<sharing::simplexml_sharing_context,
                                    simplexml_serializer_translations_initializer>::for_read());
}

void simplexml_reader::add_attribute(const char* key, std::size_t key_size, const char* raw,
                                     std::size_t size, const document_position& at) {
    std::string value;
    m_entities->decode(value, raw, size);
    if (!m_builder) return;
    // The lengths are compared first, so memcmp stays within the key, and a longer key such as
    // "vyrk_class2" remains a property.
    if (key_size == sizeof class_attribute - 1 && std::memcmp(key, class_attribute, key_size) == 0)
        m_builder->change_node_class(value);
    else
        m_builder->add_property(std::string(key, key_size), std::move(value), at);
}

char* simplexml_reader::take_quoted(const char* key, std::size_t key_size, char* from, char* limit,
                                    char quote) {
    char* const close =
        static_cast<char*>(std::memchr(from, quote, static_cast<std::size_t>(limit - from)));
    if (!close) return from;
    add_attribute(key, key_size, from, static_cast<std::size_t>(close - from),
                  m_scanner.place_of(key));
    return close + 1;
}

char* simplexml_reader::take_attributes(char* from, char* limit) {
    // Moves only past a complete attribute: for ` a="1" b='2` it takes a and returns the blank
    // before b.
    char* done = from;
    for (;;) {
        char* q = done;
        while (q < limit && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n')) ++q;
        char* const key = q;
        while (q < limit && vyrk_name_char(*q)) ++q;
        // The size test precedes q[0] and q[1], which keeps both reads below `limit`.
        if (q == key || limit - q < 2 || q[0] != '=' || (q[1] != '"' && q[1] != '\'')) break;
        char* const value = q + 2;
        // Searches for the quote that opened the value, so "it's" is taken whole.
        char* const close =
            static_cast<char*>(std::memchr(value, q[1], static_cast<std::size_t>(limit - value)));
        if (!close) break;
        add_attribute(key, static_cast<std::size_t>(q - key), value,
                      static_cast<std::size_t>(close - value), m_scanner.place_of(key));
        done = close + 1;
    }
    return done;
}

void simplexml_reader::syntax_error(int line, const char* message) {
    // The stream keeps the last base set on it, so decimal is set again for the line number.
    std::cerr << "simplexml:" << std::dec << line << " : " << message << std::endl;
}

} // namespace detail
} // namespace io
} // namespace vyrk
