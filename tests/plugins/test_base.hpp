#ifndef VYRK_TESTS_PLUGINS_TEST_BASE_HPP
#define VYRK_TESTS_PLUGINS_TEST_BASE_HPP

#include <string>

namespace plugtest {

/// The base type that the test plug-ins register classes of.
class TestBase {
public:
    virtual ~TestBase() {}
    /// The key the class was registered under.
    virtual std::string who() const = 0;
};

} // namespace plugtest

#endif
