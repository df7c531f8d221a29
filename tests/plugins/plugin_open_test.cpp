/*
 * Checks how plug-in modules are found and opened, first by explicit open() calls and then by the
 * class loader's fallback for a key that nobody has registered. A module registers its class as it
 * loads, so each test looks at the registry before and after to see whether a load took place. The
 * fixture restores the search path and working directory but not the registry, so every test uses
 * a plug-in key of its own. The last test compares the registry seen by a plug-in with the one
 * seen by the program.
 */
#include <dlfcn.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "plugin_test_support.hpp"
#include "vyrk/trace.hpp"

using namespace plugtest;

namespace {
// Takes ownership of what classload returns; the pointer is empty when no class could be found for
// the key, which the tests below read as "nothing was loaded".
std::unique_ptr<TestBase> load(const std::string& key) {
    return std::unique_ptr<TestBase>(vyrk::cl::classload<TestBase>(key));
}
} // namespace

TEST_F(PluginTest, OpenByFullPathRunsTheRegistration) {
    const std::string file = built_plugin("plug_open_full");
    ASSERT_FALSE(registered("plug_open_full"));
    // open() returns the path it opened, or an empty string on failure.
    EXPECT_EQ(vyrk::plugin::open(file), file);
    EXPECT_EQ(vyrk::plugin::last_error(), "");
    ASSERT_TRUE(registered("plug_open_full"));
    // Created straight from the registry, not through load(), so the fallback cannot hide a
    // registration that failed to run.
    std::unique_ptr<TestBase> obj(registry::instance().create("plug_open_full"));
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->who(), "plug_open_full");
}

TEST_F(PluginTest, OpenByShortNameAlongThePath) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string copy = copy_plugin("plug_open_short", dir);
    EXPECT_EQ(vyrk::plugin::open("plug_open_short"), "") << "not on the path yet";
    vyrk::plugin::path().add_path(dir);
    // The search supplies both directory and extension: "plug_open_short" becomes dir +
    // "/plug_open_short.dll".
    EXPECT_EQ(vyrk::plugin::open("plug_open_short"), copy);
    EXPECT_TRUE(registered("plug_open_short"));
    EXPECT_EQ(vyrk::plugin::last_error(), "") << "a successful open clears the earlier error";
}

// A bare name found in the current directory is loaded from there, not looked up
// in the system's library directories.
TEST_F(PluginTest, OpenBareNameInTheCurrentDirectory) {
    const std::string dir = vyrk_test::temp_dir();
    copy_plugin("plug_open_cwd", dir);
    enter(dir);
    // The result is the name as given, without a directory in front, which shows that the file was
    // taken from the current directory.
    EXPECT_EQ(vyrk::plugin::open("plug_open_cwd.dll"), "plug_open_cwd.dll")
        << vyrk::plugin::last_error();
    EXPECT_TRUE(registered("plug_open_cwd"));
}

TEST_F(PluginTest, NotALibraryGivesTheErrorOpeningText) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string file = dir + "/fake_lib.dll";
    vyrk_test::write_file(file, "this is text, not a shared object\n");
    vyrk::plugin::path().add_path(dir);
    EXPECT_EQ(vyrk::plugin::open("fake_lib"), "");
    // Stored once because reading the error clears it; the checks below all work on this copy.
    const std::string err = vyrk::plugin::last_error();
    // The fixed part ends right after "dlerror()=", since what follows is the system loader's own
    // wording and differs between systems. The rest is only checked for its shape.
    const std::string head = "vyrk::plugin::open(fake_lib): Error opening DLL:\nfile=" + file +
                             "\nLoadModule() error code=0\ndlerror()=";
    ASSERT_EQ(err.substr(0, head.size()), head) << err;
    const std::string reason = err.substr(head.size());
    // At least one character of message plus the closing newline.
    ASSERT_GE(reason.size(), 2u);
    EXPECT_EQ(reason.back(), '\n');
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "one more line, no more";
    EXPECT_EQ(vyrk::plugin::last_error(), "") << "reading the error clears it";
}

TEST_F(PluginTest, FallbackLoadsThePluginNamedAfterTheKey) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string copy = copy_plugin("plug_fallback", dir);
    vyrk::plugin::path().add_path(dir);
    ASSERT_FALSE(registered("plug_fallback"));

    std::ostringstream trace;
    vyrk::trace_stream(trace);
    std::unique_ptr<TestBase> obj;
    {
        // The mask holds for this block only, so just the first load is traced.
        vyrk::trace_mask_changer on(vyrk::TRACE_FACTORY_PLUGINS);
        obj = load("plug_fallback");
    }
    // Put back before the first assertion that can leave the test, because `trace` is a local and
    // the library must not go on writing to it after it is gone.
    vyrk::trace_stream(std::cerr);
    ASSERT_TRUE(obj) << trace.str();
    EXPECT_EQ(obj->who(), "plug_fallback");
    EXPECT_NE(
        trace.str().find("\tFactory does not provide 'plug_fallback'. Trying to find plugin...\n"),
        std::string::npos);
    // The 1 is the answer of the registry after the module was opened, so the line proves that
    // opening it registered the key.
    EXPECT_NE(trace.str().find("\tOpened DLL [" + copy + "]. Factory provides key? == 1\n"),
              std::string::npos)
        << trace.str();
    // Now registered: the next load needs no plug-in.
    EXPECT_TRUE(load("plug_fallback"));
}

TEST_F(PluginTest, FallbackNeverSearchesTheCurrentDirectory) {
    const std::string dir = vyrk_test::temp_dir();
    copy_plugin("plug_cwd_only", dir);
    enter(dir);
    vyrk::plugin::path().add_path(":"); // an empty entry: the current directory for open()

    // These loads must come before the explicit open() below: once the module has registered its
    // key, load() succeeds without any search.
    EXPECT_FALSE(load("plug_cwd_only"));
    EXPECT_FALSE(load("plug_cwd_only.dll"));
    EXPECT_FALSE(registered("plug_cwd_only"));

    // An explicit open() keeps the full search, empty entry included.
    EXPECT_EQ(vyrk::plugin::open("plug_cwd_only"), "plug_cwd_only.dll")
        << vyrk::plugin::last_error();
    EXPECT_TRUE(registered("plug_cwd_only"));
    EXPECT_TRUE(load("plug_cwd_only"));
}

// The module's directory is on the path and the file exists, so only the form of the key can keep
// it from loading. The keys try a full file name, the same without extension, and two relative
// forms.
TEST_F(PluginTest, FallbackNeverTakesAKeyAsAPath) {
    const std::string file = built_plugin("plug_abs_key");
    vyrk::plugin::path().add_path(VYRK_TEST_PLUGIN_DIR);
    EXPECT_FALSE(load(file));
    EXPECT_FALSE(load(std::string(VYRK_TEST_PLUGIN_DIR) + "/plug_abs_key"));
    EXPECT_FALSE(load("./plug_abs_key"));
    EXPECT_FALSE(load("../modules/plug_abs_key"));
    EXPECT_FALSE(registered("plug_abs_key"));
}

// The registry of a base type is one object for the whole process: the plug-in's
// code (built with hidden visibility, so none of its template instances are merged
// with ours) and the test program's own instances see the same tables.
TEST_F(PluginTest, OneRegistryAcrossSharedObjects) {
    const std::string file = built_plugin("plug_shared");
    ASSERT_EQ(vyrk::plugin::open(file), file) << vyrk::plugin::last_error();
    // RTLD_NOLOAD yields a handle only if the module is already in the process, so this reaches
    // the copy that open() loaded and never brings in a second one. It still adds a reference,
    // which the dlclose at the end gives back.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(handle);
    typedef const void* (*address_fn)();
    typedef bool (*creates_fn)(const char*, char*, unsigned);
    // The plug-in exports these functions with C linkage, so dlsym finds them under their plain
    // names.
    auto registry_address =
        reinterpret_cast<address_fn>(::dlsym(handle, "vyrk_test_registry_address"));
    auto alias_address =
        reinterpret_cast<address_fn>(::dlsym(handle, "vyrk_test_alias_table_address"));
    auto plugin_creates = reinterpret_cast<creates_fn>(::dlsym(handle, "vyrk_test_plugin_creates"));
    // A module built without VYRK_TEST_HIDDEN lacks these functions; stop here rather than call
    // through a null pointer.
    ASSERT_TRUE(registry_address && alias_address && plugin_creates);

    // Addresses are compared, not contents: two separate registries could hold the same keys and
    // still drift apart later.
    EXPECT_EQ(registry_address(), static_cast<const void*>(&registry::instance()));
    EXPECT_EQ(alias_address(), static_cast<const void*>(&registry::instance().aliases()));

    // What the plug-in registered, the program's classload creates...
    std::unique_ptr<TestBase> obj = load("plug_shared");
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->who(), "plug_shared");

    // ...and what the program registers or aliases, the plug-in's classload sees.
    struct program_class : TestBase {
        std::string who() const override { return "from the program"; }
    };
    vyrk::cl::classloader_register<TestBase, program_class>("program_key");
    // The alias leads to the plug-in's own class, so creating "program_alias" must report
    // "plug_shared", not the alias.
    registry::instance().aliases().alias("program_alias", "plug_shared");
    // The plug-in copies at most 63 characters and a closing zero into this buffer, so no string
    // object crosses the module boundary.
    char who[64] = {};
    EXPECT_TRUE(plugin_creates("program_key", who, sizeof who));
    EXPECT_STREQ(who, "from the program");
    EXPECT_TRUE(plugin_creates("program_alias", who, sizeof who));
    EXPECT_STREQ(who, "plug_shared");
    ::dlclose(handle); // drops only the extra reference taken above
}
