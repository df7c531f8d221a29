// The converter's argument parser, called directly.

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "argv_parser.hpp"

namespace {

struct parsed {
    int result = 0;
    vyrkconvert::option_map options;
    vyrkconvert::word_list words;
};

// Parses `args` as the arguments after a program name, starting at index 1.
parsed parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"vyrkconvert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    parsed p;
    p.result =
        vyrkconvert::parse_args(static_cast<int>(argv.size()), argv.data(), 1, p.options, p.words);
    return p;
}

struct parse_case {
    std::vector<std::string> args;
    int result;
    vyrkconvert::option_map options;
    vyrkconvert::word_list words;
};

void PrintTo(const parse_case& c, std::ostream* os) {
    for (const std::string& a : c.args) *os << a << ' ';
}

class CliArgvParser : public ::testing::TestWithParam<parse_case> {};

TEST_P(CliArgvParser, FillsOptionsAndWords) {
    const parse_case& c = GetParam();
    const parsed p = parse(c.args);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.options, c.options);
    EXPECT_EQ(p.words, c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CliArgvParser,
    ::testing::Values(
        // Dashes do not matter; "=" and a following word are the same.
        parse_case{{"-f", "in.txt"}, 1, {{"f", "in.txt"}}, {}},
        parse_case{{"--f", "in.txt"}, 1, {{"f", "in.txt"}}, {}},
        parse_case{{"---f=in.txt"}, 1, {{"f", "in.txt"}}, {}},
        parse_case{{"-file=in.txt"}, 1, {{"file", "in.txt"}}, {}},
        // Switches get "1": before another option and as the last argument.
        parse_case{{"-v", "-s", "compact"}, 2, {{"v", "1"}, {"s", "compact"}}, {}},
        parse_case{{"-K"}, 1, {{"K", "1"}}, {}},
        parse_case{{"-x", "-s"}, 2, {{"x", "1"}, {"s", "1"}}, {}},
        // "=" at the end gives an empty value; later "=" belong to the value.
        parse_case{{"-o="}, 1, {{"o", ""}}, {}}, parse_case{{"-a=b=c"}, 1, {{"a", "b=c"}}, {}},
        parse_case{{"-=x"}, 1, {{"", "x"}}, {}},
        // The last occurrence wins; each occurrence is counted.
        parse_case{{"-f", "a", "-f", "b"}, 2, {{"f", "b"}}, {}},
        parse_case{{"--file", "a", "-f", "b"}, 2, {{"file", "a"}, {"f", "b"}}, {}},
        // Negative numbers are values; other dashed words are options of their own.
        parse_case{{"-x", "-5"}, 1, {{"x", "-5"}}, {}},
        parse_case{{"-x", "-5k"}, 1, {{"x", "-5k"}}, {}},
        parse_case{{"-x", "--5"}, 2, {{"x", "1"}, {"5", "1"}}, {}},
        parse_case{{"-x", "-.5"}, 2, {{"x", "1"}, {".5", "1"}}, {}},
        parse_case{{"-5"}, 1, {{"5", "1"}}, {}},
        // A lone "-" after an option is its value (standard input).
        parse_case{{"-f", "-", "-o", "out"}, 2, {{"f", "-"}, {"o", "out"}}, {}},
        // Words that are not consumed as values are collected in order.
        parse_case{{"a", "-v", "b", "c"}, 1, {{"v", "b"}}, {"a", "c"}},
        parse_case{{"a", "b"}, 0, {}, {"a", "b"}},
        // "--" ends the parse; nothing after it is seen.
        parse_case{{"-v", "--", "-K"}, 1, {{"v", "1"}}, {}},
        parse_case{{"--", "word", "-K"}, 0, {}, {}},
        // "h" is filed as "?", the help switch; "help" and "H" are names of their own.
        parse_case{{"-h"}, 1, {{"?", "1"}}, {}},
        parse_case{{"--h=x", "-help", "-H"}, 3, {{"?", "x"}, {"help", "1"}, {"H", "1"}}, {}},
        parse_case{{"-?", "a", "-h", "b"}, 2, {{"?", "b"}}, {}},
        // Values may hold blanks and anything else.
        parse_case{{"-f", "my file.txt", "-s=a b"}, 2, {{"f", "my file.txt"}, {"s", "a b"}}, {}}));

TEST(CliArgvParserLimits, NoArgumentsReturnsMinusOneAndTouchesNothing) {
    const char* argv[] = {"vyrkconvert"};
    vyrkconvert::option_map options{{"keep", "me"}};
    vyrkconvert::word_list words{"kept"};
    EXPECT_EQ(vyrkconvert::parse_args(1, argv, 1, options, words), -1);
    EXPECT_EQ(options, (vyrkconvert::option_map{{"keep", "me"}}));
    EXPECT_EQ(words, (vyrkconvert::word_list{"kept"}));

    const char* two[] = {"vyrkconvert", "-v"};
    EXPECT_EQ(vyrkconvert::parse_args(2, two, 2, options, words), -1);
    EXPECT_EQ(options.size(), 1u);
}

TEST(CliArgvParserLimits, StartsAtTheGivenIndex) {
    const char* argv[] = {"vyrkconvert", "-a", "x", "-b"};
    vyrkconvert::option_map options;
    vyrkconvert::word_list words;
    EXPECT_EQ(vyrkconvert::parse_args(4, argv, 2, options, words), 1);
    EXPECT_EQ(options, (vyrkconvert::option_map{{"b", "1"}}));
    EXPECT_EQ(words, (vyrkconvert::word_list{"x"}));
}

TEST(CliArgvParserLimits, ArgumentOfOnlyDashesThrowsOutOfRange) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-"}, {"---"}, {"-v", "x", "-"}, {"-f=-", "----"}}) {
        SCOPED_TRACE(args.back());
        EXPECT_THROW(parse(args), std::out_of_range);
    }
    // Consumed as a value, a lone dash is no error.
    EXPECT_NO_THROW(parse({"-f", "-"}));
}

} // namespace
