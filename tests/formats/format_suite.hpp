#ifndef VYRK_TESTS_FORMAT_SUITE_HPP
#define VYRK_TESTS_FORMAT_SUITE_HPP

// One test body for what every format shares. Each format's test file describes its
// format with a format_case, registers it with register_format_case() (for the
// cross-format tests) and instantiates FormatTest for it:
//
//   const format_case& compact_case() { static const format_case c = {...}; return c; }
//   VYRK_FORMAT_CASE(compact, compact_case())

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"

namespace vyrk_test {

struct format_case {
    std::string alias;      ///< e.g. "compact"
    std::string class_name; ///< e.g. "vyrk::io::compact_serializer"
    std::string cookie;     ///< the first line the writer writes
    /// Draws trees that this format reads back exactly.
    random_tree_options faithful;
    /// A document (cookie line first) whose nodes nest `depth` levels deep, as the
    /// format's writer would write it.
    std::function<std::string(std::size_t depth)> nested_document;
    /// One of the library's own formats (the hostile documents and the fixpoint rule
    /// are theirs); a plug-in's format joins only the tests between formats.
    bool built_in = true;

    // For the hostile documents given to the converter (hostile_documents_test.cpp):
    /// One level of nesting as the writer writes it, without indentation.
    std::string open_level, close_level;
    /// Whether a value of 50 MB can be written (compact's stop at 65535 bytes).
    bool holds_50mb_value = true;
    /// The longest name, class name and key it is given.
    std::size_t max_name = 20000;
    /// Whether a carriage return before a line end becomes the last byte of a value
    /// (the readers that take CR LF as a line end drop it).
    bool values_keep_cr = false;
    /// What the reader makes of its documents with CR LF line ends (foreign_files_test.cpp):
    /// the same tree (a reader that takes CR LF as a line end, or whose values hold no
    /// line end), bytes kept as they are (every line end inside a value becomes CR LF;
    /// with values_keep_cr every value also ends in the carriage return), or nothing
    /// that is a document (lengths count the bytes).
    enum class crlf_reading { unchanged, kept, not_a_document };
    crlf_reading crlf = crlf_reading::kept;
    /// Whether a value over two lines still reads back after the CR LF change (funtxt's
    /// writer breaks it with a backslash before the newline, which a carriage return
    /// between them no longer continues).
    bool crlf_keeps_line_breaks = true;
    /// The converter's exit code for a document with NUL bytes in a value.
    int nul_value_exit = 0;
    /// When that is not 0 (the writer refuses such a value): a document whose root
    /// holds the property "v" of `value`, as another program might write it, and what
    /// the converter's error says of it.
    std::function<std::string(const std::string& value)> nul_value_document;
    std::string nul_value_error;
    /// Places inside a document (after the cookie line) where the scanner is in each
    /// of its states: between nodes, inside a node, inside a value or tag.
    std::vector<std::string> states;

    // Where the reader's events stand (the places a tree_builder is given):
    /// The name of the format's scanner class (run_lexer()'s first argument).
    std::string scanner;
    /// What a node's opening begins with at its place, and whether the node's name
    /// follows right after it (compact's size digits come between).
    std::string node_lead;
    bool name_after_lead = true;
    /// What a node's close may begin with at its place.
    std::vector<std::string> close_leads;
    /// A whole document (cookie line first) whose node gives the key "kk" twice, the
    /// second time after a property whose value is `pad` bytes long; with the offset of
    /// the second key's first byte.
    std::function<std::pair<std::string, std::size_t>(std::size_t pad)> repeated_key;
};

inline std::ostream& operator<<(std::ostream& os, const format_case& c) { return os << c.alias; }

/// The formats whose test files are linked in, in registration order.
std::vector<const format_case*>& registered_format_cases();
/// Copies of the built-in ones, for a test over every format (INSTANTIATE_TEST_SUITE_P calls it
/// once every case is registered).
std::vector<format_case> all_format_cases();
bool register_format_case(const format_case& c);

/// A new serializer for `name`, owned by the caller (fails the test when there is none).
std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>>
make_serializer(const std::string& name);

/// What the reader of `format` makes of `text` given to it directly (no detection, so
/// it sees a cookie line too), with standard error captured into `err` when given.
/// Exceptions of the reader pass on.
node_ptr read_directly(const std::string& format, const std::string& text,
                       std::string* err = nullptr);

/// The text `name`'s writer gives for `tree`.
std::string write_tree(const std::string& name, const vyrk::vyrk_node& tree);

class FormatTest : public ::testing::TestWithParam<format_case> {};

} // namespace vyrk_test

#define VYRK_FORMAT_CASE(NAME, CASE)                                             \
    namespace {                                                                  \
    const bool NAME##_case_registered = ::vyrk_test::register_format_case(CASE); \
    }                                                                            \
    INSTANTIATE_TEST_SUITE_P(                                                    \
        NAME, FormatTest, ::testing::Values(CASE),                               \
        [](const ::testing::TestParamInfo<::vyrk_test::format_case>& i) { return i.param.alias; })

#endif
