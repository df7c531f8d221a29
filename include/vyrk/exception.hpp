#ifndef VYRK_EXCEPTION_HPP_INCLUDED
#define VYRK_EXCEPTION_HPP_INCLUDED

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "vyrk/export.hpp"

namespace vyrk {

/// A place in a document: the line and the column, both counted from 1, the column in
/// bytes. A line of 0 means that no place is known.
struct document_position {
    std::uint64_t line = 0;   ///< The line, from 1; 0 when no place is known.
    std::uint64_t column = 0; ///< The column in bytes, from 1.
    /// Whether a place is known (the line is not 0).
    bool known() const noexcept { return line != 0; }
};

/// Base of the library's exceptions: one message, optionally led by "file:line: ".
/// A reader's exception also carries the place in the document where the reader
/// detected the error; what() does not show it.
class VYRK_API vyrk_exception : public std::exception {
public:
    /// An exception whose what() is `message`.
    explicit vyrk_exception(const std::string& message);
    /// An exception whose what() is "file:line: message".
    vyrk_exception(const std::string& message, const std::string& file, unsigned int line);
    ~vyrk_exception() noexcept override;
    /// The message, with its "file:line: " lead when it was given one.
    const char* what() const noexcept override;

    /// Where in the document the error was detected; unknown when it does not come
    /// from reading a document.
    const document_position& position() const noexcept { return m_position; }
    /// Sets the place in the document (a reader or the loader does).
    void position(const document_position& where) noexcept { m_position = where; }

private:
    std::string m_what;
    document_position m_position;
};

/// The standard exception that a reader raises with a place in the document: a
/// std::runtime_error whose what() is the message alone, and the place beside it.
class VYRK_API positioned_runtime_error : public std::runtime_error {
public:
    /// An error with what() `message`, detected at `where`.
    positioned_runtime_error(const std::string& message, const document_position& where);
    ~positioned_runtime_error() noexcept override;
    /// Where in the document the error was detected.
    const document_position& position() const noexcept { return m_position; }

private:
    document_position m_position;
};

/// The place that `error` carries: that of a vyrk_exception or a
/// positioned_runtime_error, unknown for any other exception.
VYRK_API document_position error_position(const std::exception& error) noexcept;

/// Errors while reading or writing a format.
class VYRK_API io_exception : public vyrk_exception {
public:
    using vyrk_exception::vyrk_exception;
    ~io_exception() noexcept override;
};

/// The error of a reader that met nodes nested deeper than the library builds
/// (max_node_depth): an io_exception whose position() is the first node refused.
class VYRK_API too_deep_error : public io_exception {
public:
    using io_exception::io_exception;
    ~too_deep_error() noexcept override;
};

/// Errors while creating an object by name.
class VYRK_API factory_exception : public vyrk_exception {
public:
    using vyrk_exception::vyrk_exception;
    ~factory_exception() noexcept override;
};

} // namespace vyrk

#endif
