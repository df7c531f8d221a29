#ifndef VYRK_PLUGINS_JSON_SERIALIZER_HPP_INCLUDED
#define VYRK_PLUGINS_JSON_SERIALIZER_HPP_INCLUDED

// The json format, a plug-in (json.dll in the plug-in directory). One node is one JSON
// object with the members, written in this order:
//
//   "name"        the node's name (a string)
//   "class"       its class name (a string)
//   "properties"  an object of the values, in the node's key order
//   "children"    an array of nodes
//
//   {
//     "name": "gamer",
//     "class": "app::User",
//     "properties": {
//       "name": "Ana",
//       "score": 42
//     },
//     "children": [
//       {
//         "name": "window",
//         "class": "ui::Window"
//       }
//     ]
//   }
//
// Writing: "name" and "class" are always written, "properties" and "children" only when
// the node has any. The pretty form indents by two blanks and its first line is exactly
// "{", the format's cookie, so that a loaded plug-in recognises the document. The compact
// form (json_compact) writes the whole document on one line, followed by a newline; the
// loader takes a first line that opens with `{"` as the cookie's brace followed by the
// document, so that this form (and jq -c's output) is recognised as well. A property
// value whose text is exactly a JSON number (RFC 8259's grammar: `007`, `+1`, `1.` and
// `0x10` are no numbers) or exactly `true` or `false` is written bare. Strings
// are escaped as RFC 8259 asks: the quote, the backslash and the control characters
// (\b \f \n \r \t in their short forms, the others and DEL as \u00XX); every other byte
// is written as it is. A tree holding a name, class name, key or value that is not
// valid UTF-8, or nodes nested deeper than max_node_depth, is refused before anything
// is written: serialize() returns false and writes one line on standard error.
//
// Reading accepts any JSON text of that shape: any member order, any white space, every
// escape (\uXXXX surrogate pairs included); missing members are empty. A property value
// may be a string, a number, `true` or `false`; a number's or literal's text is taken
// as it stands ("1.50" stays "1.50"), so every tree round-trips byte for byte. Anything else
// (another type, an unknown or repeated member, a repeated property key, text after
// the root node, invalid UTF-8, a node nested deeper than max_node_depth, JSON that is
// not valid) throws vyrk::io_exception whose text names the line and the column (both
// from 1, the column in bytes) where the fault was found:
//
//   json: line 3, column 12: the value of "name" must be a string
//
// An input holding nothing but white space gives no tree (a null pointer). When the
// stream loader has already taken the cookie line "{", the reader sees the rest; it
// puts the brace back, so positions still count the document's first line.
//
// The parser is simdjson's on-demand parser; the writer is this plug-in's own.

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "vyrk/io/data_node_io.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// The json format handler: registered as "vyrk::io::json_serializer", alias "json",
/// cookie "{".
class json_serializer : public data_node_serializer<vyrk_node> {
public:
    typedef data_node_serializer<vyrk_node> parent_type;

    /// Pretty output unless `compact`; the keyed view with `keyed`; bytes that are not
    /// UTF-8 carried with `bytes`.
    explicit json_serializer(bool compact = false, bool keyed = false, bool bytes = false);
    ~json_serializer() override;

    /// Whether serialize() writes the compact form.
    bool compact() const { return m_compact; }
    void compact(bool on) { m_compact = on; }
    /// Whether bytes that are not UTF-8 are carried rather than refused. Writing, each
    /// byte of a name, class, key or value that begins no valid UTF-8 sequence becomes
    /// the escape \udcXX (XX its value, 80 to ff: a lone low surrogate, which no UTF-8
    /// text gives); reading, such an escape gives back the byte. Every tree then comes
    /// back byte for byte. Other JSON tools see a replacement character (U+FFFD) for
    /// each such byte, or refuse the lone surrogate. Chosen by the handler's name:
    /// json_bytes, json_compact_bytes, json_keyed_bytes.
    bool bytes() const { return m_bytes; }
    void bytes(bool on) { m_bytes = on; }

    using parent_type::deserialize;
    using parent_type::serialize;

    bool serialize(const vyrk_node& node, std::ostream& out) override;
    vyrk_node* deserialize(const std::string& source) override;
    vyrk_node* deserialize(std::istream& in) override;

private:
    bool m_compact;
    bool m_keyed;
    bool m_bytes;
};

/// The same format written on one line: "vyrk::io::json_compact_serializer", alias
/// "json_compact". It reads like json_serializer.
class json_compact_serializer : public json_serializer {
public:
    json_compact_serializer() : json_serializer(true) {}
};

/// The keyed view, "vyrk::io::json_keyed_serializer", alias "json_keyed": a node is
/// one object whose members are its properties and its children by name, so that jq
/// reaches a value as `.window.width`:
///
///   {
///     "@name": "gamer",
///     "@class": "app::User",
///     "name": "Ana",
///     "score": 42,
///     "window": {
///       "@class": "ui::Window",
///       "title": "Hello, (world)"
///     },
///     "file": [
///       {"path": "a.txt"},
///       {"path": "b.txt"}
///     ]
///   }
///
/// The root's first member "@name" holds its name (and tells the reader that the
/// document is in this view); "@class" a node's class name, left out when empty. Then
/// come the properties, in key order, values as the node view writes them; then the
/// children, each name once, in the order of its first child: one child of that name
/// as an object, several as an array of objects.
///
/// It carries every tree faithfully except these, which serialize() refuses before
/// writing anything (one line on standard error, naming the node): a property key or
/// child name "@name" or "@class"; a name that is both a property key and a child's
/// name; children of one name that do not follow each other (a, b, a: the array
/// would move the second a next to the first). Nothing else is lost: property order
/// is the node's key order in both views, and children of one name keep theirs.
///
/// Reading: every json handler reads both views, telling them by the root's first
/// member ("@name" or "@class" begin the keyed view). A keyed document read back gives
/// the tree that was written. In it, an object or an array member is a child (an
/// array's elements must be objects; an empty array is no child), a string, number,
/// true or false a property; "@name" anywhere but in the root, null, and a name given
/// twice in one node are refused with their place.
class json_keyed_serializer : public json_serializer {
public:
    json_keyed_serializer() : json_serializer(false, true) {}
};

/// The three forms carrying bytes that are not UTF-8 (see json_serializer::bytes()):
/// aliases "json_bytes", "json_compact_bytes" and "json_keyed_bytes".
class json_bytes_serializer : public json_serializer {
public:
    json_bytes_serializer() : json_serializer(false, false, true) {}
};
class json_compact_bytes_serializer : public json_serializer {
public:
    json_compact_bytes_serializer() : json_serializer(true, false, true) {}
};
class json_keyed_bytes_serializer : public json_serializer {
public:
    json_keyed_bytes_serializer() : json_serializer(false, true, true) {}
};

namespace json_detail {

/// Line and column (from 1; the column counts bytes) of `at` in the text from `begin`.
struct text_position {
    std::size_t line;
    std::size_t column;
};
text_position position_of(const char* begin, const char* at);

// Strings are scanned eight bytes at a time: a word holds them in memory order from
// its lowest byte up, and a test marks the high bit of each byte it finds. The lowest
// marked byte is always one found; a borrow may also mark bytes above it, so only the
// lowest counts.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}
const std::uint64_t word_ones = 0x0101010101010101ULL;
const std::uint64_t word_highs = 0x8080808080808080ULL;
/// The bytes of `w` equal to `c`.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (word_ones * c);
    return (x - word_ones) & ~x & word_highs;
}
/// The bytes of `w` below `c` (at most 0x80).
inline std::uint64_t bytes_below(std::uint64_t w, unsigned char c) {
    return (w - word_ones * c) & ~w & word_highs;
}
/// The index of the lowest marked byte; `marks` is not zero.
inline unsigned lowest_marked(std::uint64_t marks) {
    return static_cast<unsigned>(__builtin_ctzll(marks)) >> 3;
}

/// Whether `text` is exactly a JSON number as RFC 8259 writes one:
/// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number(const char* text, std::size_t size);

/// Whether a value is written bare, as the JSON number or literal its text is: a
/// number (above), `true` or `false`. Any other text is written as a string.
bool is_bare_value(const std::string& value);

/// `text` as a JSON string, quotes included, at `p`; needs 6 bytes per byte of text,
/// 2 more, and 8 bytes of slack behind. Returns the end.
/// With `bytes`, a text that is not valid UTF-8 is written with each byte that begins no
/// valid UTF-8 sequence as \udcXX (see json_serializer::bytes()).
char* put_string(char* p, const std::string& text, bool bytes = false);

/// A property value at `p`: bare when is_bare_value(), otherwise as put_string()
/// (with its room). Returns the end.
char* put_value(char* p, const std::string& value, bool bytes = false);

/// The keyed view's reserved members: the root's name and a node's class.
const char* const reserved_name = "@name";
const char* const reserved_class = "@class";

/// Whether `root` can be written: every string valid UTF-8, no node deeper than
/// max_node_depth and, for the keyed view, every node carried faithfully (see
/// json_keyed_serializer). Otherwise writes the refusal line to standard error.
bool writable(const vyrk_node& root, bool keyed = false, bool bytes = false);

/// Writes `root` (already checked with writable()) to `out`.
void write(const vyrk_node& root, std::ostream& out, bool compact, bool bytes = false);

/// Writes `root` (already checked with writable(root, true)) in the keyed view.
void write_keyed(const vyrk_node& root, std::ostream& out, bool bytes = false);

/// A reader error: what() is the message with the place counted in the document (as
/// above), text() the message alone, and position() the place counted from the
/// reader's own first byte (the loader moves it past a cookie line it has read).
class reader_error : public io_exception {
public:
    reader_error(const std::string& message, const std::string& text, text_position own)
        : io_exception(message), m_text(text) {
        document_position where;
        where.line = own.line;
        where.column = own.column;
        position(where);
    }
    ~reader_error() noexcept override {}
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

/// Reads one document from `in` (see above); the caller owns the result. The input is
/// first copied whole into memory of the reader's own (a regular file under a file
/// stream with one read of its descriptor), so that a file changed or cut while it is
/// read gives a consistent text, never a read outside it; a read error and a document
/// larger than 4 GiB (the parser's limit, refused before anything is read) throw
/// io_exception.
/// With `bytes`, \udcXX escapes (XX 80 to ff) give back the byte XX.
vyrk_node* read(std::istream& in, bool bytes = false);

/// Reads the regular file `path` the same way; `opened` tells whether it was one. When
/// it was not, the caller reads the file as a stream.
vyrk_node* read_file(const std::string& path, bool& opened, bool bytes = false);

} // namespace json_detail

} // namespace io
} // namespace vyrk

#endif
