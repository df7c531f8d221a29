#ifndef VYRK_FUZZ_READ_DUMP_HPP_INCLUDED
#define VYRK_FUZZ_READ_DUMP_HPP_INCLUDED

// What one reader makes of one document, as text: the tree read back, the diagnostics
// with their places, the error that ended the read with its place, and what the reader
// wrote to standard error. Two reads that must agree (a reader's hand paths on and off)
// give the same text. Used by fuzz/read_roads.cpp and tests/support/road_dump.cpp.

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk_fuzz {

/// How a document is read: plain, with a report, with a strict report.
enum class read_mode { plain, report, strict };

/// `s` with every byte outside 0x20 to 0x7E, and the backslash, as \xNN.
inline std::string shown_bytes(const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        }
    }
    return out;
}

inline std::string place_text(const vyrk::document_position& p) {
    return std::to_string(p.line) + ":" + std::to_string(p.column);
}

/// The tree, a line per node and per property, indented by depth (iteratively).
inline void dump_tree(std::ostream& os, const vyrk::vyrk_node& root) {
    std::vector<std::pair<const vyrk::vyrk_node*, std::size_t>> work{{&root, 0}};
    while (!work.empty()) {
        const vyrk::vyrk_node& n = *work.back().first;
        const std::size_t depth = work.back().second;
        work.pop_back();
        const std::string indent(2 * depth, ' ');
        os << indent << "node " << shown_bytes(n.name()) << " class " << shown_bytes(n.class_name())
           << "\n";
        for (const auto& p : n.properties())
            os << indent << "  " << shown_bytes(p.first) << " = " << shown_bytes(p.second) << "\n";
        const auto& kids = n.children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (*it) work.emplace_back(*it, depth + 1);
    }
}

/// What `format`'s reader, given `text` directly, makes of it in `mode`.
inline std::string read_dump(const std::string& format, const std::string& text, read_mode mode) {
    std::ostringstream os;
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer<vyrk::vyrk_node>(format));
    if (!s) return "no reader\n";
    vyrk::io::read_report report(mode == read_mode::strict);
    std::istringstream in(text);
    std::ostringstream err;
    std::streambuf* const before = std::cerr.rdbuf(err.rdbuf());
    std::unique_ptr<vyrk::vyrk_node> tree;
    std::string failure;
    try {
        tree.reset(mode == read_mode::plain ? s->deserialize(in) : s->deserialize(in, report));
    } catch (const vyrk::vyrk_exception& e) {
        failure = "error " + place_text(e.position()) + " " + e.what();
    } catch (const std::exception& e) {
        failure = std::string("error ") + e.what();
    }
    std::cerr.rdbuf(before);
    for (const vyrk::io::read_diagnostic& d : report.diagnostics())
        os << "diagnostic " << place_text(d.position) << " " << shown_bytes(d.text) << "\n";
    if (!failure.empty()) os << shown_bytes(failure) << "\n";
    if (!err.str().empty()) os << "stderr " << shown_bytes(err.str()) << "\n";
    if (tree)
        dump_tree(os, *tree);
    else
        os << "no tree\n";
    return os.str();
}

} // namespace vyrk_fuzz

#endif
