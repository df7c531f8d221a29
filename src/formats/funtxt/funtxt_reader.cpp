#include "formats/funtxt/funtxt_reader.hpp"

#include <utility>

#include "io/entity_table.hpp"
#include "vyrk/io/funtxt_serializer.hpp"
#include "vyrk/io/strtool.hpp"

namespace vyrk {
namespace io {
namespace detail {

namespace {
const entity_translation_map& table() {
    return entity_table<sharing::funtxt_sharing_context,
                        funtxt_serializer_translations_initializer>::map();
}

bool escapes_are_the_writers() {
    static const char* const own[4][2] = {
        {"\n", "\\\n"}, {"\\", "\\\\"}, {"{", "\\{"}, {"}", "\\}"}};
    const entity_translation_map& entities = table();
    if (entities.size() != 4) return false;
    auto it = entities.begin();
    for (const auto& entry : own) {
        if (it->first != entry[0] || it->second != entry[1]) return false;
        ++it;
    }
    return true;
}
} // namespace

void funtxt_reader::begin_call() { own_escapes = escapes_are_the_writers(); }

bool funtxt_reader::node_line(const char* text, std::size_t length) {
    lexer_metadata& md = m_scanner.read_state;
    auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* end = text + length;
    while (end > text && trimmed(end[-1])) --end;
    while (text < end && trimmed(*text)) ++text;
    const char* blank = text;
    while (*blank != ' ' && *blank != '\t') ++blank;
    const char* cls =
        static_cast<const char*>(std::memchr(blank, '=', static_cast<std::size_t>(end - blank))) +
        1;
    if (*cls == '"' || *cls == '\'') {
        ++cls;
        --end;
    }
    md.name_buffer.clear();
    md.name_buffer.append(text, static_cast<std::size_t>(blank - text));
    md.class_buffer.clear();
    md.class_buffer.append(cls, static_cast<std::size_t>(end - cls));
    return md.builder && md.builder->open_node(md.class_buffer, md.name_buffer);
}

void funtxt_reader::end_property() {
    lexer_metadata& md = m_scanner.read_state;
    std::string& value = md.value_buffer;
    // Every escape begins with a backslash.
    if (!own_escapes && value.find('\\') != std::string::npos)
        translate_entities(value, table(), true);
    if (md.builder) md.builder->add_property(std::move(md.name_buffer), std::move(value));
    md.name_buffer.clear();
    value.clear();
}

std::string funtxt_reader::unclosed_rest() const {
    const lexer_metadata& md = m_scanner.read_state;
    const std::string& head = md.token_buffer;
    const std::size_t word = head.find_first_not_of(" \t");
    const std::size_t cls = head.find_first_not_of(" \t", head.find_first_of(" \t", word));
    return head.substr(cls) + md.class_buffer;
}

void funtxt_reader::unclosed_property() {
    lexer_metadata& md = m_scanner.read_state;
    const std::string& head = md.token_buffer;
    const std::size_t word = head.find_first_not_of(" \t");
    const std::size_t blank = head.find_first_of(" \t", word);
    const std::size_t cls = head.find_first_not_of(" \t", blank);
    md.name_buffer.assign(head, word, blank - word);
    md.value_buffer.assign(head, blank + 1, cls - blank - 1);
}

} // namespace detail
} // namespace io
} // namespace vyrk
