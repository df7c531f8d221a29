#ifndef VYRK_EXCEPTION_HPP_INCLUDED
#define VYRK_EXCEPTION_HPP_INCLUDED

#include <exception>
#include <string>

#include "vyrk/export.hpp"

namespace vyrk {

/// Base of the library's exceptions: one message, optionally led by "file:line: ".
class VYRK_API vyrk_exception : public std::exception {
public:
    explicit vyrk_exception(const std::string& message);
    vyrk_exception(const std::string& message, const std::string& file, unsigned int line);
    ~vyrk_exception() noexcept override;
    const char* what() const noexcept override;

private:
    std::string m_what;
};

/// Errors while reading or writing a format.
class VYRK_API io_exception : public vyrk_exception {
public:
    using vyrk_exception::vyrk_exception;
    ~io_exception() noexcept override;
};

/// Errors while creating an object by name.
class VYRK_API factory_exception : public vyrk_exception {
public:
    using vyrk_exception::vyrk_exception;
    ~factory_exception() noexcept override;
};

} // namespace vyrk

#endif
