/*
 * Grows a pseudo-random node tree until its estimated compact size reaches a target, and turns
 * such trees into text. The helpers draw from one generator seeded in make_tree(), so an added or
 * dropped draw changes everything after it. document() chains the rest: make_tree_for() builds and
 * adapts the tree, write() serializes it, and a static map keeps the text for later calls.
 */
#include "bench_tree.hpp"

#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vyrk/io/load.hpp"

namespace vyrk_bench {

namespace {

const char* const words[] = {"alpha",   "beta",    "gamma", "delta",  "server", "client", "port",
                             "timeout", "name",    "value", "color",  "width",  "height", "path",
                             "user",    "group",   "level", "mode",   "index",  "count",  "title",
                             "enabled", "retries", "label", "source", "target", "weight"};
const std::size_t n_words = sizeof(words) / sizeof(words[0]);

std::string word(std::mt19937& r) { return words[r() % n_words]; }

std::string identifier(std::mt19937& r) {
    std::string s = word(r);
    if (r() % 3 == 0) s += "_" + std::to_string(r() % 100);
    return s;
}

// Values: mostly short numbers and words, some sentences with the characters the
// formats escape, now and then a multi-line text of a few KB.
std::string value(std::mt19937& r) {
    // Of 100 kinds, 40 give a number, 25 a single word and 34 a sentence; kind 99 draws again and
    // gives the long text one time in three, so about 1 value in 300 is multi-line.
    const auto kind = r() % 100;
    if (kind < 40) return std::to_string(r() % 100000);
    if (kind < 65) return word(r);
    if (kind < 99 || r() % 3 != 0) {
        std::string s;
        const auto n = 1 + r() % 5;
        static const char* const marks[] = {" ",  " ",   " ",  ", ",   " & ", " <",
                                            "> ", " \"", "' ", " (",   ") ",  " {",
                                            "} ", " [",  "] ", " \\ ", "; "};
        for (unsigned i = 0; i < n; ++i) {
            s += word(r);
            s += marks[r() % (sizeof(marks) / sizeof(marks[0]))];
        }
        return s + word(r);
    }
    std::string s;
    const auto lines = 20 + r() % 60;
    for (unsigned i = 0; i < lines; ++i) {
        const auto n = 4 + r() % 8;
        for (unsigned j = 0; j < n; ++j) s += word(r) + (j % 5 == 4 ? ", " : " ");
        s += (i % 7 == 3) ? "<b>&amp;</b>\n" : "\n";
    }
    return s;
}

// Adds properties to `n`; returns the bytes they take in compact ("e1", 2 + 4 size
// digits, key, value).
std::size_t fill(vyrk::vyrk_node& n, std::mt19937& r) {
    const auto props = (r() % 4 == 0) ? r() % 13 : r() % 8;
    for (unsigned i = 0; i < props; ++i) n.set(identifier(r), value(r));
    if (r() % 50 == 0) n.set("CDATA", "raw <text> & more\nsecond line");
    std::size_t bytes = 0;
    // Counted from what the node holds after the set() calls, not while drawing, because
    // identifiers can repeat. Key "port" with value "80" counts 8 + 4 + 2 = 14.
    for (const auto& p : n.properties()) bytes += 8 + p.first.size() + p.second.size();
    return bytes;
}

} // namespace

std::unique_ptr<vyrk::vyrk_node> make_tree(std::size_t compact_bytes, unsigned seed) {
    std::mt19937 r(seed);
    std::unique_ptr<vyrk::vyrk_node> root(new vyrk::vyrk_node("document", "bench::Document"));
    std::size_t bytes = 18 + 8 + 15 + 9; // header, root record, footer
    // Nodes that may still get children, each with its level; the pointers own nothing.
    std::vector<std::pair<vyrk::vyrk_node*, int>> open{{root.get(), 1}};
    while (bytes < compact_bytes) {
        // Walk down a random path (depth at most 8) and add a child there.
        std::pair<vyrk::vyrk_node*, int> at = open[r() % open.size()];
        vyrk::vyrk_node* c = new vyrk::vyrk_node(identifier(r), "bench::" + word(r));
        bytes += 9 + c->name().size() + c->class_name().size() + fill(*c, r);
        at.first->children().push_back(c);
        // A level-8 node can take children, but they are not opened, so the deepest nodes lie
        // eight steps below the root.
        if (at.second < 8 && r() % 3 != 0) open.emplace_back(c, at.second + 1);
        // At 65 entries one of indexes 1 to 63 goes: the root at 0 stays, so `open` is never
        // empty, and the newest entry at 64 survives too.
        if (open.size() > 64) open.erase(open.begin() + 1 + static_cast<long>(r() % 63));
    }
    return root;
}

std::unique_ptr<vyrk::vyrk_node> make_tree_for(const std::string& format, std::size_t compact_bytes,
                                               unsigned seed) {
    std::unique_ptr<vyrk::vyrk_node> root = make_tree(compact_bytes, seed);
    if (format != "funtxt" && format != "vyrk::io::funtxt_serializer") return root;
    // Nodes are edited independently, so the visiting order is irrelevant; swapping one character
    // for one keeps the value lengths and with them the size estimate.
    std::vector<vyrk::vyrk_node*> work{root.get()};
    while (!work.empty()) {
        vyrk::vyrk_node* n = work.back();
        work.pop_back();
        for (auto& p : n->properties())
            for (char& c : p.second)
                if (c == '\n') c = ' ';
        for (vyrk::vyrk_node* k : n->children()) work.push_back(k);
    }
    return root;
}

std::string write(const std::string& format, const vyrk::vyrk_node& tree) {
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer(format));
    if (!s) throw std::runtime_error("no serializer " + format);
    std::ostringstream os;
    if (!s->serialize(tree, os)) throw std::runtime_error("cannot write " + format);
    return os.str();
}

// Keyed by the format as spelled, so an alias and its class name are cached apart. Map entries do
// not move, so returned references survive later calls.
const std::string& document(const std::string& format, std::size_t mb) {
    static std::map<std::pair<std::string, std::size_t>, std::string> cache;
    auto key = std::make_pair(format, mb);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::unique_ptr<vyrk::vyrk_node> tree = make_tree_for(format, mb << 20);
    return cache[key] = write(format, *tree);
}

} // namespace vyrk_bench
