#include "vyrk/exception.hpp"

namespace vyrk {

vyrk_exception::vyrk_exception(const std::string& message) : m_what(message) {}

vyrk_exception::vyrk_exception(const std::string& message, const std::string& file,
                               unsigned int line)
    : m_what(file + ":" + std::to_string(line) + ": " + message) {}

vyrk_exception::~vyrk_exception() noexcept {}

const char* vyrk_exception::what() const noexcept { return m_what.c_str(); }

io_exception::~io_exception() noexcept {}
factory_exception::~factory_exception() noexcept {}

} // namespace vyrk
