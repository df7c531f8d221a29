#ifndef VYRK_VERSION_HPP_INCLUDED
#define VYRK_VERSION_HPP_INCLUDED

namespace vyrk {
/// The library's version text, "1.2.4" for this release.
const char* library_version();
} // namespace vyrk

#endif
