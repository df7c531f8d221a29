#ifndef VYRK_IO_LOAD_HPP_INCLUDED
#define VYRK_IO_LOAD_HPP_INCLUDED

#include <cstddef>
#include <exception>
#include <istream>
#include <memory>
#include <string>

#include "vyrk/classload.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/export.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// The longest first line that can name a format, in bytes.
const std::size_t max_cookie_length = 4096;

/// The first line of `in` from the current position, after a UTF-8 byte-order mark
/// if one stands there: printable bytes up to the first other byte, which is consumed.
/// Empty when `in` is not good, and when the line holds more than max_cookie_length
/// printable bytes (reading stops after the first byte beyond them).
VYRK_API std::string get_magic_cookie(std::istream& in);

namespace detail {
/// The class-loader key named by a cookie line (the name after a generic prefix, or
/// the whole line).
VYRK_API std::string serializer_key_for_cookie(const std::string& cookie);
} // namespace detail

/// Reads the cookie line of `in` and returns a new serializer for it (owned by the
/// caller), or null.
template <typename NodeType = vyrk_node>
data_node_serializer<NodeType>* guess_serializer(std::istream& in) {
    const std::string cookie = get_magic_cookie(in);
    if (cookie.empty()) return nullptr;
    return cl::classload<data_node_serializer<NodeType>>(detail::serializer_key_for_cookie(cookie));
}

/// guess_serializer() over the file `file_name`; null when it cannot be opened.
template <typename NodeType = vyrk_node>
data_node_serializer<NodeType>* guess_serializer(const std::string& file_name) {
    std::unique_ptr<std::istream> is(get_istream(file_name, true));
    if (!is) return nullptr;
    return guess_serializer<NodeType>(*is);
}

/// A new serializer for a user-given name (class name, alias or cookie), retrying once
/// with "_serializer" appended; null when nothing provides it. The caller owns it.
template <typename NodeType = vyrk_node>
data_node_serializer<NodeType>* create_serializer(const std::string& name) {
    data_node_serializer<NodeType>* s = cl::classload<data_node_serializer<NodeType>>(name);
    if (s) return s;
    static const std::string suffix = "_serializer";
    if (name.find(suffix) == std::string::npos) return create_serializer<NodeType>(name + suffix);
    return nullptr;
}

namespace detail {
// Tells `report` how far the cookie line moves its reader's places, for one read.
struct report_origin {
    read_report* report;
    ~report_origin() {
        if (report) report->origin(0, 0);
    }
    void set(const first_line& line) {
        if (!report || !line.moved) return;
        if (line.newline)
            report->origin(1, 0);
        else if (line.size > 0)
            report->origin(0, static_cast<std::uint64_t>(line.size));
    }
};
template <typename NodeType, typename Source>
NodeType* load_with_translation(Source& source, read_report* report = nullptr) {
    first_line line; // the positions of a stream's reader are moved past the cookie line
    report_origin origin{report};
    try {
        const std::streamoff before = stream_offset(source);
        std::unique_ptr<data_node_serializer<NodeType>> ser(guess_serializer<NodeType>(source));
        if (!ser) return nullptr;
        note_first_line(source, before, line);
        if (!report) return ser->deserialize(source);
        origin.set(line);
        return ser->deserialize(source, *report);
    } catch (strict_read_error&) {
        throw; // placed in the document already
    } catch (vyrk_exception& ex) {
        line.shift(ex);
        throw;
    } catch (const std::exception& ex) {
        throw line.shift(io_exception(ex.what(), __FILE__, __LINE__), ex);
    } catch (...) {
        throw io_exception("Stream-level deserialization failed for unknown reason.", __FILE__,
                           __LINE__);
    }
}
} // namespace detail

/// The tree read from `in` with the format its first line names; the caller owns it.
/// Any number of threads may load (and save) independent documents at once.
/// Null when the format is not recognised. Reader errors are thrown (library
/// exceptions unchanged, others as io_exception).
template <typename NodeType = vyrk_node>
NodeType* load_node(std::istream& in) {
    return detail::load_with_translation<NodeType, std::istream>(in);
}

/// The tree read from the file `file_name`; null when it cannot be opened or its format
/// is not recognised. Throws like the stream form.
template <typename NodeType = vyrk_node>
NodeType* load_node(const std::string& file_name) {
    return detail::load_with_translation<NodeType, const std::string>(file_name);
}

/// load_node(in), with the reader's diagnostics (positions counted from the document's
/// first line, the cookie line) collected in `report`:
///
///     vyrk::io::read_report report(true); // strict: refuse a damaged document
///     try {
///         std::unique_ptr<vyrk::vyrk_node> tree(vyrk::io::load_node(in, report));
///     } catch (const vyrk::io::strict_read_error& e) {
///         // e.position().line, e.position().column, e.what()
///     }
///
/// Without strict, the tree is the one load_node(in) gives and the report says what
/// was dropped, skipped or repaired on the way.
template <typename NodeType = vyrk_node>
NodeType* load_node(std::istream& in, read_report& report) {
    return detail::load_with_translation<NodeType, std::istream>(in, &report);
}

/// load_node(file_name), with the diagnostics collected in `report`.
template <typename NodeType = vyrk_node>
NodeType* load_node(const std::string& file_name, read_report& report) {
    return detail::load_with_translation<NodeType, const std::string>(file_name, &report);
}

} // namespace io
} // namespace vyrk

#endif
