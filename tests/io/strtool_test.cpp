/*
 * Checks the string helpers for entity translation, trimming, variable expansion and hex parsing
 * against tables of expected results. In the parameterized suites, a case struct carries input,
 * arguments, expected text and expected count, and one test body runs for each row. The helpers
 * that edit in place work on a copy of the row's input, and both the return value and the changed
 * buffer are compared. Where a helper has a variant that returns a new string, the same row checks
 * that as well. A randomized round trip covers combinations that the translation table does not
 * list.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "support/tree_helpers.hpp"
#include "vyrk/io/strtool.hpp"

using vyrk::io::expand_vars;
using vyrk::io::expanded;
using vyrk::io::hex_to_int;
using vyrk::io::translate_entities;
using vyrk::io::trim_string;
using vyrk::io::trimmed;

// The ordering is part of what is tested: std::map keeps its keys sorted, and the reverse
// translation rows expect the first matching key in that order to win, not the first one a row
// happens to list.
typedef std::map<std::string, std::string> table_t;

namespace {

// The function-local static is built on the first call, so callers don't depend on the
// initialization order of globals.
const table_t& xml_table() {
    static const table_t t{
        {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
    return t;
}

// With reverse false, keys in the text become their values; with reverse true, values become their
// keys. The count is the number of replacements, not of characters changed.
struct translate_case {
    const char* what;
    table_t table;
    bool reverse;
    std::string in;
    std::string out;
    std::size_t count;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the struct. Without it, a failure would show the parameter as raw bytes.
void PrintTo(const translate_case& c, std::ostream* os) { *os << c.what; }

class TranslateEntities : public ::testing::TestWithParam<translate_case> {};

} // namespace

TEST_P(TranslateEntities, Table) {
    const translate_case& c = GetParam();
    // GetParam() returns a const reference, and the translation rewrites its argument, so it needs
    // a copy.
    std::string buf = c.in;
    EXPECT_EQ(translate_entities(buf, c.table, c.reverse), c.count);
    EXPECT_EQ(buf, c.out);
}

// The two "first key wins" rows show that length plays no part in reverse matching. With a=xy and
// b=x, "xyx" gives "a" for "xy" and "b" for the last "x". With a=x and b=xy, "a" takes each "x"
// and the "y" stays, giving "aya".
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateEntities,
    ::testing::Values(
        translate_case{"forward xml", xml_table(), false, "a<b & c", "a&lt;b &amp; c", 2},
        translate_case{"forward all", xml_table(), false, "<>\"'&", "&lt;&gt;&quot;&apos;&amp;", 5},
        translate_case{"forward escapes existing entities", xml_table(), false, "&amp;",
                       "&amp;amp;", 1},
        translate_case{"forward nothing", xml_table(), false, "plain", "plain", 0},
        translate_case{"forward empty buffer", xml_table(), false, "", "", 0},
        translate_case{"forward empty table", {}, false, "a<b", "a<b", 0},
        translate_case{"forward ignores long keys", {{"ab", "X"}}, false, "abab", "abab", 0},
        translate_case{"forward one-char key beside a long one",
                       {{"a", "1"}, {"ab", "X"}},
                       false,
                       "abab",
                       "1b1b",
                       2},
        // The value of "<" contains "&"; inserted text is never looked at again.
        translate_case{"forward inserted text not rescanned",
                       {{"<", "&lt;"}, {"&", "&amp;"}},
                       false,
                       "<",
                       "&lt;",
                       1},
        translate_case{"forward empty value deletes", {{"x", ""}}, false, "axbx", "ab", 2},
        translate_case{
            "forward high byte key", {{"\xe9", "&eacute;"}}, false, "caf\xe9", "caf&eacute;", 1},
        translate_case{"reverse xml", xml_table(), true, "a&lt;b &amp; c", "a<b & c", 2},
        translate_case{"reverse produced text not rescanned", xml_table(), true, "&amp;lt;", "&lt;",
                       1},
        translate_case{"reverse nothing", xml_table(), true, "no entities here", "no entities here",
                       0},
        translate_case{"reverse truncated entity", xml_table(), true, "a&lt", "a&lt", 0},
        translate_case{"reverse after a lone ampersand", xml_table(), true, "&&lt;", "&<", 1},
        translate_case{"reverse resumes behind the key", xml_table(), true, "&lt;lt;", "<lt;", 1},
        translate_case{"reverse empty table", {}, true, "&lt;", "&lt;", 0},
        translate_case{
            "reverse first key wins (long value)", {{"a", "xy"}, {"b", "x"}}, true, "xyx", "ab", 2},
        translate_case{"reverse first key wins (short value)",
                       {{"a", "x"}, {"b", "xy"}},
                       true,
                       "xyx",
                       "aya",
                       2},
        translate_case{
            "reverse skips empty values", {{"q", ""}, {"<", "&lt;"}}, true, "x&lt;", "x<", 1},
        translate_case{"reverse multi-char keys", {{"\r\n", "\\n"}}, true, "a\\nb", "a\r\nb", 1}));

// The alphabet can spell entities by itself. An original "&lt;" is escaped to "&amp;lt;" and must
// come back as "&lt;", not as "<". The reverse pass must also make as many replacements as the
// forward pass did.
TEST(TranslateEntitiesRoundTrip, ForwardThenReverseGivesTheOriginal) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 500; ++i) {
        const std::string original = vyrk_test::random_string(rng, "&<>\"'a;lmpgtquo ", 0, 40);
        std::string buf = original;
        const std::size_t escaped = translate_entities(buf, xml_table(), false);
        EXPECT_EQ(translate_entities(buf, xml_table(), true), escaped) << original;
        EXPECT_EQ(buf, original);
    }
}

namespace {
// Flag bit 1 trims the front and bit 2 the back, so 3 does both and 0 neither. The removed count
// is the total over both ends.
struct trim_case {
    std::string in;
    int flags;
    std::string out;
    std::size_t removed;
};
void PrintTo(const trim_case& c, std::ostream* os) {
    *os << "flags " << c.flags << " on [" << c.in << "]";
}
class TrimString : public ::testing::TestWithParam<trim_case> {};
} // namespace

TEST_P(TrimString, Table) {
    const trim_case& c = GetParam();
    std::string buf = c.in;
    EXPECT_EQ(trim_string(buf, c.flags), c.removed);
    EXPECT_EQ(buf, c.out);
    EXPECT_EQ(trimmed(c.in, c.flags), c.out);
}

// In the first input, space, tab, space go from the front and space, CR, LF from the back: 3 + 3 =
// 6. Text that is all blanks counts 6 under flags 1, 2 or 3, so nothing is counted twice. Form
// feed, vertical tab and byte 0xA0 are not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimString,
    ::testing::Values(trim_case{" \t x y \r\n", 3, "x y", 6},
                      trim_case{" \t x y \r\n", 1, "x y \r\n", 3},
                      trim_case{" \t x y \r\n", 2, " \t x y", 3},
                      trim_case{" \t x y \r\n", 0, " \t x y \r\n", 0},
                      trim_case{"  \t\r\n ", 3, "", 6}, trim_case{"  \t\r\n ", 1, "", 6},
                      trim_case{"  \t\r\n ", 2, "", 6}, trim_case{"", 3, "", 0},
                      trim_case{"\f\vx\v\f", 3, "\f\vx\v\f", 0},
                      trim_case{"\xa0x\xa0", 3, "\xa0x\xa0", 0}, trim_case{"x", 3, "x", 0}));

// The table rows run under the suite name "Cases/TrimString", so this plain test can use the bare
// name without a clash of fixtures.
TEST(TrimString, DefaultFlagsTrimBothEnds) {
    std::string buf = "  x  ";
    EXPECT_EQ(trim_string(buf), 4u);
    EXPECT_EQ(buf, "x");
    EXPECT_EQ(trimmed("\n y\t"), "y");
}

namespace {
// The count covers replaced variables alone: dropping the backslash from an escaped dollar changes
// the text but still counts 0.
struct expand_case {
    std::string in;
    table_t vars;
    std::string out;
    std::size_t count;
};
void PrintTo(const expand_case& c, std::ostream* os) { *os << "[" << c.in << "]"; }
class ExpandVars : public ::testing::TestWithParam<expand_case> {};
const table_t home{{"HOME", "/home/u"}};
} // namespace

TEST_P(ExpandVars, Table) {
    const expand_case& c = GetParam();
    std::string buf = c.in;
    EXPECT_EQ(expand_vars(buf, c.vars), c.count);
    EXPECT_EQ(buf, c.out);
    EXPECT_EQ(expanded(c.in, c.vars), c.out);
}

// The last row fixes the order of work: "$B" must become "}" first, which turns the text into
// "${A}", and that then becomes "a", for a count of 2. Unknown names and unclosed braces leave the
// text as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandVars,
    ::testing::Values(
        expand_case{"${HOME}/.x", home, "/home/u/.x", 1},
        expand_case{"$HOME/.x", home, "/home/u/.x", 1}, expand_case{"\\$HOME", home, "$HOME", 0},
        expand_case{"\\${HOME}", home, "${HOME}", 0},
        expand_case{"\\\\$HOME", home, "\\$HOME", 0}, // only one backslash goes
        expand_case{"a\\$", home, "a$", 0}, expand_case{"$NOPE/x", home, "$NOPE/x", 0},
        expand_case{"${NOPE}", home, "${NOPE}", 0}, expand_case{"${HOME", home, "${HOME", 0},
        expand_case{"${}", home, "${}", 0}, expand_case{"cost: 5$", home, "cost: 5$", 0},
        expand_case{"$", home, "$", 0}, expand_case{"no dollar", home, "no dollar", 0},
        expand_case{"$HOMEX", home, "$HOMEX", 0}, // the longest run of name characters
        expand_case{"$HOME?", home, "$HOME?", 0}, // '?' is a name character
        expand_case{"$HOME-x", home, "/home/u-x", 1},
        expand_case{"$HOME-$HOME", home, "/home/u-/home/u", 2},
        expand_case{"${HOME}${HOME}", home, "/home/u/home/u", 2},
        expand_case{"$$HOME", home, "$/home/u", 1}, expand_case{"$HOME", {}, "$HOME", 0},
        expand_case{"$A_1b.", {{"A_1b", "v"}}, "v.", 1},
        expand_case{"${a b}", {{"a b", "sp"}}, "sp", 1}, // any characters inside braces
        expand_case{"${HOME}}", home, "/home/u}", 1},    // the next "}" ends the name
        // Replacement text is not expanded again.
        expand_case{"$A", {{"A", "$B"}, {"B", "x"}}, "$B", 1},
        expand_case{"${A}", {{"A", "\\$B"}, {"B", "x"}}, "\\$B", 1},
        // A "{" looks for the next "}" in the text as it stands, replacements included.
        expand_case{"${A$B", {{"A", "a"}, {"B", "}"}}, "a", 2}));

// Each digit shifts the value by four bits: "F0a" is 15*256 + 0*16 + 10 = 3850. For "1g" the "g"
// adds 0 but still shifts the 1, giving 16.
TEST(HexToInt, Values) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"ff", 255u},
        {"0100", 256u},
        {"F0a", 3850u},
        {"#1f", 31u},
        {"1#0", 16u}, // '#' takes no place
        {"#", 0u},
        {"", 0u},
        {"ffffffff", 0xffffffffu},
        {"100000000", 0u}, // modulo 2^32
        {"1ffffffff", 0xffffffffu},
        {"1g", 16u}, // other characters count as 0 and take a place
        {"g1", 1u},
        {"zz", 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_to_int(c.first), c.second) << c.first;
}
