// A plug-in that registers one TestBase class under PLUGIN_KEY while it is loaded.
// Built several times under different keys; with VYRK_TEST_HIDDEN it is compiled
// with hidden visibility and reports the registry objects it sees.
#include <string>

#include "test_base.hpp"
#include "vyrk/classload.hpp"

#ifndef PLUGIN_KEY
#error PLUGIN_KEY must name the key this plug-in registers
#endif

namespace {

class plugin_impl : public plugtest::TestBase {
public:
    std::string who() const override { return PLUGIN_KEY; }
};

[[maybe_unused]] const bool registered =
    (vyrk::cl::classloader_register<plugtest::TestBase, plugin_impl>(PLUGIN_KEY), true);

} // namespace

#ifdef VYRK_TEST_HIDDEN
#define VYRK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// The registry and alias table of TestBase as this plug-in's own code sees them.
VYRK_TEST_EXPORT const void* vyrk_test_registry_address() {
    return &vyrk::fac::factory_mgr<plugtest::TestBase>::instance();
}
VYRK_TEST_EXPORT const void* vyrk_test_alias_table_address() {
    return &vyrk::fac::factory_mgr<plugtest::TestBase>::instance().aliases();
}
// Creates `key` through this plug-in's own instantiation of classload.
VYRK_TEST_EXPORT bool vyrk_test_plugin_creates(const char* key, char* who, unsigned size) {
    plugtest::TestBase* obj = vyrk::cl::classload<plugtest::TestBase>(key);
    if (!obj) return false;
    const std::string w = obj->who();
    delete obj;
    if (size == 0) return true;
    const std::string cut = w.substr(0, size - 1);
    for (std::size_t i = 0; i < cut.size(); ++i) who[i] = cut[i];
    who[cut.size()] = '\0';
    return true;
}
#endif
