/*
 * Returns the version text fixed when the library was compiled.
 */
#include "vyrk/version.hpp"

namespace vyrk {
const char* library_version() { return VYRK_VERSION_STRING; }
} // namespace vyrk
