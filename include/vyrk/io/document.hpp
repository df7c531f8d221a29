#ifndef VYRK_IO_DOCUMENT_HPP_INCLUDED
#define VYRK_IO_DOCUMENT_HPP_INCLUDED

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "vyrk/exception.hpp"
#include "vyrk/export.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// What a document refuses: a damaged text where the mode does not allow one, a
/// text in no known format, a save of a damaged document.
class VYRK_API document_error : public io_exception {
public:
    using io_exception::io_exception;
    ~document_error() noexcept override;
};

/// How a document treats a text its reader reports diagnostics for.
enum class document_mode {
    /// Refused: open() throws document_error with the first diagnostic.
    intact,
    /// Opened, with damaged() true and the diagnostics kept; save() refuses to write it
    /// back, save_as() writes the edited tree's text to another file.
    damaged_allowed,
};

/// A document that remembers its text: the tree read from a file or stream in any of
/// the built-in formats, and for every node the bytes it came from. The caller changes
/// root() in any way (values, keys, children, names, classes; nodes made anew or moved);
/// save() writes the original text with the fewest replacements that make it read
/// back as the changed tree:
///
///     vyrk::io::document doc = vyrk::io::document::open("settings.conf");
///     doc.root().set("volume", "75");
///     doc.save();            // comments, blank lines, order and layout stay
///
/// - A node whose subtree is unchanged keeps its bytes; a removed child loses its lines,
///   nothing else; a new child is the writer's block for it, indented by the writer,
///   before the next kept sibling or before the parent's closing line.
/// - In funtxt, wesnoth and funxml a changed, new or removed property touches its own
///   line only; a new one goes among the node's property lines in key order when they
///   are in order, else after the last of them. A renamed node (or one of another
///   class) gets new opening and closing lines.
/// - In parens and simplexml, which keep properties on their node's opening line, a
///   changed property rewrites the opening up to the line of the last property.
/// - Whatever cannot be changed in place otherwise (a node that shares its lines with
///   others, as compact's do; a parens or simplexml node that gains its first child or
///   loses its last one) is written by rewriting the smallest enclosing node block that
///   stands on lines of its own, with the format's own writer. A child moved before one
///   that was kept is written anew where it now stands, and its old lines go.
/// - The text is read back before it is written: what a save writes always reads as
///   the changed tree. Should the replacements not give it, the whole tree is written
///   by the format's writer instead (last_save_rewrote_all() says so).
/// - An unchanged document is not written at all.
///
/// One document belongs to one thread at a time.
class VYRK_API document {
public:
    /// Reads the file `path` (its format named by its first line). Throws
    /// document_error when it cannot be read, names no built-in format, holds no node,
    /// or is damaged and `mode` is intact.
    static document open(const std::string& path, document_mode mode = document_mode::intact);
    /// Reads the whole of `in`; save() then needs save_as() first (no file is known).
    static document read(std::istream& in, document_mode mode = document_mode::intact);
    /// Reads `text` itself.
    static document from_text(const std::string& text, document_mode mode = document_mode::intact);

    /// Takes over the text and tree of another document.
    document(document&&) noexcept;
    /// Takes over the text and tree of another document.
    document& operator=(document&&) noexcept;
    ~document();

    /// The tree, to read and edit.
    vyrk_node& root();
    /// The tree, read-only.
    const vyrk_node& root() const;

    /// The format's short name ("funtxt", "wesnoth", ...).
    const std::string& format() const;
    /// The file the document was opened from or last saved to; empty for a stream.
    const std::string& path() const;
    /// Whether the reader reported anything (only in document_mode::damaged_allowed).
    bool damaged() const;
    /// What the reader dropped, skipped or repaired when the document was opened.
    const std::vector<read_diagnostic>& diagnostics() const;

    /// The text as read, or as last saved.
    const std::string& original_text() const;
    /// The text that save() would write: the original with the replacements for
    /// every change made to root() since. Throws document_error when the changed tree
    /// cannot be written in the format at all.
    std::string text() const;
    /// Whether text() differs from the original text.
    bool changed() const;

    /// Writes text() over path() through the library's safe save (write_file); an
    /// unchanged document writes nothing. True when the file holds text() (or nothing
    /// needed writing). Throws document_error for a damaged document, or when no
    /// path is known.
    bool save();
    /// Writes text() to `path` (always, changed or not) and makes it path(). A damaged
    /// document may be written to another file this way, never over its own.
    bool save_as(const std::string& path);

    /// Whether the last text() or save() fell back to writing the whole tree.
    bool last_save_rewrote_all() const;

    /// What a document keeps (the library's own).
    struct state;

private:
    explicit document(std::unique_ptr<state> s);
    std::unique_ptr<state> m;
};

} // namespace io
} // namespace vyrk

#endif
