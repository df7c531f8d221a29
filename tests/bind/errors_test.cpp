// What binding says about documents that do not fit the types: the documented
// messages, every problem at once, strict mode, and the class names that may not
// create anything.

#include <gtest/gtest.h>

#include <fstream>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define VYRK_TEST_HAVE_VALGRIND_H 1
#endif

#include "bind/bind_fixtures.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/plugin.hpp"
#include "vyrk/vyrk.hpp"

namespace app {
// Bound inside its own namespace (the game types are bound at global scope).
struct Settings {
    std::string theme = "dark";
    int volume = 7;
    std::vector<std::string> recent;
};
VYRK_BIND(Settings, "app::Settings", theme, volume, recent)

// A typo in the list of required members.
struct Window {
    int width = 0;
};
// The misspelt name in the line after this has to stay: ARequiredNameThatIsNoMemberIsFound expects
// the mismatch to be reported when a Window is read, not when this is compiled.
VYRK_BIND(Window, "app::Window", width)
VYRK_BIND_REQUIRED(Window, widht)
} // namespace app

namespace {

// The child at `index` of `n`, for walking a tree by list positions.
vyrk::vyrk_node& at(vyrk::vyrk_node& n, std::size_t index) { return *n.children().at(index); }
// The result is dereferenced unchecked, so the child must exist in the tree.
vyrk::vyrk_node& child(vyrk::vyrk_node& n, const char* name) { return *vyrk::find_child(n, name); }

// The node of world/squads/3/units/17 in the tree of a world of 4 squads of 18 units.
vyrk::vyrk_node& unit_17(vyrk::vyrk_node& world) {
    // In that world this unit has n = 3 * 18 + 17 = 71, and 71 % 4 = 3 makes it a Marksman. A
    // fault in a member of another class therefore has to change the class name first.
    return at(child(at(child(world, "squads"), 3), "units"), 17);
}

// Turns the outcome into one string, so a table can hold messages and successes alike: the text of
// the bind_error, or "(bound)" if nothing was thrown. Other exceptions pass through and fail the
// calling test.
std::string bind_failure(const vyrk::vyrk_node& tree,
                         vyrk::bind_mode mode = vyrk::bind_mode::lenient) {
    try {
        vyrk::from_node<game::World>(tree, mode);
    } catch (const vyrk::bind_error& e) {
        EXPECT_FALSE(e.problems().empty());
        return e.what();
    }
    return "(bound)";
}

// Each fault in the unit at world/squads/3/units/17, and the message it gives.
TEST(BindErrors, EachFaultGivesItsDocumentedMessage) {
    struct fault_case {
        const char* what;
        void (*damage)(vyrk::vyrk_node& unit);
        const char* message;
    };
    // 2147483648 is one past the largest int, and 300 is past the 255 of an unsigned char. A class
    // bound for another base gives "is not a game::Unit", while one the binding does not know
    // gives "unknown class", even where the library has a class of that name. The last row is no
    // fault: a control character in a string element binds, hence "(bound)".
    const fault_case cases[] = {
        {"wrong type", [](vyrk::vyrk_node& u) { u.set("hp", "lots"); },
         "world/squads/3/units/17: 'hp' is \"lots\", expected a whole number from -2147483648 "
         "to 2147483647"},
        {"out of range", [](vyrk::vyrk_node& u) { u.set("hp", "2147483648"); },
         "world/squads/3/units/17: 'hp' is \"2147483648\", expected a whole number from "
         "-2147483648 to 2147483647"},
        {"out of range, small type",
         [](vyrk::vyrk_node& u) { u.class_name("game::Marksman"), u.set("scope", "300"); },
         "world/squads/3/units/17: 'scope' is \"300\", expected a whole number from 0 to 255"},
        {"not a number", [](vyrk::vyrk_node& u) { u.set("x", "1,5"); },
         "world/squads/3/units/17: 'x' is \"1,5\", expected a number"},
        {"enum by name", [](vyrk::vyrk_node& u) { u.set("faction", "green"); },
         "world/squads/3/units/17: 'faction' is \"green\", expected one of red, blue, "
         "neutral_grey"},
        {"bool", [](vyrk::vyrk_node& u) { u.class_name("game::Knight"), u.set("mounted", "yes"); },
         "world/squads/3/units/17: 'mounted' is \"yes\", expected true or false"},
        {"unknown class", [](vyrk::vyrk_node& u) { u.class_name("game::Dragon"); },
         "world/squads/3/units/17: unknown class 'game::Dragon', expected a game::Unit"},
        {"class of an unrelated base", [](vyrk::vyrk_node& u) { u.class_name("game::Banner"); },
         "world/squads/3/units/17: class 'game::Banner' is not a game::Unit"},
        {"bound, but no unit", [](vyrk::vyrk_node& u) { u.class_name("game::Building"); },
         "world/squads/3/units/17: class 'game::Building' is not a game::Unit"},
        {"a registered class of another base",
         [](vyrk::vyrk_node& u) { u.class_name("vyrk::io::compact_serializer"); },
         "world/squads/3/units/17: unknown class 'vyrk::io::compact_serializer', expected a "
         "game::Unit"},
        {"an element of a list of values",
         [](vyrk::vyrk_node& u) { child(u, "tags").set("1", "\x01"); }, "(bound)"},
    };
    game::World w = bind_test::make_world(4, 18);
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each row, so the damage of one case cannot show up in the next message.
        const std::unique_ptr<vyrk::vyrk_node> tree = vyrk::to_node(w);
        c.damage(unit_17(*tree));
        EXPECT_EQ(bind_failure(*tree), c.message);
    }
}

TEST(BindErrors, MissingRequiredMembersAndWrongCounts) {
    game::World w = bind_test::make_world(1, 1);
    std::unique_ptr<vyrk::vyrk_node> tree = vyrk::to_node(w);
    // kind is the one member of Building listed as required; without that the default "farm" would
    // fill the gap silently.
    child(child(*tree, "buildings"), "Tower").unset("kind");
    EXPECT_EQ(bind_failure(*tree), "world/buildings/Tower: 'kind' is missing (required)");

    tree = vyrk::to_node(w);
    // The array holds elements 0 and 1, so key 2 makes a third where exactly two fit.
    child(child(child(*tree, "buildings"), "Tower"), "at").set("2", "5");
    EXPECT_EQ(bind_failure(*tree), "world/buildings/Tower/at: 3 elements, expected 2");

    // Not required: a missing member keeps its initialiser.
    tree = vyrk::to_node(w);
    tree->unset("title");
    // children() holds raw pointers. Each node must be deleted before clear(), which frees no
    // nodes, and the list must be emptied afterwards so that no dangling pointer stays in the
    // tree.
    for (vyrk::vyrk_node* squad : child(*tree, "squads").children()) delete squad;
    child(*tree, "squads").children().clear();
    const game::World back = vyrk::from_node<game::World>(*tree);
    EXPECT_EQ(back.title, "untitled");
    EXPECT_TRUE(back.squads.empty());
}

TEST(BindErrors, ARequiredNameThatIsNoMemberIsFound) {
    vyrk::vyrk_node n("window", "app::Window");
    n.set("width", "3");
    try {
        vyrk::from_node<app::Window>(n);
        ADD_FAILURE() << "the typo went unnoticed";
    } catch (const vyrk::bind_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "window: VYRK_BIND_REQUIRED of app::Window names a member that its binding "
                  "does not have");
    }
}

TEST(BindErrors, TheReportListsEveryProblemAtOnce) {
    vyrk::vyrk_node n("settings", "app::Settings");
    // From here the tree collects one fatal problem and three that are not: a bad value, then a
    // key that is no member, a list key that is no index, and a child no member takes.
    n.set("volume", "loud");
    n.set("them", "light"); // a typo
    n.set("theme", "light");
    auto* recent = new vyrk::vyrk_node("recent", "vyrk::list");
    recent->set("0", "a.txt");
    recent->set("first", "b.txt");
    n.children().push_back(recent);
    n.children().push_back(new vyrk::vyrk_node("window", "ui::Window"));

    app::Settings s;
    vyrk::bind_report report;
    // The report form returns false because of the one bad value; the unknown names alone would
    // let it return true, since they are not fatal in lenient mode.
    EXPECT_FALSE(vyrk::from_node(n, s, report));
    EXPECT_EQ(report.text(),
              "settings: 'volume' is \"loud\", expected a whole number from -2147483648 to "
              "2147483647\n"
              "settings/recent: unknown key 'first' (\"b.txt\") in a list, expected an index 0, "
              "1, ...\n"
              "settings: unknown key 'them' (\"light\")\n"
              "settings: unknown child 'window'\n");
    EXPECT_EQ(report.errors(), 1u);
    ASSERT_EQ(report.problems().size(), 4u);
    EXPECT_EQ(report.problems()[0].kind, vyrk::bind_problem_kind::wrong_value);
    EXPECT_EQ(report.problems()[0].key, "volume");
    EXPECT_EQ(report.problems()[0].value, "loud");
    EXPECT_EQ(report.problems()[2].kind, vyrk::bind_problem_kind::unknown_key);
    EXPECT_FALSE(report.problems()[2].fatal);
    // Everything that did bind is in the object; the bad value kept its initialiser.
    EXPECT_EQ(s.theme, "light");
    EXPECT_EQ(s.volume, 7);
    EXPECT_EQ(s.recent, std::vector<std::string>{"a.txt"});

    // Unknown keys alone: lenient binds, strict refuses and says why.
    n.set("volume", "3");
    EXPECT_EQ(vyrk::from_node<app::Settings>(n).volume, 3);
    try {
        vyrk::from_node<app::Settings>(n, vyrk::bind_mode::strict);
        ADD_FAILURE() << "strict mode took unknown keys";
    } catch (const vyrk::bind_error& e) {
        // The message gives the first problem and counts the others, so three problems read as one
        // "and 2 more".
        EXPECT_EQ(std::string(e.what()),
                  "settings/recent: unknown key 'first' (\"b.txt\") in a list, expected an "
                  "index 0, 1, ... (and 2 more problems)");
        EXPECT_EQ(e.problems().size(), 3u);
    }
}

TEST(BindErrors, BindErrorIsALibraryException) {
    vyrk::vyrk_node n("settings", "app::Settings");
    n.set("volume", "");
    try {
        vyrk::from_node<app::Settings>(n);
        ADD_FAILURE() << "no error";
    } catch (const vyrk::vyrk_exception& e) {
        // The reference keeps the dynamic type, so code that catches only vyrk_exception can still
        // get at the full bind_error.
        EXPECT_NE(dynamic_cast<const vyrk::bind_error*>(&e), nullptr);
        EXPECT_EQ(std::string(e.what()),
                  "settings: 'volume' is \"\", expected a whole number from -2147483648 to "
                  "2147483647");
    }
}

TEST(BindErrors, NewerVersionsAreRefused) {
    vyrk::vyrk_node n("route", "kit::Route");
    struct version_case {
        const char* version;
        const char* message;
    };
    // Route is bound as version 2, so 3 is the first number too new; text that is no number is
    // refused as well instead of being taken for an unversioned file.
    const version_case cases[] = {
        {"3", "route: version 3 of kit::Route is newer than this program's 2"},
        {"two", "route: '_version' is \"two\", expected a version number"},
    };
    for (const version_case& c : cases) {
        n.set("_version", c.version);
        try {
            vyrk::from_node<kit::Route>(n);
            ADD_FAILURE() << c.version;
        } catch (const vyrk::bind_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(BindErrors, WhatHasNoRepresentationIsRefusedWhenWriting) {
    kit::Everything e;
    // Only this element is reported, although the member hero is null as well: a null pointer is
    // accepted as a member but not inside a list or map.
    e.crowd.push_back(nullptr);
    try {
        vyrk::to_node(e);
        ADD_FAILURE() << "a null element was written";
    } catch (const vyrk::bind_error& ex) {
        EXPECT_EQ(std::string(ex.what()),
                  "everything/crowd/0: a null pointer has no representation in a list or map");
    }
    kit::Everything f;
    // Faction names the values 0 to 2, and an enum class can hold any int, so 9 is a legal value
    // without a name. The message gives the path of the object, not of the member.
    f.side = static_cast<game::Faction>(9);
    try {
        vyrk::to_node(f);
        ADD_FAILURE() << "a nameless enum value was written";
    } catch (const vyrk::bind_error& ex) {
        EXPECT_EQ(std::string(ex.what()),
                  "everything: the value 9 has no name in its VYRK_BIND_ENUM");
    }
}

// A class name from a document reaches only the registry of the pointer's base: with a
// plug-in path that holds a file of that name, nothing is opened.
TEST(BindSafety, AClassNameNeverStartsAPlugInSearch) {
    const std::string dir = vyrk_test::temp_dir();
    vyrk_test::write_file(dir + "/game::Dragon.dll", "not a library");
    vyrk_test::write_file(dir + "/game::Dragon", "not a library");
    vyrk::plugin::path().set_path(dir);
    // Any text left by earlier plug-in use must be gone here, or the later check for an empty
    // error would fail for an unrelated reason.
    vyrk::plugin::last_error();

    game::World w = bind_test::make_world(4, 18);
    const std::unique_ptr<vyrk::vyrk_node> tree = vyrk::to_node(w);
    unit_17(*tree).class_name("game::Dragon");
    EXPECT_EQ(bind_failure(*tree),
              "world/squads/3/units/17: unknown class 'game::Dragon', expected a game::Unit");
    EXPECT_EQ(vyrk::plugin::last_error(), "") << "a plug-in was looked for";
    // The path is reached without an object of this test, so the directory must not stay set for
    // later tests in the same process.
    vyrk::plugin::path().set_path(std::string());
}

// Ten million elements take 1.5 GB as a tree; under the sanitizers and valgrind,
// which multiply that, one million show the same.
std::size_t huge_list_size() {
#if defined(__SANITIZE_ADDRESS__)
    return 1000000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Some compilers answer __has_feature instead of defining a macro for the sanitizer. The
    // question sits in a nested #if, since a compiler without it could not parse the expression.
    return 1000000;
#endif
#endif
#if defined(VYRK_TEST_HAVE_VALGRIND_H)
    // Valgrind runs an ordinary build, so it can only be detected while the program runs.
    if (RUNNING_ON_VALGRIND) return 1000000;
#endif
    return 10000000;
}

// Hostile shapes: huge lists, nesting as deep as the readers allow, values of every
// kind in places of every kind. Errors or data, never a crash.
TEST(BindSafety, HugeListsAndDeepNestingGiveDataOrErrors) {
    {
        const std::size_t huge = huge_list_size();
        vyrk::vyrk_node n("settings", "app::Settings");
        auto* recent = new vyrk::vyrk_node("recent", "vyrk::list");
        n.children().push_back(recent);
        // A bare node is no string value, so each one counts as an unknown child; this is not
        // fatal and the binding still succeeds.
        for (std::size_t i = 0; i < huge; ++i)
            recent->children().push_back(new vyrk::vyrk_node("item"));
        vyrk::bind_report report;
        app::Settings s;
        EXPECT_TRUE(vyrk::from_node(n, s, report));
        // The report lists max_listed problems and only counts the rest, so the list does not grow
        // with the input.
        EXPECT_EQ(report.problems().size(), vyrk::bind_report::max_listed);
        EXPECT_EQ(report.not_listed(), huge - vyrk::bind_report::max_listed);
    }
    {
        // A unit whose tags list nests unknown children 4000 deep.
        game::Unit u;
        std::unique_ptr<vyrk::vyrk_node> n = vyrk::to_node(u);
        vyrk::vyrk_node* at_node = vyrk::find_child(*n, "tags");
        for (int i = 0; i < 4000; ++i) {
            auto* c = new vyrk::vyrk_node("tags", "vyrk::list");
            at_node->children().push_back(c);
            at_node = c;
        }
        vyrk::bind_report report;
        game::Unit back;
        EXPECT_TRUE(vyrk::from_node(*n, back, report));
        // One line for 4000 levels: the binding names the outermost unknown child and does not
        // report what lies below it.
        EXPECT_EQ(report.text(), "unit/tags: unknown child 'tags' in a list of values\n");
    }
    {
        // A type that holds itself, nested as deep as the readers allow.
        std::unique_ptr<vyrk::vyrk_node> n(new vyrk::vyrk_node("outline", "kit::Outline"));
        vyrk::vyrk_node* at_node = n.get();
        // Each round adds two tree levels, a kids list and an Outline in it, so the 4000 nested
        // objects go far past the limit of 512 while the tree is about 8000 deep.
        for (int i = 0; i < 4000; ++i) {
            auto* kids = new vyrk::vyrk_node("kids", "vyrk::list");
            at_node->children().push_back(kids);
            auto* item = new vyrk::vyrk_node("item", "kit::Outline");
            kids->children().push_back(item);
            at_node = item;
        }
        try {
            vyrk::from_node<kit::Outline>(*n);
            ADD_FAILURE() << "no limit";
        } catch (const vyrk::bind_error& e) {
            EXPECT_EQ(std::string(e.what()).find("outline/kids/0/kids/0/"), 0u);
            EXPECT_NE(std::string(e.what()).find(": nested more than 512 objects deep"),
                      std::string::npos);
        }
    }
}

} // namespace

namespace {

// The forms that throw nothing say the same in a report.
TEST(BindErrors, TheNonThrowingFormsReportWhatTheOthersThrow) {
    const std::string dir = vyrk_test::temp_dir();
    vyrk::bind_report report;
    kit::Everything e;
    e.crowd.push_back(nullptr);
    // The problem goes into the report and the result is null. The report is not cleared between
    // calls, so the save that follows adds its own copy and the count becomes two.
    EXPECT_EQ(vyrk::to_node(e, report), nullptr);
    EXPECT_FALSE(vyrk::save(e, dir + "/null.funtxt", "funtxt", report));
    ASSERT_EQ(report.problems().size(), 2u);
    EXPECT_EQ(report.problems()[1].text,
              "everything/crowd/0: a null pointer has no representation in a list or map");
    EXPECT_EQ(report.problems()[1].kind, vyrk::bind_problem_kind::unwritable);

    report.clear();
    kit::Everything keys;
    // The key with a blank is the only thing changed from the defaults, and it makes wesnoth
    // refuse the object.
    keys.counts["two words"] = 1;
    EXPECT_FALSE(vyrk::save(keys, dir + "/keys.wesnoth", "wesnoth", report));
    EXPECT_EQ(report.text(), "everything/counts: wesnoth cannot carry it; nothing written to " +
                                 dir + "/keys.wesnoth\n");
    EXPECT_EQ(vyrk_test::read_file(dir + "/keys.wesnoth"), "");

    report.clear();
    EXPECT_FALSE(vyrk::save(keys, dir + "/keys.x", "no_such_format", report));
    EXPECT_EQ(report.text(), "no format 'no_such_format' to save " + dir + "/keys.x\n");

    report.clear();
    app::Settings s;
    EXPECT_FALSE(vyrk::load(dir + "/missing.funtxt", s, report));
    EXPECT_EQ(report.text(), dir + "/missing.funtxt: the file does not exist\n");
    EXPECT_EQ(report.problems()[0].kind, vyrk::bind_problem_kind::unreadable);

    // A damaged document: the reader's message at its place (compact has places).
    report.clear();
    vyrk_test::write_file(dir + "/bad.compact", "51191011\nf1\x01");
    EXPECT_FALSE(vyrk::load(dir + "/bad.compact", s, report));
    ASSERT_EQ(report.problems().size(), 1u);
    // rfind with position 0 tests only the start of the text, here the file name and the second
    // line; the rest of the reader's wording is left open.
    EXPECT_EQ(report.problems()[0].text.rfind(dir + "/bad.compact:2:", 0), 0u) << report.text();

    report.clear();
    // Asserted, since the load below needs the file. The single element holds a comma and a blank,
    // so splitting on either would give two.
    ASSERT_TRUE(
        vyrk::save(app::Settings{"light", 2, {"a, b"}}, dir + "/s.parens", "parens", report));
    EXPECT_TRUE(vyrk::load(dir + "/s.parens", s, report)) << report.text();
    EXPECT_EQ(s.recent, std::vector<std::string>{"a, b"});
    EXPECT_TRUE(report.empty());
}

} // namespace
