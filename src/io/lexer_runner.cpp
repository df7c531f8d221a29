#include <FlexLexer.h>

#include <iostream>
#include <memory>
#include <string>

#include "vyrk/classload.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "formats/scanner_cursor.hpp"

namespace vyrk {
namespace io {
namespace detail {

namespace {
// Removes the scanner's context entry, if it has one, on every way out of a read.
struct unbind_guard {
    unbind_function unbind;
    const FlexLexer* lexer;
    ~unbind_guard() { if (unbind) unbind(lexer); }
};
} // namespace
void run_lexer(const std::string& lexer_class, std::istream& in, tree_builder& builder,
               bind_function bind, unbind_function unbind) {
    std::unique_ptr<FlexLexer> lexer(cl::classload<FlexLexer>(lexer_class));
    if (!lexer) {
        throw vyrk_exception("vyrk::io::deserialize_lex_forwarder(): Lexer '" + lexer_class +
                                 "' was not found by classload<FlexLexer>()." +
                                 " It is probably not registered with the classloader.",
                             __FILE__, __LINE__);
    }
    reader_scanner* const own = dynamic_cast<reader_scanner*>(lexer.get()); // keeps its builder
    if (own) own->read_state.builder = &builder; else bind(lexer.get(), &builder);
    unbind_guard guard{own ? nullptr : unbind, lexer.get()};
    // Stray characters that a scanner's default rule echoes are diagnostics, not output.
    lexer->switch_streams(&in, &std::cerr);
    while (lexer->yylex() != 0) {
    }
}

void throw_too_deep() {
    throw io_exception("vyrk::io::deserialize_lex_forwarder(): the document nests nodes deeper "
                       "than " +
                           std::to_string(max_node_depth) + " levels; reading refused.",
                       __FILE__, __LINE__);
}

} // namespace detail
} // namespace io
} // namespace vyrk
