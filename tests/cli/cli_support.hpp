// Documents, expected texts and matchers shared by the converter tests.
#ifndef VYRK_TESTS_CLI_SUPPORT_HPP
#define VYRK_TESTS_CLI_SUPPORT_HPP

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>

#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/classload.hpp"
#include "vyrk/io/data_node_io.hpp"

namespace cli_test {

// The tree root "root" (class Foo, a = hello) with one child "kid" (class Bar).
const std::string compact_doc =
    "51191011\nf104root03Fooe101a0005hellof103kid03Barf0\nf0\n51190000\n";
const std::string parens_doc = "(vyrk::parens)\nroot=(Foo (a hello)\n\tkid=(Bar)\n)\n";

// The known-serializer list as the driver prints it in its messages: the short name and
// the cookie of every format of the build, in byte order, each followed by a newline
// when verbose and by a blank otherwise, where only names made of "_", digits and
// letters are shown (known_list_test.cpp holds the six formats' texts).
inline std::string known_list(bool verbose) {
    typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;
    std::set<std::string> names;
    for (const std::string& fmt : vyrk_test::built_formats()) {
        names.insert(fmt);
        const std::unique_ptr<serializer> handler(vyrk::cl::classload<serializer>(fmt));
        if (handler) names.insert(handler->magic_cookie());
    }
    std::string list;
    for (const std::string& name : names) {
        const bool plain =
            name.find_first_not_of("_0123456789abcdefghijklmnopqrstuvwxyz"
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
        if (verbose || plain) list += name + (verbose ? "\n" : " ");
    }
    return list;
}
// Taken when the test program starts, after libvyrk registered its formats.
const std::string plain_list = known_list(false);
const std::string verbose_list = known_list(true);

inline std::string regex_escape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// A regex for one located diagnostic line of the driver whose text is `text_regex`.
inline std::string located(const std::string& text_regex) {
    return "tools/vyrkconvert/main\\.cpp:[0-9]+ : " + text_regex + "\n";
}

inline ::testing::AssertionResult matches(const std::string& actual, const std::string& pattern) {
    if (std::regex_match(actual, std::regex(pattern))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "text:\n[" << actual << "]\ndoes not match:\n[" << pattern << "]";
}

} // namespace cli_test

#endif
