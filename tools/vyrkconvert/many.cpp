// A stream of documents (--many): several documents one after another in one input,
// each converted and written to the output in turn.
//
// A member is either a whole document beginning with its own cookie line, which a
// built-in reader reads up to its root's end (the next member begins there), or one
// line of a line form: a JSON line (beginning with "{", read by the json plug-in) or a
// parens line ("(vyrk::parens) " and the tree on the same line). Between members,
// blank lines and the compact footer line are skipped. A member that cannot be read is
// reported; with --keep-going the reading goes on at the next line that begins a
// member.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "batch.hpp"
#include "exit_codes.hpp"
#include "status_lines.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace vyrkconvert {

namespace {

typedef vyrk::vyrk_node node_type;
typedef vyrk::io::data_node_serializer<node_type> serializer_type;
typedef std::string::size_type size_type;

const std::string parens_cookie = "(vyrk::parens)";
const std::string compact_footer = "51190000";

// A stream over bytes held elsewhere, which can tell and set its place.
class span_buf : public std::streambuf {
public:
    span_buf(const char* begin, const char* end) {
        char* const b = const_cast<char*>(begin);
        setg(b, b, const_cast<char*>(end));
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        char* const from = dir == std::ios_base::beg   ? eback()
                           : dir == std::ios_base::cur ? gptr()
                                                       : egptr();
        if (off < eback() - from || off > egptr() - from) return pos_type(off_type(-1));
        setg(eback(), from + off, egptr());
        return pos_type(gptr() - eback());
    }
    pos_type seekpos(pos_type p, std::ios_base::openmode which) override {
        return seekoff(off_type(p), std::ios_base::beg, which);
    }
};

bool starts_with(const std::string& s, size_type at, const std::string& prefix) {
    return s.compare(at, prefix.size(), prefix) == 0;
}

size_type line_end(const std::string& s, size_type at) {
    const size_type nl = s.find('\n', at);
    return nl == std::string::npos ? s.size() : nl;
}

std::string line_at(const std::string& s, size_type at) {
    std::string line = s.substr(at, line_end(s, at) - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Whether a built-in reader (which says where its document ends) reads `s`'s format.
bool built_in(const serializer_type& s) {
    // Found once: a stream of small documents asks for every one of them.
    static const std::vector<std::type_index> types = [] {
        std::vector<std::type_index> found;
        for (const char* n : {"compact", "funtxt", "funxml", "parens", "simplexml", "wesnoth"}) {
            const std::unique_ptr<serializer_type> b(vyrk::io::create_serializer(n));
            if (b) found.emplace_back(typeid(*b));
        }
        return found;
    }();
    return std::find(types.begin(), types.end(), std::type_index(typeid(s))) != types.end();
}

// Whether the line at `at` begins a member.
bool begins_member(const std::string& s, size_type at) {
    if (at >= s.size()) return false;
    if (s[at] == '{' || starts_with(s, at, parens_cookie)) return true;
    const std::string line = line_at(s, at);
    if (line.empty() || line == compact_footer) return false;
    std::istringstream in(line + "\n");
    const std::unique_ptr<serializer_type> ser(vyrk::io::guess_serializer(in));
    return ser != nullptr;
}

// The first line after the one at `at` that begins a member, or the end.
size_type next_member_line(const std::string& s, size_type at) {
    for (size_type p = line_end(s, at); p < s.size();) {
        ++p; // past the newline
        if (begins_member(s, p)) return p;
        p = line_end(s, p);
    }
    return s.size();
}

// Skips blank lines (and blanks) and compact footer lines between members.
size_type skip_between(const std::string& s, size_type at) {
    for (;;) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n'))
            ++at;
        if (starts_with(s, at, compact_footer)) {
            const size_type e = line_end(s, at);
            const std::string rest =
                s.substr(at + compact_footer.size(), e - at - compact_footer.size());
            if (rest.find_first_not_of(" \t\r") == std::string::npos) {
                at = e;
                continue;
            }
        }
        return at;
    }
}

// The number of the line at byte `at`, counted on from `line` at byte `from`.
struct line_counter {
    size_type from = 0;
    unsigned long long line = 1;
    unsigned long long at(const std::string& s, size_type to) {
        line += static_cast<unsigned long long>(
            std::count(s.begin() + static_cast<std::ptrdiff_t>(from),
                       s.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
        from = to;
        return line;
    }
};

struct member_result {
    std::unique_ptr<node_type> tree;
    size_type next = 0; // where the next member is looked for
    int code = exit_success;
    std::string reason;
};

// A reader's error, with its place in the whole input: the reader counted its lines from
// `first_line`.
std::string error_text(const std::exception& e, unsigned long long first_line) {
    const vyrk::document_position where = vyrk::error_position(e);
    return std::string("reader error: ") +
           (where.known() ? std::to_string(first_line + where.line - 1) + ":" +
                                std::to_string(where.column) + ": "
                          : std::string()) +
           e.what();
}

// Reads the member that begins at `at`.
member_result read_member(const std::string& s, size_type at, unsigned long long line,
                          serializer_type* forced) {
    member_result r;
    unsigned long long reader_line = line; // where the reader's first line is
    const size_type eol = line_end(s, at);
    const std::string first = line_at(s, at);
    try {
        if (s[at] == '{' && first != "{") {
            // A JSON line.
            r.next = eol;
            const std::unique_ptr<serializer_type> json(
                vyrk::io::create_serializer("json_compact"));
            if (!json) {
                r.code = exit_not_loaded;
                r.reason = "not loaded: a JSON line needs the json plug-in (-dl json)";
                return r;
            }
            span_buf buf(s.data() + at, s.data() + eol);
            std::istream in(&buf);
            r.tree.reset(json->deserialize(in));
        } else if (starts_with(s, at, parens_cookie + " ")) {
            // A parens line: the reader takes the cookie at its start.
            r.next = eol;
            const std::unique_ptr<serializer_type> parens(vyrk::io::create_serializer("parens"));
            span_buf buf(s.data() + at, s.data() + eol);
            std::istream in(&buf);
            r.tree.reset(parens->deserialize(in));
        } else {
            span_buf buf(s.data() + at, s.data() + s.size());
            std::istream in(&buf);
            std::unique_ptr<serializer_type> ser;
            if (forced) {
                in.seekg(static_cast<std::streamoff>(eol - at));
                if (eol < s.size()) in.get();
            } else {
                ser.reset(vyrk::io::guess_serializer(in));
            }
            serializer_type* const reader = forced ? forced : ser.get();
            if (!reader) {
                r.next = next_member_line(s, at);
                r.code = exit_not_loaded;
                r.reason = "not loaded: its first line names no known format: \"" + first + "\"";
                return r;
            }
            const std::streamoff body = in.tellg();
            if (eol < s.size()) ++reader_line;
            if (built_in(*reader)) {
                vyrk::io::read_report report;
                report.one_document(true);
                r.tree.reset(reader->deserialize(in, report));
                r.next = report.document_end() >= 0
                             ? at + static_cast<size_type>(body) +
                                   static_cast<size_type>(report.document_end())
                             : next_member_line(s, at);
            } else {
                // A plug-in's reader reads to the end of what it is given: the member
                // ends before the next line that begins one (a pretty JSON document at
                // its line "}").
                size_type end = next_member_line(s, at);
                if (first == "{") {
                    const size_type close = s.find("\n}", at);
                    if (close != std::string::npos) end = std::min(end, line_end(s, close + 1));
                }
                span_buf part(s.data() + at + static_cast<size_type>(body), s.data() + end);
                std::istream piece(&part);
                r.tree.reset(reader->deserialize(piece));
                r.next = end;
            }
        }
    } catch (const std::exception& e) {
        r.tree.reset();
        r.next = next_member_line(s, at);
        r.code = exit_exception;
        r.reason = error_text(e, reader_line);
        return r;
    }
    if (r.next <= at) r.next = next_member_line(s, at);
    if (!r.tree) {
        r.next = std::max(r.next, next_member_line(s, at));
        r.code = exit_not_loaded;
        r.reason = "not loaded: no tree could be read";
    }
    return r;
}

// Writes `tree` as one line: parens or json_compact. False, with `why`, when the tree
// does not come back the same from the line.
bool write_line(const node_type& tree, serializer_type& output, bool parens, std::ostream& out,
                std::string& why) {
    std::ostringstream os;
    if (!output.serialize(tree, os)) {
        why = "not saved: the writer refused the tree";
        return false;
    }
    std::string text = os.str();
    std::string line;
    if (parens) {
        // The writer's line breaks and the indentation after them stand between tokens,
        // where a blank does as well.
        const size_type first_nl = text.find('\n');
        line = text.substr(0, first_nl);
        for (size_type i = first_nl; i < text.size(); ++i) {
            if (text[i] != '\n') {
                line += text[i];
                continue;
            }
            if (i + 1 == text.size()) break;
            line += ' ';
            while (i + 1 < text.size() && text[i + 1] == '\t') ++i;
        }
        span_buf buf(line.data(), line.data() + line.size());
        std::istream in(&buf);
        const std::unique_ptr<node_type> back(output.deserialize(in));
        std::ostringstream again;
        if (!back || !output.serialize(*back, again) || again.str() != text) {
            why = "not saved: the tree does not fit on one line (a newline in a name, class, key "
                  "or value)";
            return false;
        }
    } else {
        if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) {
            why = "not saved: the writer did not give one line";
            return false;
        }
        text.pop_back();
        line = text;
    }
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    return out.good();
}

} // namespace

bool is_many(const node_type& args) { return args.is_set("many"); }

int run_many(const node_type& args, const std::string& format) {
    const std::string input = args.get("f", args.get("file", ""));
    if (input.empty()) {
        std::cerr << "vyrkconvert error: No input file specified.\n";
        return exit_no_input_file;
    }
    const std::string output_name = args.get("o", args.get("output", ""));
    const bool to_stdout = output_name.empty() || output_name == "-";
    const bool keep_going = args.is_set("keep-going");
    const bool lines = args.is_set("lines");

    std::string lines_format = format;
    if (lines) {
        if (format == "json") lines_format = "json_compact";
    }
    const std::unique_ptr<serializer_type> output(vyrk::io::create_serializer(lines_format));
    if (!output) return exit_no_output_format;
    bool parens_lines = false;
    if (lines) {
        const std::unique_ptr<serializer_type> p(vyrk::io::create_serializer("parens"));
        const std::unique_ptr<serializer_type> j(vyrk::io::create_serializer("json_compact"));
        parens_lines = p && typeid(*p) == typeid(*output);
        const bool json_lines = j && typeid(*j) == typeid(*output);
        if (!parens_lines && !json_lines)
            throw std::invalid_argument("--lines writes parens or json_compact lines only");
    }
    std::unique_ptr<serializer_type> forced;
    const std::string forced_name = args.get("S", "");
    if (!forced_name.empty()) {
        forced.reset(vyrk::io::create_serializer(forced_name));
        if (!forced) {
            std::cerr << "vyrkconvert error: Could not load forced input serializer '"
                      << forced_name << "'!\n";
            return exit_unknown_input_format;
        }
    }

    // The whole input is held: a member's end is known only once its reader stops.
    std::string data;
    if (input == "-") {
        data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(input.c_str(), std::ios::binary);
        if (!in) {
            // The loader says why the file cannot be read, as for one document.
            vyrk::io::load_error why;
            const std::unique_ptr<node_type> none(vyrk::io::load_node(input, why));
            std::cerr << "vyrkconvert error: Error loading node tree from input stream!\n"
                      << input << ": error: " << (why ? why.text : "the file cannot be read")
                      << "\n";
            return exit_not_loaded;
        }
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
        static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF)
        data.erase(0, 3);

    status_writer status;
    const std::string shown_input = input == "-" ? "<stdin>" : input;
    const std::string shown_output = to_stdout ? "<stdout>" : output_name;
    int worst = exit_success;
    bool stopped = false;
    auto convert_all = [&](std::ostream& out) {
        line_counter lines_seen;
        size_type at = 0;
        for (;;) {
            at = skip_between(data, at);
            if (at >= data.size()) return true;
            const unsigned long long line = lines_seen.at(data, at);
            member_result m = read_member(data, at, line, forced.get());
            std::string why = m.reason;
            int code = m.code;
            if (m.tree) {
                const bool ok = lines ? write_line(*m.tree, *output, parens_lines, out, why)
                                      : output->serialize(*m.tree, out) && out.good();
                if (!ok) {
                    code = exit_not_saved;
                    if (why.empty()) why = "not saved: the output could not be written completely";
                }
            }
            if (code != exit_success) {
                worst = std::max(worst, code);
                status.line("failed", shown_input + ":" + std::to_string(line), shown_output, why);
                if (!keep_going || !out.good()) {
                    stopped = true;
                    return false;
                }
            }
            at = std::max(m.next, at + 1);
        }
    };
    bool ok = false;
    if (to_stdout) {
        ok = convert_all(std::cout);
        ok = std::cout.flush().good() && ok;
        if (!std::cout.good()) worst = std::max<int>(worst, exit_not_saved);
    } else {
        ok = vyrk::io::write_file(output_name, convert_all);
        if (!ok && !stopped) worst = std::max<int>(worst, exit_not_saved);
    }
    if (!ok && worst == exit_success) worst = exit_not_saved;
    return worst;
}

} // namespace vyrkconvert
