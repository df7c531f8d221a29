// Documents, expected texts and matchers shared by the converter tests.
#ifndef VYRK_TESTS_CLI_SUPPORT_HPP
#define VYRK_TESTS_CLI_SUPPORT_HPP

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/process.hpp"

namespace cli_test {

// The tree root "root" (class Foo, a = hello) with one child "kid" (class Bar).
const std::string compact_doc =
    "51191011\nf104root03Fooe101a0005hellof103kid03Barf0\nf0\n51190000\n";
const std::string parens_doc = "(vyrk::parens)\nroot=(Foo (a hello)\n\tkid=(Bar)\n)\n";

// The known-serializer list as the driver prints it in its messages.
const std::string plain_list = "51191011 compact funtxt funxml parens simplexml wesnoth ";
const std::string verbose_list =
    "#SerialTree 1\n#vyrk::io::wesnoth_serializer\n(vyrk::parens)\n51191011\n"
    "<!DOCTYPE SerialTree>\n<!DOCTYPE vyrk::simplexml>\ncompact\nfuntxt\nfunxml\nparens\n"
    "simplexml\nwesnoth\n";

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
