// The "flat" format, a plug-in: one line per node and per property, depth given
// explicitly, fields separated by single blanks and escaped with backslashes.
//
//   #vyrk flat 1
//   node 0 settings app::Settings
//   prop title My\sapplication
//   node 1 window ui::Window
//   prop width 1024
//
// Copy this folder to add a format of your own: a data_node_serializer subclass,
// registered under its class name, a short alias and its first line.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <vyrk/io/data_node_format.hpp>
#include <vyrk/io/data_node_io.hpp>
#include <vyrk/vyrk_node.hpp>

namespace {

using vyrk::vyrk_node;

const char* const cookie = "#vyrk flat 1";

std::string escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ' ': out += "\\s"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        switch (s[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += s[i];
        }
    }
    return out;
}

// Splits a line at single blanks.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ' ')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

class flat_serializer : public vyrk::io::data_node_serializer<vyrk_node> {
public:
    flat_serializer() { magic_cookie(cookie); }

    using vyrk::io::data_node_serializer<vyrk_node>::serialize;
    using vyrk::io::data_node_serializer<vyrk_node>::deserialize;

    // Writes the tree depth first, without recursion.
    bool serialize(const vyrk_node& root, std::ostream& out) override {
        out << cookie << '\n';
        std::vector<std::pair<const vyrk_node*, std::size_t>> work{{&root, 0}};
        while (!work.empty()) {
            const vyrk_node* n = work.back().first;
            const std::size_t depth = work.back().second;
            work.pop_back();
            out << "node " << depth << ' ' << escape(n->name()) << ' ' << escape(n->class_name())
                << '\n';
            for (const auto& p : n->properties())
                out << "prop " << escape(p.first) << ' ' << escape(p.second) << '\n';
            const auto& kids = n->children();
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if (*it) work.emplace_back(*it, depth + 1);
        }
        out.flush();
        return true;
    }

    // Reads lines and reports them to a tree builder; lines it does not know are skipped.
    vyrk_node* deserialize(std::istream& in) override {
        vyrk::io::data_node_tree_builder<vyrk_node> builder;
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> f = fields(line);
            if (f.size() == 4 && f[0] == "node") {
                const std::size_t depth = std::stoul(f[1]);
                if (depth > builder.node_depth()) break; // a gap in the depths: stop here
                while (builder.node_depth() > depth) builder.close_node();
                if (!builder.open_node(unescape(f[3]), unescape(f[2]))) break;
            } else if (f.size() == 3 && f[0] == "prop") {
                builder.add_property(unescape(f[1]), unescape(f[2]));
            }
        }
        builder.owns_root(false);
        return builder.root();
    }
};

const bool registered =
    (vyrk::io::register_serializer_class<flat_serializer>("vyrk::io::flat_serializer", "flat"),
     true);

} // namespace
