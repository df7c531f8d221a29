// Lookup by name and path, and typed reading and writing of property values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vyrk/access.hpp"
#include "vyrk/vyrk.hpp"

using vyrk::find_child;
using vyrk::find_path;
using vyrk::get_as;
using vyrk::set_as;
using vyrk::vyrk_node;

namespace {

// settings { window { title, size }, "" { deep }, window { other }, keys }
// with a null entry among the root's children.
struct lookup_tree {
    // The tree that both lookup tests search. The pointers beside the root let a test compare
    // addresses, which proves that the very node was found and not one with equal content.
    vyrk_node root{"settings"};
    vyrk_node* window = new vyrk_node("window");
    vyrk_node* title = new vyrk_node("title");
    vyrk_node* size = new vyrk_node("size");
    // An empty name is a real name here and must be found by looking up "".
    vyrk_node* unnamed = new vyrk_node("");
    vyrk_node* deep = new vyrk_node("deep");
    // Has the same name as the first window but a different child, so a lookup that picks the
    // wrong one, or tries both, is noticed.
    vyrk_node* window2 = new vyrk_node("window");
    vyrk_node* other = new vyrk_node("other");
    // The members are initialised before this body runs, so all nodes exist when they are linked
    // together.
    lookup_tree() {
        window->children() = {title, size};
        unnamed->children().push_back(deep);
        window2->children().push_back(other);
        // The order is part of the tests: the null entry comes first so that each search has to
        // step over it, `window` stands before `window2`, and "keys" must stay at index 4, where
        // the path test fetches it.
        root.children() = {nullptr, window, unnamed, window2, new vyrk_node("keys")};
    }
};

// Names must match as a whole: "windo" and "window " both find nothing. Looking up "" must give
// the unnamed node and not the null entry in front of it, and a node without children gives a null
// pointer.
TEST(AccessFind, ChildIsTheFirstWithThatName) {
    lookup_tree t;
    EXPECT_EQ(find_child(t.root, "window"), t.window);
    EXPECT_EQ(find_child(t.root, ""), t.unnamed);
    EXPECT_EQ(find_child(t.root, "title"), nullptr) << "only direct children";
    EXPECT_EQ(find_child(t.root, "windo"), nullptr);
    EXPECT_EQ(find_child(t.root, "window "), nullptr);
    EXPECT_EQ(find_child(*t.title, "x"), nullptr);

    const vyrk_node& croot = t.root;
    // Checked at compile time: a const tree must not hand out a pointer through which it could be
    // changed.
    static_assert(std::is_same<decltype(find_child(croot, "")), const vyrk_node*>::value,
                  "a read-only tree gives read-only nodes");
    EXPECT_EQ(find_child(croot, "window"), t.window);
}

// A path is followed one name at a time without going back. "window/other" takes the first window,
// whose children are "title" and "size", and stops there with null although the second window has
// an "other". "/deep" means the child named "" and then "deep". The empty path is the exception:
// it gives the starting node and not its unnamed child.
TEST(AccessFind, PathFollowsTheFirstChildOfEachName) {
    lookup_tree t;
    const struct {
        const char* path;
        const vyrk_node* want;
    } cases[] = {
        {"", &t.root},
        {"window", t.window},
        {"window/title", t.title},
        {"window/size", t.size},
        // The first "window" has no "other"; the path does not try the second one.
        {"window/other", nullptr},
        {"window/title/more", nullptr},
        {"nowhere/title", nullptr},
        {"title", nullptr},
        // Every "/" separates two names, empty ones included.
        {"/deep", t.deep},
        {"window/", nullptr},
        {"window//title", nullptr},
        {"keys", t.root.children()[4]},
    };
    for (const auto& c : cases) {
        // Each path is tried on the tree as it is and through a const reference, since the two
        // calls may resolve to different overloads.
        EXPECT_EQ(find_path(t.root, c.path), c.want) << '"' << c.path << '"';
        EXPECT_EQ(find_path(static_cast<const vyrk_node&>(t.root), c.path), c.want)
            << '"' << c.path << "\" (read-only)";
    }
    // The node found is the node itself, open to changes.
    find_path(t.root, "window/title")->set("text", "Hello");
    // Reading through the pointer kept in the fixture shows that the change made through the path
    // reached the same node.
    EXPECT_EQ(t.title->get("text", ""), "Hello");
}

// Reads `text` as a T through a property; checks both forms of get_as.
template <class T>
void expect_reads(const std::vector<std::pair<std::string, std::optional<T>>>& cases,
                  const T& fallback) {
    // A new node for each text, so no earlier value can be left under the key.
    for (const auto& c : cases) {
        vyrk_node n;
        n.set("k", c.first);
        EXPECT_EQ(get_as<T>(n, "k"), c.second) << '"' << c.first << '"';
        // The form with a fallback must agree with the optional one: for int with fallback -1,
        // "42" gives 42 and "12px" gives -1.
        EXPECT_EQ(get_as(n, "k", fallback), c.second.value_or(fallback)) << '"' << c.first << '"';
    }
    // A missing key and an unreadable text look the same to the caller: no value, or the fallback.
    vyrk_node empty;
    EXPECT_EQ(get_as<T>(empty, "k"), std::nullopt) << "a missing key";
    EXPECT_EQ(get_as(empty, "k", fallback), fallback) << "a missing key";
}

// The whole text must be a number that fits the type; nothing is skipped, cut off or wrapped.
// "12px" does not give 12, and blanks, a plus sign, hex and exponents are refused, while leading
// zeros are allowed.
TEST(AccessTyped, IntegersReadOnlyInRangeAndWhole) {
    const std::optional<int> none;
    // The smallest int is written as -2147483647 - 1 because 2147483648 is not an int, so its
    // negation would have a wider type and not fit the braces.
    expect_reads<int>({{"42", 42},
                       {"-7", -7},
                       {"007", 7},
                       {"2147483647", 2147483647},
                       {"-2147483648", -2147483647 - 1},
                       {"2147483648", none},
                       {"-2147483649", none},
                       {"99999999999999999999999", none},
                       {"", none},
                       {"-", none},
                       {"12px", none},
                       {"1 ", none},
                       {" 1", none},
                       {"+1", none},
                       {"0x10", none},
                       {"1e3", none},
                       {"1.0", none}},
                      -1);
    // Character types are read as numbers, not as a single character. "300" must be refused and
    // not wrapped to 44, and for unsigned types any minus sign is refused, even in "-0". The
    // fallback 9 differs from the accepted values, so it cannot be mistaken for one.
    expect_reads<unsigned char>({{"255", 255},
                                 {"0", 0},
                                 {"300", std::nullopt},
                                 {"256", std::nullopt},
                                 {"-1", std::nullopt},
                                 {"-0", std::nullopt},
                                 {"a", std::nullopt}},
                                static_cast<unsigned char>(9));
    expect_reads<signed char>(
        {{"-128", -128}, {"127", 127}, {"128", std::nullopt}, {"-129", std::nullopt}},
        static_cast<signed char>(9));
    expect_reads<unsigned short>({{"65535", 65535}, {"65536", std::nullopt}, {"-1", std::nullopt}},
                                 static_cast<unsigned short>(9));
    expect_reads<short>({{"-32768", -32768}, {"32768", std::nullopt}}, static_cast<short>(9));
    expect_reads<unsigned>({{"4294967295", 4294967295u}, {"4294967296", std::nullopt}}, 9u);
    // At the widest types no larger integer is at hand to test the range with, so the limits
    // themselves and the first value beyond them are checked.
    expect_reads<long long>({{"-9223372036854775808", std::numeric_limits<long long>::min()},
                             {"9223372036854775807", std::numeric_limits<long long>::max()},
                             {"9223372036854775808", std::nullopt}},
                            9ll);
    expect_reads<unsigned long long>(
        {{"18446744073709551615", std::numeric_limits<unsigned long long>::max()},
         {"18446744073709551616", std::nullopt},
         {"-1", std::nullopt}},
        9ull);
    expect_reads<std::int64_t>({{"-5", -5}, {"5.", std::nullopt}}, std::int64_t{9});
}

TEST(AccessTyped, BoolStringAndFloatingTexts) {
    // Just four texts count as a bool. Other numbers, other spellings and upper case give no
    // value, so "2" is not taken as true.
    expect_reads<bool>({{"true", true},
                        {"false", false},
                        {"1", true},
                        {"0", false},
                        {"True", std::nullopt},
                        {"yes", std::nullopt},
                        {"2", std::nullopt},
                        {"01", std::nullopt},
                        {" true", std::nullopt},
                        {"", std::nullopt}},
                       true);
    // For strings any stored text is a success, the empty one included, and it comes back
    // unchanged with its blanks. Only a missing key leads to the fallback.
    expect_reads<std::string>({{"", std::string()}, {" any text ", std::string(" any text ")}},
                              std::string("fallback"));
    const std::optional<double> none;
    // Values out of range are refused at both ends: "1e999" does not become infinity and "1e-999"
    // does not become zero. The smallest subnormal can still be read, and infinity only when it is
    // spelled out.
    expect_reads<double>({{"1.5", 1.5},
                          {"-0.25", -0.25},
                          {"1e300", 1e300},
                          {"1E-5", 1e-5},
                          {".5", 0.5},
                          {"5.", 5.0},
                          {"42", 42.0},
                          {"inf", std::numeric_limits<double>::infinity()},
                          {"-Infinity", -std::numeric_limits<double>::infinity()},
                          {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
                          {"1e999", none},
                          {"-1e999", none},
                          {"1e-999", none},
                          {"", none},
                          {"1,5", none},
                          {"1.5 ", none},
                          {" 1.5", none},
                          {"+1.5", none},
                          {"0x1p3", none},
                          {"1e", none},
                          {"1..5", none}},
                         -1.0);
    // The range is that of float, not double: "3.4e38" is just below its maximum and "3.5e38"
    // above it, though a double could hold both.
    expect_reads<float>(
        {{"0.1", 0.1f}, {"3.4e38", 3.4e38f}, {"3.5e38", std::nullopt}, {"1e-50", std::nullopt}},
        -1.0f);

    vyrk_node n;
    // NaN is not equal to itself, so it cannot stand in the tables above, which compare with
    // EXPECT_EQ. For the same reason the sign of "-nan" is checked through its sign bit.
    n.set("x", "nan");
    ASSERT_TRUE(get_as<double>(n, "x").has_value());
    EXPECT_TRUE(std::isnan(*get_as<double>(n, "x")));
    n.set("x", "-nan");
    EXPECT_TRUE(std::signbit(get_as(n, "x", 0.0)));
}

template <class T>
std::uint64_t bits_of(T v) {
    // Starts at zero because a float fills only four of the eight bytes; the rest must be equal
    // for two values to compare equal. T must not be larger than 64 bits.
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

// Compares bits and not values, since -0.0 == 0.0 would hide a lost sign.
TEST(AccessTyped, FloatingValuesComeBackBitForBit) {
    typedef std::numeric_limits<double> lim;
    std::vector<double> values{0.1,
                               1.0 / 3,
                               -0.0,
                               0.0,
                               lim::max(),
                               lim::lowest(),
                               lim::min(),
                               lim::denorm_min(),
                               lim::epsilon(),
                               1e21,
                               1e22,
                               123456789012345680.0,
                               lim::infinity(),
                               -lim::infinity(),
                               5e-324,
                               2.5e-308};
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(18);
    // Random bit patterns reach all sizes of exponent, which evenly spread numbers would not. The
    // 16 values listed above count towards the total, so 19984 are random.
    while (values.size() < 20000) {
        double d;
        const std::uint64_t b = rng();
        std::memcpy(&d, &b, sizeof d);
        // NaN is left out because its text does not carry all of its bits.
        if (!std::isnan(d)) values.push_back(d);
    }
    vyrk_node n;
    for (double d : values) {
        set_as(n, "x", d);
        const std::optional<double> back = get_as<double>(n, "x");
        ASSERT_TRUE(back.has_value()) << n.get("x", "");
        ASSERT_EQ(bits_of(*back), bits_of(d)) << n.get("x", "");
    }
    // Without arguments the distribution covers all 32-bit values, so any float pattern can turn
    // up. Here a NaN uses up its turn, so slightly fewer than 20000 floats are checked.
    std::uniform_int_distribution<std::uint32_t> any32;
    for (int i = 0; i < 20000; ++i) {
        float f;
        const std::uint32_t b = any32(rng);
        std::memcpy(&f, &b, sizeof f);
        if (std::isnan(f)) continue;
        set_as(n, "f", f);
        const std::optional<float> back = get_as<float>(n, "f");
        ASSERT_TRUE(back.has_value()) << n.get("f", "");
        ASSERT_EQ(bits_of(*back), bits_of(f)) << n.get("f", "");
    }
}

// Streams would take the decimal comma and digit grouping of the global locale.
struct comma_numpunct : std::numpunct<char> {
    // With this facet a stream would write 1234567.5 as "1.234.567,5", which could not be read
    // back as a number.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3, not the digit "3": it means groups of three digits.
    std::string do_grouping() const override { return "\3"; }
};

template <class T>
std::string written(const T& value) {
    // If set_as stored nothing, the result is "<unset>", which no expected text equals.
    vyrk_node n;
    set_as(n, "k", value);
    return n.get("k", "<unset>");
}

TEST(AccessTyped, WrittenTextsAreShortestAndIgnoreTheLocale) {
    typedef std::numeric_limits<double> lim;
    // Changes the locale of the whole process and keeps the old one for restoring. The new locale
    // takes over ownership of the facet, so it is not deleted here.
    const std::locale previous =
        std::locale::global(std::locale(std::locale(), new comma_numpunct));
    // The texts are produced while the comma locale is in force and compared only later. A float
    // is written with the digits a float needs: 0.1f gives "0.1" and not the longer text it would
    // have as a double. Character types are written as numbers, so 200 gives "200".
    const std::vector<std::pair<std::string, std::string>> cases{
        {written(0.1), "0.1"},
        {written(0.1f), "0.1"},
        {written(1234567.5), "1234567.5"},
        {written(1e300), "1e+300"},
        {written(100.0), "100"},
        {written(-0.0), "-0"},
        {written(lim::denorm_min()), "5e-324"},
        {written(-lim::infinity()), "-inf"},
        {written(lim::quiet_NaN()), "nan"},
        {written(1234567), "1234567"},
        {written(static_cast<unsigned char>(200)), "200"},
        {written(static_cast<signed char>(-5)), "-5"},
        {written(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {written(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {written(true), "true"},
        {written(false), "false"},
        {written(std::string("a b")), "a b"},
        {written("literal"), "literal"},
    };
    // Must come after the list is built, or the texts would be written under the old locale, and
    // before the checks, so that failure messages and later tests use the usual one.
    std::locale::global(previous);
    for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
}

TEST(AccessTyped, SetReplacesAndFallbackMayBeALiteral) {
    vyrk_node n;
    set_as(n, "w", 800);
    set_as(n, "w", 1024);
    // The second set_as replaced the value and did not add another entry for the same key.
    EXPECT_EQ(n.properties().size(), 1u);
    EXPECT_EQ(get_as(n, "w", 0), 1024);
    EXPECT_EQ(get_as<unsigned char>(n, "w"), std::nullopt) << "1024 does not fit";

    // With a literal as fallback the result is a string, so a caller need not name the type.
    const std::string title = get_as(n, "title", "untitled");
    EXPECT_EQ(title, "untitled");
    n.set("title", "");
    EXPECT_EQ(get_as(n, "title", "untitled"), "") << "a stored empty value beats the fallback";
    EXPECT_EQ(get_as(n, "missing", static_cast<const char*>(nullptr)), "");
    // A null pointer is stored as an empty text and does not remove the key; otherwise the "x"
    // below would come back.
    set_as(n, "title", static_cast<const char*>(nullptr));
    EXPECT_EQ(n.get("title", "x"), "");
}

} // namespace
