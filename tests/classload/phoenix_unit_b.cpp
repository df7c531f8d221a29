// A second translation unit for the phoenix tests: it has its own unit-local context
// type with the same name as the one in phoenix_test.cpp.
#include <string>

#include "vyrk/phoenix.hpp"

namespace {
struct local_context {};
} // namespace

namespace phoenix_units {
struct shared_context {};

std::string& unit_b_local_string() {
    return vyrk::Detail::phoenix<std::string, local_context>::instance();
}
std::string& unit_b_shared_string() {
    return vyrk::Detail::phoenix<std::string, shared_context>::instance();
}
} // namespace phoenix_units
