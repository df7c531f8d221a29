#ifndef VYRK_TESTS_CL_TEST_TYPES_HPP
#define VYRK_TESTS_CL_TEST_TYPES_HPP

#include <list>
#include <string>

#include "vyrk/plugin.hpp"

namespace cltest {

/// A base type whose registry belongs to these tests alone.
struct shape {
    virtual ~shape() {}
    virtual std::string kind() const = 0;
};

/// Keeps the shared plug-in path as it was when the object was made and puts it
/// back when the object goes, so tests may change it freely.
class plugin_path_guard {
public:
    plugin_path_guard()
        : m_path(vyrk::plugin::path().path()), m_exts(vyrk::plugin::path().extensions()) {}
    ~plugin_path_guard() {
        vyrk::plugin::path().set_path(m_path);
        vyrk::plugin::path().set_extensions(m_exts);
        vyrk::plugin::last_error();
    }
    plugin_path_guard(const plugin_path_guard&) = delete;
    plugin_path_guard& operator=(const plugin_path_guard&) = delete;

private:
    vyrk::plugin::string_list m_path;
    vyrk::plugin::string_list m_exts;
};

} // namespace cltest

#endif
