// Places kept beside the tree (vyrk/positions.hpp): per format, a small document with
// its places counted by hand, and a large one whose places are found in the text by
// the format's own tokens, across the scanner's buffer ends.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/access.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/positions.hpp"

using vyrk::vyrk_node;

namespace {

// Lines and columns start at 1, and a column counts bytes, so a tab is one column.
struct place {
    std::uint64_t line, column;
};

// One document in one format: the places of the root, of "window" and its key
// "width", of the second "squad" and its key "n".
struct small_case {
    std::string format;
    std::string doc;
    place world, window, width, squad, n;
};
void PrintTo(const small_case& c, std::ostream* os) { *os << c.format; }
class Positions : public ::testing::TestWithParam<small_case> {};

void expect_at(const vyrk::source_position& p, const std::string& file, place want) {
    EXPECT_EQ(p.file, file);
    EXPECT_EQ(p.place.line, want.line);
    EXPECT_EQ(p.place.column, want.column);
}

// Loads the document from a file, so that the file name is part of the places, then checks the
// table, the paths and the error texts built from them.
TEST_P(Positions, NodesAndKeysAreWhereTheDocumentHasThem) {
    const small_case& c = GetParam();
    const std::string file = vyrk_test::temp_dir() + "/settings.txt";
    vyrk_test::write_file(file, c.doc);
    vyrk::position_table places;
    vyrk::io::read_report report;
    // The report is given the address of the table, so the table has to outlive the read.
    report.keep_positions(&places);
    vyrk::io::load_error why;
    std::unique_ptr<vyrk_node> tree(vyrk::io::load_node(file, report, why));
    ASSERT_TRUE(tree) << why.text;
    // The streamed part is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(report.empty()) << report.diagnostics().front().text;
    const vyrk_node* window = vyrk::find_path(*tree, "window");
    const vyrk_node* squads = vyrk::find_path(*tree, "squads");
    ASSERT_TRUE(window && squads && squads->children().size() == 2);
    const vyrk_node* squad = squads->children()[1];
    // Counts nodes, not keys: world, window, squads and the two squad children.
    EXPECT_EQ(places.size(), 5u);

    expect_at(places.of(*tree), file, c.world);
    expect_at(places.of(*window), file, c.window);
    expect_at(places.of(*window, "width"), file, c.width);
    expect_at(places.of(*squad), file, c.squad);
    expect_at(places.of(*squad, "n"), file, c.n);
    // position_of gets no table as an argument and must still find the same place from the node
    // alone.
    expect_at(vyrk::position_of(*squad, "n"), file, c.n);
    // The node has no key "depth", and asking for it gives an unknown place, not that of the node.
    EXPECT_FALSE(places.of(*window, "depth").known());

    EXPECT_EQ(vyrk::path_of(*tree), "world");
    EXPECT_EQ(vyrk::path_of(*window), "world/window");
    // The two children share the name "squad", so their path step is the index, 0 or 1, and not
    // the name.
    EXPECT_EQ(vyrk::path_of(*squads->children()[0]), "world/squads/0");
    EXPECT_EQ(vyrk::path_of(*squad), "world/squads/1");

    vyrk::access_error error;
    EXPECT_FALSE(vyrk::get_as<int>(*window, "width", error));
    // The place in front is that of the key; for the compact document the text begins with the
    // file name and ":2:63: window: width: ".
    EXPECT_EQ(error.text, file + ":" + std::to_string(c.width.line) + ":" +
                              std::to_string(c.width.column) +
                              ": window: width: \"12px\" is not an int");
    EXPECT_EQ(vyrk::get_as<int>(*window, "height", error), 7);
    // The same error object still held the earlier failure, so a successful call has to reset it.
    EXPECT_FALSE(error);
    EXPECT_FALSE(vyrk::get_as<double>(*squad, "m", error));
    // A missing key has no place of its own, so the message points at the node.
    EXPECT_EQ(error.text, vyrk::position_of(*squad).str() + ": squad: m: missing");

    // The table forgets the tree; the reading form then names no place.
    places.clear();
    EXPECT_FALSE(vyrk::position_of(*window).known());
    EXPECT_EQ(vyrk::path_of(*window), "");
    EXPECT_FALSE(vyrk::get_as<int>(*window, "width", error));
    EXPECT_EQ(error.text, "window: width: \"12px\" is not an int");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Positions,
    ::testing::Values(
        small_case{"compact",
                   "51191011\n"
                   "f105world0aapp::Worldf106window0aui::Windowe106height00017e105width000412pxf0\n"
                   "f106squads09app::Listf105squad0aapp::Squadf0\n"
                   "f105squad0aapp::Squade101n00011f0\nf0\nf0\n51190000\n",
                   {2, 1},
                   {2, 22},
                   {2, 63},
                   {4, 1},
                   {4, 26}},
        small_case{"funtxt",
                   "#SerialTree 1\nworld class=app::World\n{\n\twindow class=ui::Window\n\t{\n"
                   "\t\theight 7\n\t\twidth 12px\n\t}\n\tsquads class=app::List\n\t{\n"
                   "\t\tsquad class=app::Squad\n\t\t{\n\t\t}\n\t\tsquad class=app::Squad\n"
                   "\t\t{\n\t\t\tn 1\n\t\t}\n\t}\n}\n",
                   {2, 1},
                   {4, 2},
                   {7, 3},
                   {14, 3},
                   {16, 4}},
        small_case{"funxml",
                   "<!DOCTYPE SerialTree>\n<world class=\"app::World\">\n"
                   "\t<window class=\"ui::Window\">\n\t\t<height>7</height>\n"
                   "\t\t<width>12px</width>\n\t</window>\n\t<squads class=\"app::List\">\n"
                   "\t\t<squad class=\"app::Squad\">\n\t\t</squad>\n"
                   "\t\t<squad class=\"app::Squad\">\n\t\t\t<n>1</n>\n\t\t</squad>\n"
                   "\t</squads>\n</world>\n",
                   {2, 1},
                   {3, 2},
                   {5, 4},
                   {10, 3},
                   {11, 5}},
        small_case{"parens",
                   "(vyrk::parens)\nworld=(app::World\n"
                   "\twindow=(ui::Window (height 7) (width 12px))\n\tsquads=(app::List\n"
                   "\t\tsquad=(app::Squad)\n\t\tsquad=(app::Squad (n 1))\n\t)\n)\n",
                   {2, 1},
                   {3, 2},
                   {3, 33},
                   {6, 3},
                   {6, 22}},
        small_case{"simplexml",
                   "<!DOCTYPE vyrk::simplexml>\n<world vyrk_class=\"app::World\">\n"
                   "\t<window vyrk_class=\"ui::Window\" height=\"7\" width=\"12px\" />\n"
                   "\t<squads vyrk_class=\"app::List\">\n\t\t<squad vyrk_class=\"app::Squad\" />\n"
                   "\t\t<squad vyrk_class=\"app::Squad\" n=\"1\" />\n\t</squads>\n</world>\n",
                   {2, 1},
                   {3, 2},
                   {3, 45},
                   {6, 3},
                   {6, 34}},
        small_case{"wesnoth",
                   "#vyrk::io::wesnoth_serializer\n[world=app::World]\n\t[window=ui::Window]\n"
                   "\theight=7\n\twidth=12px\n\t[/window]\n\t[squads=app::List]\n"
                   "\t\t[squad=app::Squad]\n\t\t[/squad]\n\t\t[squad=app::Squad]\n\t\tn=1\n"
                   "\t\t[/squad]\n\t[/squads]\n[/world]\n",
                   {2, 1},
                   {3, 2},
                   {5, 2},
                   {10, 3},
                   {11, 3}}));

// How a format's writer puts a node named `name` and a key `key`: the text just before
// the byte the place names (searched for from the previous find on), and how many of
// its bytes come before that byte.
struct token_rule {
    std::string format;
    // Plain function pointers suffice because the lambdas in the table capture nothing.
    std::string (*node)(const std::string& name);
    std::string (*key)(const std::string& key);
    std::size_t node_skip, key_skip;
};

// Two lowercase digits, as the compact names have them: 10 gives "0a". Higher bits are cut off, so
// it holds for lengths up to 255.
std::string hex2(std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    return std::string{digits[(n >> 4) & 15], digits[n & 15]};
}

// What stands around the name keeps "c1" from matching inside "c10": the byte after it in the text
// formats, the length in front of it in compact, "f102c1" against "f103c10". The skips step over
// bytes that belong to the search text but not to the place, such as a leading tab or the 4 bytes
// "e102" before a compact key.
const token_rule token_rules[] = {
    {"compact", [](const std::string& n) { return "f1" + hex2(n.size()) + n; },
     [](const std::string& k) { return "e1" + hex2(k.size()) + k; }, 0, 4},
    {"funtxt", [](const std::string& n) { return "\t" + n + " class="; },
     [](const std::string& k) { return "\t" + k + " "; }, 1, 1},
    {"funxml", [](const std::string& n) { return "<" + n + " class="; },
     [](const std::string& k) { return "<" + k + ">"; }, 0, 1},
    {"parens", [](const std::string& n) { return "\t" + n + "=("; },
     [](const std::string& k) { return "(" + k + " "; }, 1, 1},
    {"simplexml", [](const std::string& n) { return "<" + n + " vyrk_class="; },
     [](const std::string& k) { return " " + k + "="; }, 0, 1},
    {"wesnoth", [](const std::string& n) { return "[" + n + "="; },
     [](const std::string& k) { return "\t" + k + "="; }, 0, 1},
};

place place_at(const std::string& text, std::size_t offset) {
    place p{1, 1};
    const std::size_t nl = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++p.line;
    p.column = nl == std::string::npos || offset == 0 ? offset + 1 : offset - nl;
    return p;
}

class PositionsAcrossBuffers : public ::testing::TestWithParam<token_rule> {};
void PrintTo(const token_rule& r, std::ostream* os) { *os << r.format; }

TEST_P(PositionsAcrossBuffers, EveryNodeAndKeyOfALargeDocument) {
    const token_rule& rule = GetParam();
    // Children of uneven sizes, so that the buffer ends fall at every kind of place.
    vyrk_node root("root");
    root.class_name("app::Root");
    // Enough children to pass the size check below: 3 * 131072 is 393216 bytes, or about 33 for
    // each of the 12000.
    const int count = 12000;
    for (int i = 0; i < count; ++i) {
        vyrk_node* kid = new vyrk_node("c" + std::to_string(i));
        kid->class_name("app::Kid");
        // Value lengths run from 1 to 37 and start over, so i = 36 gives 37 bytes and i = 37 gives
        // 1.
        kid->set("k" + std::to_string(i), std::string(static_cast<std::size_t>(1 + i % 37), 'v'));
        root.children().push_back(kid);
    }
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> writer(
        vyrk::io::create_serializer(rule.format));
    ASSERT_TRUE(writer);
    std::ostringstream out;
    ASSERT_TRUE(writer->serialize(root, out));
    const std::string text = out.str();
    ASSERT_GT(text.size(), 3u * 131072) << "the document spans several scanner buffers";

    vyrk::position_table places;
    vyrk::io::read_report report;
    // A stream has no file name to report, so one is passed along with the table.
    report.keep_positions(&places, "big");
    std::istringstream in(text);
    vyrk::io::load_error why;
    std::unique_ptr<vyrk_node> tree(vyrk::io::load_node(in, report, why));
    ASSERT_TRUE(tree) << why.text;
    ASSERT_EQ(tree->children().size(), static_cast<std::size_t>(count));
    // Each search starts at the previous key, which keeps the finds in document order and spares
    // scanning the text from its beginning again.
    std::size_t from = 0;
    int wrong = 0;
    // Stops after five wrong children, since one slip at a buffer end could shift all later places
    // and flood the output.
    for (int i = 0; i < count && wrong < 5; ++i) {
        const vyrk_node& kid = *tree->children()[static_cast<std::size_t>(i)];
        const std::string name = "c" + std::to_string(i), key = "k" + std::to_string(i);
        const std::size_t node_at = text.find(rule.node(name), from);
        ASSERT_NE(node_at, std::string::npos) << name;
        // Searching from the node on ties the key to its own child, as the writer puts keys after
        // the opening of their node.
        const std::size_t key_at = text.find(rule.key(key), node_at);
        ASSERT_NE(key_at, std::string::npos) << key;
        from = key_at;
        const place want_node = place_at(text, node_at + rule.node_skip);
        const place want_key = place_at(text, key_at + rule.key_skip);
        const vyrk::source_position got_node = places.of(kid), got_key = places.of(kid, key);
        if (got_node.place.line != want_node.line || got_node.place.column != want_node.column ||
            got_key.place.line != want_key.line || got_key.place.column != want_key.column) {
            ++wrong;
            ADD_FAILURE() << name << " at " << got_node.str() << " (want " << want_node.line << ":"
                          << want_node.column << "), " << key << " at " << got_key.str()
                          << " (want " << want_key.line << ":" << want_key.column << ")";
        }
    }
    // The children have different names here, so the path step is the name: "root/c11999".
    EXPECT_EQ(vyrk::path_of(*tree->children().back()), "root/c" + std::to_string(count - 1));
}

INSTANTIATE_TEST_SUITE_P(Formats, PositionsAcrossBuffers, ::testing::ValuesIn(token_rules));

// Reads without a table keep nothing, and a read that fails leaves no places.
TEST(PositionsOff, NothingIsKeptWithoutATable) {
    const std::string doc = "#vyrk::io::wesnoth_serializer\n[a=A]\nk=1\n[/a]\n";
    std::istringstream in(doc);
    std::unique_ptr<vyrk_node> tree(vyrk::io::load_node(in));
    ASSERT_TRUE(tree);
    EXPECT_FALSE(vyrk::position_of(*tree).known());
    EXPECT_EQ(vyrk::path_of(*tree), "");

    vyrk::position_table places;
    vyrk::io::read_report report(true);
    report.keep_positions(&places);
    // The closing "[/a]" is absent, so the read fails after a node and a key have already been
    // seen, and neither may stay in the table.
    std::istringstream damaged("#vyrk::io::wesnoth_serializer\n[a=A]\nk=1\n");
    vyrk::io::load_error why;
    EXPECT_EQ(vyrk::io::load_node(damaged, report, why), nullptr);
    EXPECT_EQ(places.size(), 0u);
}

} // namespace
