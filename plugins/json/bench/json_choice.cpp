// How the json plug-in's parser and writer were chosen: reads the benchmark tree's json
// document (MB of compact, default 100) into a tree with simdjson's on-demand parser
// (the plug-in's reader) and with nlohmann::json's SAX parser building the same tree,
// parses it with nlohmann::json into its own value as well, and writes the tree with
// the plug-in's writer and through nlohmann::json's dump(). Medians of alternating runs.
//   json_choice [MB] [ROUNDS] [DIR for the document's file, default /tmp]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_tree.hpp"
#include "json_serializer.hpp"

namespace {

using vyrk::vyrk_node;

// Builds a vyrk_node tree from nlohmann's SAX events, refusing other shapes.
class sax_builder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Receives the finished tree; the frames on m_stack point to nodes reachable from it.
    std::unique_ptr<vyrk_node> root;

    // A handler that returns false stops sax_parse, which then returns false itself. The scalar
    // events refused here have no place in the tree, where names, classes and property values are
    // strings.
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    // The innermost frame decides what a string means: under props the key "name" is an ordinary
    // property, under node it sets the node's name. A string directly inside "children" matches no
    // branch and is refused.
    bool string(string_t& s) override {
        if (m_stack.empty()) return false;
        frame& f = m_stack.back();
        if (f.mode == props) {
            f.node->properties()[m_key] = std::move(s);
        } else if (f.mode == node && m_key == "name") {
            f.node->name(s);
        } else if (f.mode == node && m_key == "class") {
            f.node->class_name(s);
        } else {
            return false;
        }
        return true;
    }
    // An object is the root, a child in a "children" array, or a node's "properties". The last
    // creates no node: it pushes the same node again with mode props.
    bool start_object(std::size_t) override {
        if (m_stack.empty()) {
            if (root) return false;
            root.reset(new vyrk_node(std::string(), std::string()));
            m_stack.push_back({root.get(), node});
            return true;
        }
        // The reference is not to be used after a push_back, which may move the frames.
        frame& f = m_stack.back();
        if (f.mode == kids) {
            vyrk_node* n = new vyrk_node(std::string(), std::string());
            f.node->children().push_back(n);
            m_stack.push_back({n, node});
        } else if (f.mode == node && m_key == "properties") {
            m_stack.push_back({f.node, props});
        } else {
            return false;
        }
        return true;
    }
    // One key is enough for all levels, because the parser reports a new key before each member's
    // value. Array elements have none, so start_object tests for kids before it looks at m_key.
    bool key(string_t& k) override {
        m_key = std::move(k);
        return true;
    }
    // Pops either a node or its properties; in the second case the frame below is the same node,
    // ready for its next member.
    bool end_object() override {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_stack.empty() || m_stack.back().mode != node || m_key != "children") return false;
        m_stack.push_back({m_stack.back().node, kids});
        return true;
    }
    bool end_array() override {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // For {"children":[{"properties":{"k":"v"}}]} the stack holds four frames when "v" arrives:
    // root as node, root as kids, child as node, child as props.
    enum mode_type { node, props, kids };
    struct frame {
        vyrk_node* node;
        mode_type mode;
    };
    std::vector<frame> m_stack;
    std::string m_key;
};

// Empty properties and children are left out, which the length check in main relies on.
// nlohmann::json sorts object keys, so the order of the assignments does not show in the output.
// Recurses once per tree level.
nlohmann::json to_json(const vyrk_node& n) {
    nlohmann::json j = nlohmann::json::object();
    j["name"] = n.name();
    j["class"] = n.class_name();
    if (!n.properties().empty()) {
        nlohmann::json& p = j["properties"] = nlohmann::json::object();
        for (const auto& kv : n.properties()) p[kv.first] = kv.second;
    }
    if (!n.children().empty()) {
        nlohmann::json& c = j["children"] = nlohmann::json::array();
        for (const vyrk_node* k : n.children()) c.push_back(to_json(*k));
    }
    return j;
}

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    // The shift turns MB into bytes: 100 becomes 104857600.
    const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    // The median at the end needs at least one round.
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::unique_ptr<vyrk_node> tree = vyrk_bench::make_tree(mb << 20);
    vyrk::io::json_serializer pretty;
    std::ostringstream os;
    pretty.serialize(*tree, os);
    const std::string doc = os.str();
    std::cout << "document: " << doc.size() / double(1 << 20) << " MB of pretty json\n";

    struct entry {
        const char* name;
        std::function<void()> run;
        std::vector<double> t;
    };
    std::vector<entry> cases;
    // The readers start from the file, as the converter does (the plug-in maps it, an
    // application of nlohmann::json reads it into a string); the trees they build are
    // destroyed outside the timing.
    const std::string path =
        (argc > 3 ? std::string(argv[3]) : std::string("/tmp")) + "/json_choice.json";
    {
        // The enclosing block closes the stream, so the whole document is written out before a
        // reader opens the file.
        std::ofstream f(path, std::ios::binary);
        f << doc;
    }
    // The readers leave their results here, so that these outlive the timed call; the loop below
    // empties both after the clock has stopped.
    std::unique_ptr<vyrk_node> kept;
    nlohmann::json kept_json;
    // Called inside the timed functions, so the nlohmann readers' times include reading the file
    // and copying it into the string.
    const auto slurp = [&] {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    cases.push_back({"read simdjson on-demand -> tree (plug-in)",
                     [&] {
                         kept.reset(pretty.deserialize(path));
                         if (!kept) std::abort();
                     },
                     {}});
    cases.push_back({"read nlohmann SAX -> tree",
                     [&] {
                         // The tree is moved out before the builder goes away, otherwise its
                         // destruction would be timed too.
                         sax_builder b;
                         if (!nlohmann::json::sax_parse(slurp(), &b) || !b.root) std::abort();
                         kept = std::move(b.root);
                     },
                     {}});
    cases.push_back({"read nlohmann::json::parse (its own value)",
                     [&] {
                         kept_json = nlohmann::json::parse(slurp());
                         if (!kept_json.is_object()) std::abort();
                     },
                     {}});
    cases.push_back({"write plug-in writer",
                     [&] {
                         std::ostringstream o;
                         pretty.serialize(*tree, o);
                     },
                     {}});
    cases.push_back({"write nlohmann (tree -> json -> dump(2))",
                     [&] {
                         // The temporary json value and the string are built and destroyed within
                         // the timing.
                         std::string s = to_json(*tree).dump(2);
                         if (s.size() != doc.size() - 1) std::abort(); // ours ends in "\n"
                     },
                     {}});
    // The empty function is a placeholder, replaced through cases.back() once the value to dump
    // exists; no entry may be added in between. Building that value is thus not timed.
    cases.push_back({"write nlohmann dump(2) only", [&] {}, {}});
    nlohmann::json held = to_json(*tree);
    cases.back().run = [&] { std::string s = held.dump(2); };
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Each round runs every case once but starts one further on: with six cases, round 0
            // runs 0 to 5 and round 1 runs 1 to 5, then 0. No case keeps the same predecessor's
            // place at the start.
            entry& e = cases[(i + static_cast<std::size_t>(r)) % cases.size()];
            e.t.push_back(seconds(e.run));
            kept.reset();
            kept_json = nlohmann::json();
        }
    for (entry& e : cases) {
        std::sort(e.t.begin(), e.t.end());
        // Five rounds give index 2, the middle time; four also give index 2, the upper of the two
        // middle ones.
        const double med = e.t[e.t.size() / 2];
        // Every rate is based on the pretty document's size, so readers and writers compare
        // directly: 200 MB in 0.5 s prints 400 MB/s.
        std::cout << e.name << ": " << med << " s, " << doc.size() / double(1 << 20) / med
                  << " MB/s\n";
    }
}
