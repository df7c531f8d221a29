// Bound objects through every format and back: files by save/load<T>, and the
// documented representation of each member kind.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "bind/bind_fixtures.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/plugin.hpp"
#include "vyrk/vyrk.hpp"

namespace {

using bind_test::same;

// The formats of this build, and json where the plug-in was built.
std::vector<std::string> all_formats() {
    std::vector<std::string> formats = vyrk_test::built_formats();
#ifdef VYRK_JSON_PLUGIN_FILE
    if (!vyrk::plugin::open(VYRK_JSON_PLUGIN_FILE).empty()) formats.push_back("json");
#endif
    return formats;
}

class EveryFormat : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryFormat, EveryMemberKindComesBackFromAFile) {
    const kit::Everything original = bind_test::make_everything();
    const std::string file = vyrk_test::temp_dir() + "/everything." + GetParam();
    ASSERT_TRUE(vyrk::save(original, file, GetParam()));
    const kit::Everything back = vyrk::load<kit::Everything>(file, vyrk::bind_mode::strict);
    EXPECT_TRUE(same(original, back));
}

TEST_P(EveryFormat, AGameSaveComesBackWithItsDynamicTypes) {
    const game::World original = bind_test::make_world(4, 18);
    const std::string file = vyrk_test::temp_dir() + "/world." + GetParam();
    ASSERT_TRUE(vyrk::save(original, file, GetParam()));
    const game::World back = vyrk::load<game::World>(file, vyrk::bind_mode::strict);
    EXPECT_TRUE(same(original, back));
    ASSERT_EQ(back.squads.size(), 4u);
    EXPECT_NE(dynamic_cast<game::Marksman*>(back.squads[0].units[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<game::Knight*>(back.squads[0].units[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<game::Marksman*>(back.squads[2].leader.get()), nullptr);
}

TEST_P(EveryFormat, EmptyAndAbsentMembersStayEmptyAndAbsent) {
    kit::Everything original; // empty lists, maps, optionals and pointers
    original.numbers = {};
    const std::string file = vyrk_test::temp_dir() + "/empty." + GetParam();
    ASSERT_TRUE(vyrk::save(original, file, GetParam()));
    kit::Everything back;
    back.numbers = {1, 2}; // an empty list in the file empties it
    back.maybe = 5;        // an absent optional leaves it as it is
    vyrk::bind_report report(true);
    const std::unique_ptr<vyrk::vyrk_node> tree(vyrk::io::load_node(file));
    ASSERT_TRUE(tree);
    ASSERT_TRUE(vyrk::from_node(*tree, back, report)) << report.text();
    EXPECT_TRUE(back.numbers.empty());
    EXPECT_EQ(back.maybe, 5);
    EXPECT_FALSE(back.hero);
    EXPECT_TRUE(back.roster.empty());
}

// What a format cannot carry is refused before anything is written, with the path of
// the member that holds it; what it can carry comes back.
TEST_P(EveryFormat, ValuesTheFormatCannotCarryAreRefusedBeforeWriting) {
    struct attempt {
        const char* what;
        void (*change)(kit::Everything&);
        const char* path; // the node the refusal names
    };
    const attempt attempts[] = {
        {"a newline in a string", [](kit::Everything& e) { e.text = "two\nlines"; }, "everything"},
        {"a map key with a blank", [](kit::Everything& e) { e.counts["two words"] = 1; },
         "everything/counts"},
        {"a map key with a dash", [](kit::Everything& e) { e.places["a-b"] = kit::Point{}; },
         "everything/places/a-b"},
        {"a string with leading blanks", [](kit::Everything& e) { e.text = "  two blanks"; },
         "everything"},
        {"a tag with a newline",
         [](kit::Everything& e) {
             e.crowd.push_back(bind_test::make_unit(0, 1)), e.crowd.back()->tags = {"x\ny"};
         },
         "everything/crowd/0/tags"},
    };
    for (const attempt& a : attempts) {
        SCOPED_TRACE(a.what);
        kit::Everything e;
        a.change(e);
        const std::string file = vyrk_test::temp_dir() + "/refused." + GetParam();
        bool saved = false;
        try {
            saved = vyrk::save(e, file, GetParam());
        } catch (const vyrk::bind_error& ex) {
            EXPECT_EQ(std::string(ex.what()).rfind(std::string(a.path) + ":", 0), 0u) << ex.what();
            EXPECT_EQ(vyrk_test::read_file(file), "") << "nothing may be written";
            std::ifstream probe(file);
            EXPECT_FALSE(probe.good());
            continue;
        }
        ASSERT_TRUE(saved);
        kit::Everything back = vyrk::load<kit::Everything>(file);
        EXPECT_TRUE(same(e, back));
    }
}

INSTANTIATE_TEST_SUITE_P(Bind, EveryFormat, ::testing::ValuesIn(all_formats()),
                         [](const auto& param_info) { return param_info.param; });

// Compact carries every byte: the refusals above are the formats', not the binder's.
TEST(BindRoundTrip, CompactCarriesNewlinesAndAnyKey) {
    kit::Everything e;
    e.text = "two\nlines\r\n\t";
    e.counts["two words-and.dots"] = 1;
    e.counts[""] = 2;
    const std::string file = vyrk_test::temp_dir() + "/any.compact";
    ASSERT_TRUE(vyrk::save(e, file, "compact"));
    EXPECT_TRUE(same(e, vyrk::load<kit::Everything>(file)));
}

// The documented representation: what a person sees and edits.
TEST(BindRoundTrip, TheTreeOfAUnitIsTheDocumentedOne) {
    game::Archer a;
    a.name = "Ana";
    a.hp = 30;
    a.tags = {"undead, cursed", "fast"};
    a.range = 9;
    const std::unique_ptr<vyrk::vyrk_node> n = vyrk::to_node(a);
    std::ostringstream text;
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> ser(
        vyrk::io::create_serializer<vyrk::vyrk_node>("funtxt"));
    ASSERT_TRUE(ser);
    ASSERT_TRUE(ser->serialize(*n, text));
    // funtxt writes one property per line, the lists as nodes of class vyrk::list.
    const std::string s = text.str();
    EXPECT_NE(s.find("archer class=game::Archer"), std::string::npos) << s;
    EXPECT_NE(s.find("\tfaction red\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\trange 9\n"), std::string::npos) << s;
    EXPECT_NE(s.find("tags class=vyrk::list"), std::string::npos) << s;
    EXPECT_NE(s.find("\t0 undead, cursed\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\t1 fast\n"), std::string::npos) << s;

    // A list of bound values has "item" children; a map has children named by key.
    game::World w = bind_test::make_world(1, 2);
    const std::unique_ptr<vyrk::vyrk_node> t = vyrk::to_node(w);
    EXPECT_EQ(t->name(), "world");
    EXPECT_EQ(t->class_name(), "game::World");
    const vyrk::vyrk_node* units = vyrk::find_path(*t, "squads/item/units");
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->class_name(), "vyrk::list");
    ASSERT_EQ(units->children().size(), 2u);
    EXPECT_EQ(units->children()[0]->name(), "item");
    EXPECT_EQ(units->children()[0]->class_name(), "game::Unit");
    EXPECT_EQ(units->children()[1]->class_name(), "game::Archer");
    const vyrk::vyrk_node* tower = vyrk::find_path(*t, "buildings/Tower");
    ASSERT_NE(tower, nullptr);
    EXPECT_EQ(tower->class_name(), "game::Building");
    EXPECT_EQ(tower->get("gold", ""), "-9000000000");
    const vyrk::vyrk_node* at = vyrk::find_child(*tower, "at");
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->get("1", ""), "7");
}

// A person reorders nothing: list elements are read in the order of their numbers,
// whatever order the properties stand in, and gaps close up.
TEST(BindRoundTrip, ListIndicesAreReadInNumericOrder) {
    vyrk::vyrk_node n("route", "kit::Everything");
    auto* numbers = new vyrk::vyrk_node("numbers", "vyrk::list");
    n.children().push_back(numbers);
    const char* keys[] = {"10", "2", "0", "1", "7"};
    for (const char* k : keys) numbers->set(k, k);
    const kit::Everything e = vyrk::from_node<kit::Everything>(n);
    EXPECT_EQ(e.numbers, (std::vector<int>{0, 1, 2, 7, 10}));
}

TEST(BindRoundTrip, PrivateMembersAndVersionsRoundTrip) {
    const kit::Secret s("s3cr3t, really", 7);
    const std::unique_ptr<vyrk::vyrk_node> n = vyrk::to_node(s);
    EXPECT_EQ(n->get("m_code", ""), "s3cr3t, really");
    const kit::Secret back = vyrk::from_node<kit::Secret>(*n);
    EXPECT_EQ(back.code(), "s3cr3t, really");
    EXPECT_EQ(back.tries(), 7);

    const kit::Route r{"A", "B", 12.5};
    const std::unique_ptr<vyrk::vyrk_node> rn = vyrk::to_node(r);
    EXPECT_EQ(rn->get("_version", ""), "2");
    EXPECT_EQ(vyrk::from_node<kit::Route>(*rn, vyrk::bind_mode::strict).metres, 12.5);
}

// The upgrade hook sees every older node before it is bound, and only those.
TEST(BindRoundTrip, TheUpgradeHookTurnsOldNodesIntoNewOnes) {
    struct version_case {
        const char* version; // null: no "_version" at all
        const char* key;
        const char* value;
        double metres;
    };
    const version_case cases[] = {
        {nullptr, "feet", "100", 30.48},
        {"1", "feet", "10", 3.048},
        {"2", "metres", "5", 5},
        {"2", "feet", "10", 0}, // a current node is not upgraded: "feet" is unknown
    };
    for (const version_case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "none");
        vyrk::vyrk_node n("route", "kit::Route");
        if (c.version) n.set("_version", c.version);
        n.set(c.key, c.value);
        vyrk::bind_report report;
        kit::Route r;
        EXPECT_TRUE(vyrk::from_node(n, r, report));
        EXPECT_DOUBLE_EQ(r.metres, c.metres);
        EXPECT_EQ(report.empty(), c.metres != 0) << report.text();
        EXPECT_EQ(n.get(c.key, ""), c.value) << "the caller's node is left as it was";
    }
}

} // namespace

namespace {

// Threads that save and load at once share the registries and nothing else.
TEST(BindRoundTrip, ThreadsSaveAndLoadAtOnce) {
    const std::string dir = vyrk_test::temp_dir();
    const game::World original = bind_test::make_world(3, 8);
    std::vector<std::string> faults(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < faults.size(); ++t)
        threads.emplace_back([&, t] {
            const std::string format =
                vyrk_test::built_formats()[t % vyrk_test::built_formats().size()];
            const std::string file = dir + "/world" + std::to_string(t) + "." + format;
            for (int round = 0; round < 10 && faults[t].empty(); ++round) {
                try {
                    if (!vyrk::save(original, file, format)) faults[t] = "not saved";
                    const ::testing::AssertionResult same_world =
                        same(original, vyrk::load<game::World>(file));
                    if (!same_world) faults[t] = same_world.message();
                } catch (const std::exception& e) {
                    faults[t] = e.what();
                }
            }
        });
    for (std::thread& th : threads) th.join();
    for (const std::string& f : faults) EXPECT_EQ(f, "");
}

} // namespace
