#include "vyrk/io/load.hpp"

#include "io/detected_read.hpp"
#include "io/error_text.hpp"
#include "io/positions_recorder.hpp"

#include <cerrno>
#include <fstream>

namespace vyrk {
namespace io {

namespace {

// The cookie line as the loader reads it: the cookie (printable bytes up to the first
// other byte, which is consumed and kept in `stop`), or nothing when the line is longer
// than any cookie. `seen` keeps the bytes read, for a message.
struct cookie_line {
    std::string cookie;
    std::string seen;
    int stop = std::char_traits<char>::eof();
    bool too_long = false;
};

cookie_line read_cookie_line(std::istream& in) {
    cookie_line line;
    if (!in.good()) return line;
    // A cookie is printable ASCII, so a byte-order mark that a foreign editor put
    // before the first line is never part of one.
    skip_byte_order_mark(in);
    // istream::get() turns a failing read (a directory opened as a file, an I/O
    // error) into a failed stream instead of an exception.
    for (;;) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof() || c < 0x20 || c > 0x7E) {
            line.stop = c;
            break;
        }
        // A first line longer than any cookie names no format; the rest of it is
        // not collected.
        if (line.cookie.size() == max_cookie_length) {
            line.too_long = true;
            line.seen = line.cookie;
            line.cookie.clear();
            return line;
        }
        line.cookie.push_back(static_cast<char>(c));
        // A JSON text on one line (as jq -c writes it) opens with the brace and a
        // member's quote: the brace is the json format's cookie, and the rest of the
        // line, left unread, is the document's.
        if (line.cookie == "{" && in.peek() == '"') {
            line.stop = '{';
            return line; // `seen` stays empty: `stop` shows the brace
        }
    }
    line.seen = line.cookie;
    return line;
}

// What the loader read of a stream before its reader: the positions a reader reports
// count from its own first byte, and are moved here to count from the document's.
struct first_line {
    bool moved = false;       // the cookie line was read before the reader
    bool newline = true;      // the cookie ended at a newline, so the reader began a line
    std::streamoff size = -1; // the bytes read before the reader, when the stream tells

    document_position shift(document_position p) const {
        if (!p.known() || !moved) return p;
        if (newline)
            ++p.line;
        else if (p.line == 1 && size > 0)
            p.column += static_cast<std::uint64_t>(size);
        return p;
    }
    void shift(vyrk_exception& e) const { e.position(shift(e.position())); }
    // `e` with the place that `cause` carries, moved.
    template <typename Exception>
    Exception shift(Exception e, const std::exception& cause) const {
        e.position(shift(error_position(cause)));
        return e;
    }
    // The same for `report`, for one read.
    void apply(read_report* report) const {
        if (!report || !moved) return;
        if (newline)
            report->origin(1, 0);
        else if (size > 0)
            report->origin(0, static_cast<std::uint64_t>(size));
    }
};

std::streamoff stream_offset(std::istream& in) {
    return in.good() ? static_cast<std::streamoff>(in.tellg()) : -1;
}

// The byte that ended the cookie tells whether the reader begins a line.
// A cookie that ends the input ends no line: the reader begins (and ends) on the first.
void note_first_line(std::istream& in, std::streamoff before, int stop, first_line& line) {
    line.moved = true;
    line.newline = stop == '\n';
    std::streamoff after = stream_offset(in);
    if (after < 0 && !in.bad() && in.eof()) {
        const std::ios_base::iostate state = in.rdstate();
        in.clear();
        after = stream_offset(in);
        in.clear(state);
    }
    if (before >= 0 && after >= 0) line.size = after - before;
}

// The report's origin goes back to the start however the read ends.
struct origin_reset {
    read_report* report;
    ~origin_reset() {
        if (report) report->origin(0, 0);
    }
};

typedef data_node_serializer<vyrk_node> serializer_type;

serializer_type* reader_for(const std::string& cookie) {
    if (cookie.empty()) return nullptr;
    return cl::classload<serializer_type>(detail::serializer_key_for_cookie(cookie));
}

bool is_builtin_reader(const serializer_type& ser);

// Reads the tree after the cookie line has named `ser`, translating what the reader
// throws as the throwing loader documents it. `foreign`, when given, is set when a
// plug-in's reader failed with something that is no library error and has no place.
template <typename Read>
auto read_after_cookie_with(serializer_type& ser, read_report* report, const first_line& line,
                            bool* foreign, Read read) -> decltype(read()) {
    try {
        line.apply(report);
        return read();
    } catch (strict_read_error&) {
        throw; // placed in the document already
    } catch (vyrk_exception& ex) {
        line.shift(ex);
        throw;
    } catch (const std::exception& ex) {
        if (foreign) *foreign = !is_builtin_reader(ser) && !error_position(ex).known();
        throw line.shift(io_exception(ex.what(), __FILE__, __LINE__), ex);
    } catch (...) {
        if (foreign) *foreign = !is_builtin_reader(ser);
        throw io_exception("Stream-level deserialization failed for unknown reason.", __FILE__,
                           __LINE__);
    }
}
vyrk_node* read_after_cookie(serializer_type& ser, std::istream& in, read_report* report,
                             const first_line& line, bool* foreign = nullptr) {
    return read_after_cookie_with(ser, report, line, foreign, [&] {
        return report ? ser.deserialize(in, *report) : ser.deserialize(in);
    });
}

// ------------------------------------------------------------ reasons

void fail(load_error& error, load_failure kind, std::string text) {
    error.kind = kind;
    error.text = std::move(text);
}

void fail_errno(load_error& error, int number, bool file) {
    error.error_number = number;
    if (number == ENOENT || number == ENOTDIR)
        fail(error, load_failure::not_found, "the file does not exist");
    else if (number == EISDIR)
        fail(error, load_failure::directory, "the file is a directory");
    else
        fail(error, load_failure::not_readable,
             std::string(file ? "the file" : "the input") + " cannot be read (" +
                 detail::errno_clause(number) + ")");
}

// `line` for a message: at most 80 bytes, bytes outside 0x20 to 0x7E as \xNN.
std::string shown_line(const std::string& line) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < line.size() && i < 80; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A first line that opens a JSON object or array.
bool looks_like_json(const std::string& line) {
    const std::size_t at = line.find_first_not_of(" \t");
    return at != std::string::npos && (line[at] == '{' || line[at] == '[');
}

// The first line, as far as a message shows it: what the cookie read saw, then the
// rest of the line (no reader reads this input any more).
void fail_unknown_format(load_error& error, std::istream& in, cookie_line& line) {
    std::string shown = line.seen;
    int c = line.stop;
    while (shown.size() <= 80 && c != std::char_traits<char>::eof() && c != '\n') {
        shown.push_back(static_cast<char>(c));
        c = in.get();
    }
    if (shown.size() > 81) shown.resize(81);
    if (!shown.empty() && shown.back() == '\r') shown.pop_back();
    std::string text = "its first line names no known format: \"" + shown_line(shown) + "\"";
    if (looks_like_json(shown) && !fac::factory_mgr<serializer_type>::instance().provides("json"))
        text += " (it looks like JSON; the json plug-in is not loaded)";
    fail(error, load_failure::unknown_format, text);
}

bool is_builtin_reader(const serializer_type& ser) {
    static const char* const builtin[] = {"51191011",
                                          "#SerialTree 1",
                                          "<!DOCTYPE SerialTree>",
                                          "(vyrk::parens)",
                                          "<!DOCTYPE vyrk::simplexml>",
                                          "#vyrk::io::wesnoth_serializer"};
    const std::string cookie = ser.magic_cookie();
    for (const char* c : builtin)
        if (cookie == c) return true;
    return false;
}

// Why the read that raised the exception in flight failed.
void fail_from_exception(load_error& error, const serializer_type* reader) {
    error.cause = std::current_exception();
    try {
        throw;
    } catch (const too_deep_error& e) {
        fail(error, load_failure::too_deep, e.what());
        error.position = e.position();
    } catch (const io_exception& e) {
        fail(error, load_failure::damaged, e.what());
        error.position = e.position();
    } catch (const std::exception& e) {
        // A plug-in's reader that fails with neither a place nor a document error.
        error.position = error_position(e);
        const bool plugin = reader && !is_builtin_reader(*reader);
        fail(error,
             plugin && !error.position.known() ? load_failure::plugin_failed
                                               : load_failure::damaged,
             e.what());
    } catch (...) {
        fail(error,
             reader && !is_builtin_reader(*reader) ? load_failure::plugin_failed
                                                   : load_failure::damaged,
             "the reader failed for an unknown reason");
    }
}

// A read that gave no tree and raised nothing: the report's first diagnostic says why,
// when there is one.
void fail_without_tree(load_error& error, const read_report* report) {
    if (report && !report->empty()) {
        fail(error, load_failure::damaged, report->diagnostics().front().text);
        error.position = report->diagnostics().front().position;
        return;
    }
    fail(error, load_failure::damaged, "no node in the input");
}

// Looks at the first byte, which a failed read, an empty input and a directory opened
// as a file show there: false with `error` set when nothing came.
bool has_input(std::istream& in, load_error& error, bool file) {
    if (in.fail() && !in.eof()) { // a stream that failed before the load began
        fail_errno(error, EIO, file);
        return false;
    }
    errno = 0;
    const int c = in.peek();
    if (c != std::char_traits<char>::eof()) return true;
    const int number = errno;
    if (in.bad() || number != 0)
        fail_errno(error, number != 0 ? number : EIO, file);
    else
        fail(error, load_failure::empty, file ? "the file is empty" : "the input is empty");
    return false;
}

vyrk_node* load_reasoned(std::istream& in, read_report* report, load_error& error, bool file,
                         const std::string& name = std::string()) noexcept {
    error = load_error();
    std::unique_ptr<serializer_type> ser;
    bool foreign = false;
    try {
        if (!has_input(in, error, file)) return nullptr;
        const std::streamoff before = stream_offset(in);
        cookie_line line = read_cookie_line(in);
        try {
            ser.reset(reader_for(line.cookie));
        } catch (...) {
            fail_from_exception(error, nullptr);
            error.kind = load_failure::plugin_failed;
            return nullptr;
        }
        if (!ser) {
            fail_unknown_format(error, in, line);
            return nullptr;
        }
        first_line placed;
        note_first_line(in, before, line.stop, placed);
        const origin_reset reset{report};
        vyrk_node* tree = read_after_cookie(*ser, in, report, placed, &foreign);
        if (report) detail::adopt_positions(*report, tree, name);
        if (!tree) fail_without_tree(error, report);
        return tree;
    } catch (...) {
        fail_from_exception(error, ser.get());
        if (foreign) error.kind = load_failure::plugin_failed;
        return nullptr;
    }
}

// Opens `file_name` for one read; null with `error` set when it cannot be.
std::unique_ptr<std::istream> open_for_load(const std::string& file_name, load_error& error) {
    errno = 0;
    std::unique_ptr<std::ifstream> in(new std::ifstream(file_name.c_str(), std::ios::binary));
    if (!in->is_open()) {
        fail_errno(error, errno != 0 ? errno : ENOENT, true);
        return nullptr;
    }
    return std::unique_ptr<std::istream>(std::move(in));
}

vyrk_node* load_with_reasoned(serializer_type& reader, std::istream& in, read_report* report,
                              load_error& error, bool file,
                              const std::string& name = std::string()) noexcept {
    error = load_error();
    try {
        if (!has_input(in, error, file)) return nullptr;
        skip_byte_order_mark(in);
        vyrk_node* tree = report ? reader.deserialize(in, *report) : reader.deserialize(in);
        if (report) detail::adopt_positions(*report, tree, name);
        if (!tree) fail_without_tree(error, report);
        return tree;
    } catch (...) {
        fail_from_exception(error, &reader);
        return nullptr;
    }
}

} // namespace

std::string get_magic_cookie(std::istream& in) { return read_cookie_line(in).cookie; }

namespace detail {

std::string serializer_key_for_cookie(const std::string& cookie) {
    // Plain arrays, not static strings: the configuration's save at exit looks a cookie
    // up after the static objects of this file are destroyed.
    static const char prefix_a[] = "#vyrk::io::serializer ";
    static const char prefix_b[] = "#!/vyrk/io/serializer ";
    static_assert(sizeof prefix_a == sizeof prefix_b, "the two prefixes have one length");
    std::string::size_type pos = cookie.find(prefix_a);
    if (pos == std::string::npos) pos = cookie.find(prefix_b);
    if (pos == 0) return cookie.substr(sizeof prefix_a - 1);
    return cookie;
}

vyrk_node* load_translated(std::istream& in, read_report* report) {
    const std::streamoff before = stream_offset(in);
    cookie_line line;
    std::unique_ptr<serializer_type> ser;
    try {
        line = read_cookie_line(in);
        ser.reset(reader_for(line.cookie));
    } catch (vyrk_exception&) {
        throw;
    } catch (const std::exception& ex) {
        throw io_exception(ex.what(), __FILE__, __LINE__);
    }
    if (!ser) return nullptr;
    first_line placed;
    note_first_line(in, before, line.stop, placed);
    const origin_reset reset{report};
    return read_after_cookie(*ser, in, report, placed);
}

bool read_detected(std::istream& in, read_report* report, const detected_read& read) {
    const std::streamoff before = stream_offset(in);
    cookie_line line;
    std::unique_ptr<serializer_type> ser;
    try {
        line = read_cookie_line(in);
        ser.reset(reader_for(line.cookie));
    } catch (vyrk_exception&) {
        throw;
    } catch (const std::exception& ex) {
        throw io_exception(ex.what(), __FILE__, __LINE__);
    }
    if (!ser) return false;
    first_line placed;
    note_first_line(in, before, line.stop, placed);
    const origin_reset reset{report};
    return read_after_cookie_with(*ser, report, placed, nullptr, [&] {
        read(*ser, in, report);
        return true;
    });
}

// A file is read again from its start by the reader, so its places need no moving.
vyrk_node* load_translated(const std::string& file_name, read_report* report) {
    std::unique_ptr<serializer_type> ser;
    try {
        std::unique_ptr<std::istream> is(get_istream(file_name, true));
        if (!is) return nullptr;
        ser.reset(reader_for(read_cookie_line(*is).cookie));
    } catch (vyrk_exception&) {
        throw;
    } catch (const std::exception& ex) {
        throw io_exception(ex.what(), __FILE__, __LINE__);
    }
    if (!ser) return nullptr;
    try {
        return report ? ser->deserialize(file_name, *report) : ser->deserialize(file_name);
    } catch (vyrk_exception&) {
        throw;
    } catch (const std::exception& ex) {
        io_exception e(ex.what(), __FILE__, __LINE__);
        e.position(error_position(ex));
        throw e;
    } catch (...) {
        throw io_exception("Stream-level deserialization failed for unknown reason.", __FILE__,
                           __LINE__);
    }
}

} // namespace detail

vyrk_node* load_node(std::istream& in, load_error& error) noexcept {
    return load_reasoned(in, nullptr, error, false);
}

vyrk_node* load_node(std::istream& in, read_report& report, load_error& error) noexcept {
    return load_reasoned(in, &report, error, false);
}

vyrk_node* load_node(const std::string& file_name, load_error& error) noexcept {
    error = load_error();
    try {
        const std::unique_ptr<std::istream> in(open_for_load(file_name, error));
        return in ? load_reasoned(*in, nullptr, error, true) : nullptr;
    } catch (...) {
        fail_from_exception(error, nullptr);
        return nullptr;
    }
}

vyrk_node* load_node(const std::string& file_name, read_report& report,
                     load_error& error) noexcept {
    error = load_error();
    try {
        const std::unique_ptr<std::istream> in(open_for_load(file_name, error));
        return in ? load_reasoned(*in, &report, error, true, file_name) : nullptr;
    } catch (...) {
        fail_from_exception(error, nullptr);
        return nullptr;
    }
}

vyrk_node* load_node_with(data_node_serializer<vyrk_node>& reader, std::istream& in,
                          load_error& error, read_report* report) noexcept {
    return load_with_reasoned(reader, in, report, error, false);
}

vyrk_node* load_node_with(data_node_serializer<vyrk_node>& reader, const std::string& file_name,
                          load_error& error, read_report* report) noexcept {
    error = load_error();
    try {
        const std::unique_ptr<std::istream> in(open_for_load(file_name, error));
        return in ? load_with_reasoned(reader, *in, report, error, true, file_name) : nullptr;
    } catch (...) {
        fail_from_exception(error, &reader);
        return nullptr;
    }
}

} // namespace io
} // namespace vyrk
