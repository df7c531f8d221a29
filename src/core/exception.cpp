/*
 * Builds the library's exception texts and finds the document position a caught std::exception
 * carries, if it is of a positioned type.
 */
#include "vyrk/exception.hpp"

namespace vyrk {

vyrk_exception::vyrk_exception(const std::string& message) : m_what(message) {}

// The location goes into the text itself: "a.cpp", 12 and "bad" give "a.cpp:12: bad".
vyrk_exception::vyrk_exception(const std::string& message, const std::string& file,
                               unsigned int line)
    : m_what(file + ":" + std::to_string(line) + ": " + message) {}

vyrk_exception::~vyrk_exception() noexcept {}

const char* vyrk_exception::what() const noexcept { return m_what.c_str(); }

positioned_runtime_error::positioned_runtime_error(const std::string& message,
                                                   const document_position& where)
    : std::runtime_error(message), m_position(where) {}

positioned_runtime_error::~positioned_runtime_error() noexcept {}

document_position error_position(const std::exception& error) noexcept {
    // The pointer form of dynamic_cast gives null on a mismatch, where the reference form would
    // throw.
    if (const vyrk_exception* v = dynamic_cast<const vyrk_exception*>(&error)) return v->position();
    if (const positioned_runtime_error* r = dynamic_cast<const positioned_runtime_error*>(&error))
        return r->position();
    // Other exception types get a default-constructed position.
    return document_position();
}

io_exception::~io_exception() noexcept {}
too_deep_error::~too_deep_error() noexcept {}
factory_exception::~factory_exception() noexcept {}

} // namespace vyrk
