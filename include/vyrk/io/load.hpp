#ifndef VYRK_IO_LOAD_HPP_INCLUDED
#define VYRK_IO_LOAD_HPP_INCLUDED

#include <cstddef>
#include <exception>
#include <istream>
#include <memory>
#include <string>
#include <type_traits>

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
/// The loader behind every throwing load_node(): reads the cookie line, creates the
/// reader it names and reads the tree, moving reader places past the cookie line.
/// Library exceptions pass unchanged; others become io_exception. Out of line, so that
/// the header compiles without exception support.
VYRK_API vyrk_node* load_translated(std::istream& in, read_report* report);
VYRK_API vyrk_node* load_translated(const std::string& file_name, read_report* report);
template <typename NodeType, typename Source>
NodeType* load_with_translation(Source& source, read_report* report = nullptr) {
    static_assert(std::is_same<NodeType, vyrk_node>::value,
                  "the format-detecting loader builds vyrk_node trees");
    return load_translated(source, report);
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

/// Why a load gave no tree: the kinds a program can act on (tell a first run, where
/// the file is not there, from a broken file).
enum class load_failure {
    none,           ///< no failure: the load gave a tree
    not_found,      ///< "the file does not exist"
    not_readable,   ///< "the file cannot be read (permission denied)", with errno's text
    directory,      ///< "the file is a directory"
    empty,          ///< "the file is empty" ("the input is empty" for a stream)
    unknown_format, ///< "its first line names no known format: \"...\"": that line, cut
    damaged,        ///< the reader's first error or diagnostic, with its place
    too_deep,       ///< the document nests nodes deeper than max_node_depth
    plugin_failed,  ///< the format's handler could not be made, or a plug-in's reader
                    ///< failed without saying where
};

/// The reason of a failed load, as the non-throwing load_node() overloads give it.
///
///     vyrk::io::load_error why;
///     std::unique_ptr<vyrk::vyrk_node> tree(vyrk::io::load_node("settings.txt", why));
///     if (!tree && why.kind == vyrk::io::load_failure::not_found) { /* first run */ }
///     else if (!tree) std::cerr << "settings.txt: error: " << why.text << "\n";
struct load_error {
    load_failure kind = load_failure::none; ///< which reason
    /// One line for a user, without the file name or the place: "the file is empty",
    /// or for a damaged document the reader's message.
    std::string text;
    /// Where in the document the reader stopped (damaged, too_deep); unknown otherwise.
    document_position position;
    /// The errno value behind not_found and not_readable; 0 otherwise.
    int error_number = 0;
    /// The exception that ended the read, when one did: rethrow it to get the behaviour
    /// of the throwing load_node(). Null for the other reasons.
    std::exception_ptr cause;

    /// Whether there is a failure to tell.
    explicit operator bool() const noexcept { return kind != load_failure::none; }
};

/// The tree of the file `file_name`, read once (standard input, pipes and FIFOs work as
/// files do), owned by the caller; null with `error` saying why. Never throws: a
/// reader's error, whatever the format, arrives as `error` (kind damaged, too_deep or
/// plugin_failed) with its place counted from the document's first line.
VYRK_API vyrk_node* load_node(const std::string& file_name, load_error& error) noexcept;
/// The same, with the reader's diagnostics collected in `report`; a strict report's
/// first diagnostic ends the load as a damaged document.
VYRK_API vyrk_node* load_node(const std::string& file_name, read_report& report,
                              load_error& error) noexcept;
/// The tree read from `in` (from its current position) with the format its first line
/// names; null with `error` saying why. Never throws.
VYRK_API vyrk_node* load_node(std::istream& in, load_error& error) noexcept;
/// The stream form with the reader's diagnostics collected in `report`.
VYRK_API vyrk_node* load_node(std::istream& in, read_report& report, load_error& error) noexcept;

/// The tree read from `in` by `reader`, without format detection (the reader sees the
/// input from its first byte after a byte-order mark); null with `error` saying why.
/// Never throws. With a report, the diagnostics go there. A reader's failure arrives
/// with its place as `error`; `error.cause` is the reader's own exception, untranslated.
VYRK_API vyrk_node* load_node_with(data_node_serializer<vyrk_node>& reader, std::istream& in,
                                   load_error& error, read_report* report = nullptr) noexcept;
/// The file form of load_node_with(): the file is opened once, here.
VYRK_API vyrk_node* load_node_with(data_node_serializer<vyrk_node>& reader,
                                   const std::string& file_name, load_error& error,
                                   read_report* report = nullptr) noexcept;

} // namespace io
} // namespace vyrk

#endif
