/*
 * Exercises the registry that keeps factories per base type, and classload on top of it: aliases,
 * registration, the plug-in fallback, trace lines and exceptions. Tests register circles and
 * squares under string keys, then ask for them either directly with create or through load, which
 * takes the classload route with its fallback and exception handling. The registry is one instance
 * for the whole process and no test removes a key, while the first registration of a key wins. A
 * new test therefore needs keys that no other test registers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "cl_test_types.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/classload.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/trace.hpp"

using cltest::shape;
typedef vyrk::fac::factory_mgr<shape> shape_registry;

namespace {

// Counts live circles only; squares leave it alone. Tests compare it with a value taken just
// before, not with zero.
int g_live_shapes = 0;

struct circle : shape {
    circle() { ++g_live_shapes; }
    ~circle() override { --g_live_shapes; }
    std::string kind() const override { return "circle"; }
};
struct square : shape {
    std::string kind() const override { return "square"; }
};

shape* make_square() { return new square; }
// Together the four throwing factories cover the cases classload tells apart: a standard
// exception, a value that is no exception object, a library exception and a ready
// factory_exception.
shape* throw_runtime() { throw std::runtime_error("runtime boom"); }
shape* throw_int() { throw 42; }
shape* throw_io() { throw vyrk::io_exception("io boom", "reader.ll", 9); }
shape* throw_factory() { throw vyrk::factory_exception("already a factory error"); }

// Takes ownership of the raw pointer classload returns. A null result becomes an empty pointer, so
// callers can test it as a bool.
std::unique_ptr<shape> load(const std::string& key) {
    return std::unique_ptr<shape>(vyrk::cl::classload<shape>(key));
}

// Trace lines of one test go to a string; the mask and stream are put back after.
class ClassloadTrace : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is shared by all tests of this fixture, so lines left by an earlier one must go
        // before tracing is sent here.
        sink().str("");
        vyrk::trace_stream(sink());
    }
    void TearDown() override { vyrk::trace_stream(std::cerr); }
    static std::ostringstream& sink() {
        static std::ostringstream s;
        return s;
    }
    // Gives one string per trace entry, the mask name and the first line of the message, and drops
    // file and line number so that moved code breaks no test. An entry "VYRK_TRACE[TRACE_FACTORY]:
    // a.cpp:12:" followed by a tabbed "classload<Base>(x)" line becomes "TRACE_FACTORY
    // classload<Base>(x)" with its newline.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        static const std::regex entry(
            "VYRK_TRACE\\[([A-Z_]+)\\]: [^\\n]*:[0-9]+:\\n\\t([^\\n]*\\n)");
        // The regex iterators point into this string, so it has to be a named copy that outlives
        // the loop.
        const std::string t = sink().str();
        for (std::sregex_iterator it(t.begin(), t.end(), entry), end; it != end; ++it)
            out.push_back((*it)[1].str() + " " + (*it)[2].str());
        return out;
    }
    // Destroyed with the fixture, after TearDown: it restores the plug-in path a test has changed
    // and fetches any error still pending, so neither reaches the next test.
    cltest::plugin_path_guard m_path_guard;
};

} // namespace

TEST(FactoryRegistry, CreatesThroughAliasChains) {
    vyrk::cl::classloader_register<shape, circle>("reg.circle");
    shape_registry& reg = shape_registry::instance();
    reg.aliases().alias("round", "reg.circle");
    reg.aliases().alias("very_round", "round");

    // The last key needs two steps: very_round to round, then round to reg.circle.
    for (const char* key : {"reg.circle", "round", "very_round"}) {
        EXPECT_TRUE(reg.provides(key)) << key;
        std::unique_ptr<shape> s(reg.create(key));
        ASSERT_TRUE(s) << key;
        EXPECT_EQ(s->kind(), "circle");
    }
    EXPECT_EQ(&reg, &shape_registry::instance()) << "one registry per base type";
}

TEST(FactoryRegistry, UnregisteredKeyGivesNullSilently) {
    shape_registry& reg = shape_registry::instance();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(reg.create("reg.nobody"), nullptr);
    EXPECT_FALSE(reg.provides("reg.nobody"));
    // Unlike create, load goes on to search for a plug-in; that failure has to stay off stderr as
    // well.
    EXPECT_EQ(load("reg.nobody"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(FactoryRegistry, AliasLoopsCreateOnlyWhatTheKeyItselfNames) {
    shape_registry& reg = shape_registry::instance();
    reg.aliases().alias("reg.loop_a", "reg.loop_b");
    reg.aliases().alias("reg.loop_b", "reg.loop_a");
    reg.aliases().alias("reg.self", "reg.self");
    // Expansion has to end although the aliases form a ring, here of two keys and below of one.
    EXPECT_EQ(reg.create("reg.loop_a"), nullptr);
    EXPECT_EQ(reg.create("reg.self"), nullptr);
    EXPECT_FALSE(reg.provides("reg.loop_b"));

    // The alias from loop_a to loop_b is still in place. Following the ring from loop_a leads back
    // to loop_a, which now has a factory, so create succeeds.
    reg.register_factory("reg.loop_a", &make_square);
    std::unique_ptr<shape> s(reg.create("reg.loop_a"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind(), "square");
    EXPECT_FALSE(reg.provides("reg.loop_b")) << "b expands to itself, which is not registered";
}

TEST(FactoryRegistry, FirstRegistrationWins) {
    vyrk::cl::classloader_register<shape, circle>("reg.first");
    vyrk::cl::classloader_register<shape, square>("reg.first");
    vyrk::cl::classloader_register<shape>("reg.first", &make_square);
    // A circle shows that both later calls, one naming a subtype and one passing a function, were
    // ignored without an exception.
    std::unique_ptr<shape> s(shape_registry::instance().create("reg.first"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind(), "circle");
}

namespace {
// An empty tag that gives the specialisation below a placeholder of its own.
struct registered_statically {};
} // namespace

// Registered before main runs, in the way a source file that provides classes does it,
// with the form that names the subtype and gives its own factory.
template <>
bool vyrk::cl::vyrk_factory_reg_context<registered_statically>::placeholder =
    (vyrk::cl::classloader_register<shape, square>("reg.static", &make_square), true);

TEST(FactoryRegistry, StaticRegistrationContextRunsBeforeMain) {
    // The initialiser registers first and then yields true through the comma operator, so true
    // here means the registration has run.
    EXPECT_TRUE(vyrk::cl::vyrk_factory_reg_context<registered_statically>::placeholder);
    std::unique_ptr<shape> s(load("reg.static"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind(), "square");
}

TEST(FactoryRegistry, DestroyDeletesAndIgnoresNull) {
    vyrk::cl::classloader_register<shape, circle>("reg.destroy");
    shape_registry& reg = shape_registry::instance();
    reg.destroy(nullptr);
    const int before = g_live_shapes;
    shape* s = reg.create("reg.destroy");
    EXPECT_EQ(g_live_shapes, before + 1);
    // The registry deletes the object itself, which is why s is a raw pointer here; a unique_ptr
    // would delete it a second time.
    reg.destroy(s);
    EXPECT_EQ(g_live_shapes, before);
}

TEST(FactoryRegistry, AliasTablesAreSeparatePerBaseType) {
    struct other_base {
        virtual ~other_base() {}
    };
    shape_registry::instance().aliases().alias("reg.sep", "reg.circle");
    // A key without an alias expands to itself, so getting "reg.sep" back shows that the alias
    // made for shape is not visible here.
    EXPECT_EQ(vyrk::fac::factory_mgr<other_base>::instance().aliases().expand("reg.sep"),
              "reg.sep");
    EXPECT_EQ(vyrk::fac::factory_mgr<other_base>::instance().factory_map().size(), 0u);
}

TEST(CreateHook, MakesTheSubclass) {
    std::unique_ptr<shape> s(vyrk::fac::create_hook<shape, square>::create());
    EXPECT_EQ(s->kind(), "square");
}

TEST_F(ClassloadTrace, RegistrationLine) {
    // Has to stand before the registrations, since the lines are written while they run. Both
    // forms of the call give the same "Base,Sub" text.
    vyrk::trace_mask_changer on(vyrk::TRACE_FACTORY_REG);
    vyrk::cl::classloader_register<shape, circle>("trace.reg");
    vyrk::cl::classloader_register<shape>("trace.reg2", &make_square);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "TRACE_FACTORY_REG classloader_register<Base,Sub>(trace.reg, (FACTORY*))\n",
                  "TRACE_FACTORY_REG classloader_register<Base,Sub>(trace.reg2, (FACTORY*))\n"}));
}

TEST_F(ClassloadTrace, LookupLineOnlyWithMask0x200) {
    // This mask lets only the lookup line through: neither the registration nor the plug-in search
    // for the missing key leaves a line.
    vyrk::trace_mask_changer on(0x200);
    vyrk::cl::classloader_register<shape, circle>("trace.lookup");
    EXPECT_TRUE(load("trace.lookup"));
    EXPECT_FALSE(load("trace.missing"));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"TRACE_FACTORY classload<Base>(trace.lookup)\n",
                                        "TRACE_FACTORY classload<Base>(trace.missing)\n"}));
}

TEST_F(ClassloadTrace, PluginFallbackLinesForAMissingKey) {
    // The plug-in mask brings the lookup line along, so three lines are expected for a missing
    // key.
    vyrk::trace_mask_changer on(vyrk::TRACE_FACTORY_PLUGINS);
    EXPECT_FALSE(load("trace.absent"));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "TRACE_FACTORY classload<Base>(trace.absent)\n",
                  "TRACE_FACTORY_PLUGINS Factory does not provide 'trace.absent'. Trying to find "
                  "plugin...\n",
                  "TRACE_FACTORY_PLUGINS Plugin load failed for 'trace.absent': "
                  "vyrk::plugin::open(trace.absent): No DLL found in vyrk::plugin::path().\n"}));
    EXPECT_EQ(vyrk::plugin::last_error(), "") << "writing the line fetched the error";
}

TEST_F(ClassloadTrace, ErrorTextIsKeptWhenThePluginLineIsOff) {
    vyrk::trace_mask_changer off(0);
    EXPECT_FALSE(load("trace.absent2"));
    // With the plug-in line masked out nothing has fetched the error yet, so the caller can still
    // read it here.
    EXPECT_EQ(vyrk::plugin::last_error(),
              "vyrk::plugin::open(trace.absent2): No DLL found in vyrk::plugin::path().");
    EXPECT_EQ(sink().str(), "");
}

TEST_F(ClassloadTrace, RegisteredKeyTriesNoPlugin) {
    vyrk::trace_mask_changer on(vyrk::TRACE_FACTORY_PLUGINS);
    vyrk::cl::classloader_register<shape, square>("trace.present");
    std::unique_ptr<shape> s = load("trace.present");
    ASSERT_TRUE(s);
    // The lookup line alone, with the plug-in mask on, proves that the fallback was not entered.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"TRACE_FACTORY classload<Base>(trace.present)\n"}));
}

// The fallback only looks for a plain file name in the path's directories. The
// directory holds a file for every key below, so a search that took the key as a
// path, or searched "." and "..", would find something and try to load it.
TEST_F(ClassloadTrace, FallbackTakesOnlyPlainNamesFromThePathDirectories) {
    const std::string dir = vyrk_test::temp_dir();
    ASSERT_EQ(system(("mkdir -p '" + dir + "/sub'").c_str()), 0);
    vyrk_test::write_file(dir + "/notlib.dll", "not a library\n");
    vyrk_test::write_file(dir + "/sub/inner.dll", "not a library\n");
    // On POSIX systems a backslash is an ordinary character in a file name, so this file lies in
    // dir itself and not in sub.
    vyrk_test::write_file(dir + "/sub\\inner.dll", "not a library\n");
    vyrk::plugin::path().add_path(dir);

    vyrk::trace_mask_changer on(vyrk::TRACE_FACTORY_PLUGINS);
    for (const std::string& key :
         {dir + "/notlib.dll", std::string("sub/inner"), std::string("sub\\inner"),
          std::string("."), std::string(".."), std::string("")}) {
        // Emptied for each key, so that the entries counted and indexed below belong to this key
        // alone.
        sink().str("");
        EXPECT_FALSE(load(key));
        ASSERT_EQ(messages().size(), 3u) << key;
        EXPECT_EQ(messages()[2], "TRACE_FACTORY_PLUGINS Plugin load failed for '" + key +
                                     "': vyrk::plugin::open(" + key +
                                     "): No DLL found in vyrk::plugin::path().\n");
    }

    // A plain name is searched along the path, with the extensions.
    sink().str("");
    // Here notlib.dll is found but is no library, so the error changes from "No DLL found" to
    // "Error opening DLL", which proves the search reached the file.
    EXPECT_FALSE(load("notlib"));
    // Looks in the raw sink because this message spans several lines and messages() keeps only the
    // first. The match stops at "dlerror()=", as the text after it comes from the system.
    EXPECT_NE(sink().str().find("\tPlugin load failed for 'notlib': vyrk::plugin::open(notlib): "
                                "Error opening DLL:\nfile=" +
                                dir + "/notlib.dll\nLoadModule() error code=0\ndlerror()="),
              std::string::npos)
        << sink().str();
}

TEST(ClassloadExceptions, StandardExceptionBecomesFactoryException) {
    vyrk::cl::classloader_register<shape>("ex.runtime", &throw_runtime);
    try {
        load("ex.runtime");
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "no exception";
    } catch (const vyrk::factory_exception& e) {
        EXPECT_STREQ(e.what(), "runtime boom");
    }
}

TEST(ClassloadExceptions, UnknownExceptionBecomesLocatedFactoryException) {
    vyrk::cl::classloader_register<shape>("ex.int", &throw_int);
    try {
        load("ex.int");
        FAIL() << "no exception";
    } catch (const vyrk::factory_exception& e) {
        const std::string what = e.what();
        // A thrown int carries no text, so the message is built from the key and the source
        // position; the pattern leaves the line number open.
        EXPECT_TRUE(std::regex_match(
            what, std::regex("src/classload/classload\\.cpp:[0-9]+: Unknown exception: Factory "
                             "load failed for class 'ex\\.int'\\.")))
            << what;
    }
}

TEST(ClassloadExceptions, LibraryExceptionsPassWithTheirType) {
    vyrk::cl::classloader_register<shape>("ex.io", &throw_io);
    vyrk::cl::classloader_register<shape>("ex.factory", &throw_factory);
    try {
        load("ex.io");
        FAIL() << "no exception";
    } catch (const vyrk::vyrk_exception& e) {
        // The handler catches the base type, and typeid on the reference gives the dynamic type,
        // so an exception converted on the way would show up here.
        EXPECT_EQ(typeid(e), typeid(vyrk::io_exception));
        EXPECT_STREQ(e.what(), "reader.ll:9: io boom");
    }
    try {
        load("ex.factory");
        FAIL() << "no exception";
    } catch (const vyrk::vyrk_exception& e) {
        // A factory_exception arrives with its text unchanged, not wrapped in a second one.
        EXPECT_EQ(typeid(e), typeid(vyrk::factory_exception));
        EXPECT_STREQ(e.what(), "already a factory error");
    }
}

TEST(ClassloadExceptions, ObjectFactoryIsTheSameAlgorithm) {
    vyrk::cl::classloader_register<shape, square>("ex.plain");
    std::unique_ptr<shape> s(vyrk::cl::object_factory<shape>()("ex.plain"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind(), "square");
    // A missing key gives null here too, as with classload, and not an exception.
    EXPECT_EQ(vyrk::cl::object_factory<shape>()("ex.never_registered"), nullptr);
}
