#ifndef VYRK_TESTS_PLUGINS_SUPPORT_HPP
#define VYRK_TESTS_PLUGINS_SUPPORT_HPP

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/tree_helpers.hpp"
#include "test_base.hpp"
#include "vyrk/classload.hpp"
#include "vyrk/plugin.hpp"

namespace plugtest {

typedef vyrk::fac::factory_mgr<TestBase> registry;

/// The built module of a test plug-in.
inline std::string built_plugin(const std::string& key) {
    return std::string(VYRK_TEST_PLUGIN_DIR) + "/" + key + ".dll";
}

/// Copies the built plug-in `key` into `dir`; returns the copy's path.
inline std::string copy_plugin(const std::string& key, const std::string& dir) {
    const std::string to = dir + "/" + key + ".dll";
    vyrk_test::write_file(to, vyrk_test::read_file(built_plugin(key)));
    return to;
}

inline bool registered(const std::string& key) { return registry::instance().provides(key); }

/// Keeps the shared plug-in path and the working directory as they were.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = vyrk::plugin::path().path();
        m_exts = vyrk::plugin::path().extensions();
        char buf[4096];
        ASSERT_TRUE(::getcwd(buf, sizeof buf));
        m_cwd = buf;
        vyrk::plugin::last_error();
    }
    void TearDown() override {
        vyrk::plugin::path().set_path(m_path);
        vyrk::plugin::path().set_extensions(m_exts);
        ASSERT_EQ(::chdir(m_cwd.c_str()), 0);
    }
    static void enter(const std::string& dir) { ASSERT_EQ(::chdir(dir.c_str()), 0); }

private:
    vyrk::plugin::string_list m_path;
    vyrk::plugin::string_list m_exts;
    std::string m_cwd;
};

} // namespace plugtest

#endif
