#ifndef VYRK_FUZZ_ROUND_TRIP_CHECKS_HPP_INCLUDED
#define VYRK_FUZZ_ROUND_TRIP_CHECKS_HPP_INCLUDED

// What the round-trip fuzz targets check, shared with the tests that replay
// fuzz/regressions/ and with the suite's fixpoint tests:
// - every tree a format's reader returns, written by the same format's writer and read
//   back, is the same tree (the fixpoint), or the writer refuses it before writing
//   anything;
// - a tree inside a format's faithful alphabet (README.md) comes back from the first
//   read, and a tree inside two formats' alphabets goes through either into the other
//   and back unchanged;
// - a writer's document is never rejected by its own reader.
// Each check returns "" when the input passed, or a description of the fault.

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_checks.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk_built_formats.hpp"
#include "vyrk_format_alphabets.hpp"

namespace vyrk_fuzz {

/// The built-in formats that this build has.
inline const std::vector<std::string>& all_formats() {
    static const std::vector<std::string> built = [] {
        std::vector<std::string> f;
        for (const char* name : {VYRK_BUILT_FORMAT_NAMES})
            if (vyrk::fac::factory_mgr<serializer_type>::instance().provides(name))
                f.push_back(name);
        return f;
    }();
    return built;
}

namespace alphabet {

/// What `format` reads back exactly, from its folder's <fmt>_alphabet.hpp (none for a
/// format without one).
inline const fields* of(const std::string& format) {
    static const std::vector<std::pair<std::string, const fields*>> table = {VYRK_FORMAT_ALPHABETS};
    for (const auto& entry : table)
        if (entry.first == format) return entry.second;
    return nullptr;
}

} // namespace alphabet

/// Whether `format` reads `tree` back exactly: every field within its alphabet and no
/// deeper than the nesting limit. Null children are skipped, as the writers skip them.
inline bool within_alphabet(const std::string& format, const node_type& tree) {
    const alphabet::fields* f = alphabet::of(format);
    if (!f) return false;
    std::vector<std::pair<const node_type*, std::size_t>> work{{&tree, 1}};
    while (!work.empty()) {
        const node_type* n = work.back().first;
        const std::size_t depth = work.back().second;
        work.pop_back();
        if (depth > vyrk::io::max_node_depth) return false;
        if (!f->name(n->name()) || !f->class_name(n->class_name())) return false;
        for (const auto& p : n->properties())
            if (!f->key(p.first) || !f->value(p.first, p.second)) return false;
        for (const node_type* kid : n->children())
            if (kid) work.emplace_back(kid, depth + 1);
    }
    return true;
}

/// What happened when a writer wrote a tree and its reader read the text back.
struct written_and_read {
    std::string fault;               ///< "" unless something broke a rule
    bool refused = false;            ///< the writer refused the tree (and wrote nothing)
    std::string text;                ///< the document
    std::unique_ptr<node_type> back; ///< the tree read back; null when there was none
};

/// Writes `tree` with `format` and reads the document back on the two roads a reader
/// can see it: through the format-detecting stream loader (cookie line consumed) and
/// given to the reader directly (cookie line included). Both must give a tree, the
/// same one, without an exception.
inline written_and_read write_and_read(const std::string& format, const node_type& tree) {
    written_and_read r;
    std::unique_ptr<serializer_type> s(vyrk::io::create_serializer(format));
    if (!s) {
        r.fault = "no serializer '" + format + "'";
        return r;
    }
    std::ostringstream out;
    bool ok = false;
    try {
        ok = s->serialize(tree, out);
    } catch (const std::exception& ex) {
        r.fault = format + " writer threw: " + ex.what();
        return r;
    }
    r.text = out.str();
    if (!ok) {
        r.refused = true;
        if (!r.text.empty())
            r.fault = format + " writer refused the tree after writing " +
                      std::to_string(r.text.size()) + " bytes";
        return r;
    }
    std::unique_ptr<node_type> loaded, direct;
    vyrk::io::read_report loaded_report, direct_report;
    try {
        std::istringstream in(r.text);
        loaded.reset(vyrk::io::load_node(in, loaded_report));
        std::istringstream whole(r.text);
        direct.reset(s->deserialize(whole, direct_report));
    } catch (const std::exception& ex) {
        r.fault = format + " reader rejected the " + format + " writer's document: " + ex.what();
        return r;
    }
    // What a writer wrote is never damaged, whatever tree came back.
    for (const vyrk::io::read_report* report : {&loaded_report, &direct_report}) {
        if (report->empty()) continue;
        const vyrk::io::read_diagnostic& d = report->diagnostics()[0];
        r.fault = format + " reader reported " + std::to_string(d.position.line) + ":" +
                  std::to_string(d.position.column) + ": " + d.text + " on its writer's output";
        return r;
    }
    if (!loaded != !direct) {
        r.fault = format +
                  ": only one of the loader and the reader found a tree in the writer's document";
        return r;
    }
    if (!loaded) return r; // no tree: check_writer decides whether that may be
    const std::string roads = tree_difference(*loaded, *direct);
    if (!roads.empty()) {
        r.fault =
            format + ": the loader and the reader read the writer's document differently: " + roads;
        return r;
    }
    r.back = std::move(loaded);
    return r;
}

/// `tree` is one that the reader of `format` returned: written and read back with
/// `format` it must stay the same, or be refused.
inline std::string check_fixpoint(const std::string& format, const node_type& tree) {
    written_and_read w = write_and_read(format, tree);
    if (!w.fault.empty() || w.refused) return w.fault;
    if (!w.back) return format + " reader gave no tree for the " + format + " writer's document";
    const std::string diff = tree_difference(tree, *w.back);
    return diff.empty() ? "" : format + " is not a fixpoint: " + diff;
}

/// Any tree: the writer of `format` refuses it, or its reader gives it back exactly
/// and without a diagnostic; a tree inside the format's alphabet is never refused.
inline std::string check_writer(const std::string& format, const node_type& tree) {
    written_and_read w = write_and_read(format, tree);
    if (!w.fault.empty()) return w.fault;
    const bool faithful = within_alphabet(format, tree);
    if (w.refused) return faithful ? format + " writer refused a tree inside its alphabet" : "";
    if (!w.back) return format + " reader gave no tree for the " + format + " writer's document";
    const node_type expected(tree); // a copy drops the null children, as the writers skip them
    const std::string diff = tree_difference(expected, *w.back);
    if (!diff.empty())
        return format + " wrote a tree its reader does not give back" +
               (faithful ? " (inside its alphabet)" : "") + ": " + diff;
    return check_fixpoint(format, *w.back);
}

/// A tree inside the alphabets of `x` and `y` goes x -> y -> x unchanged.
inline std::string check_between(const std::string& x, const std::string& y,
                                 const node_type& tree) {
    if (!within_alphabet(x, tree) || !within_alphabet(y, tree)) return "";
    written_and_read there = write_and_read(y, tree);
    if (!there.fault.empty()) return there.fault;
    if (there.refused) return y + " writer refused a tree inside its alphabet";
    if (!there.back) return y + " reader gave no tree for a tree inside its alphabet";
    std::string diff = tree_difference(tree, *there.back);
    if (!diff.empty()) return x + " -> " + y + ": " + diff;
    written_and_read back = write_and_read(x, *there.back);
    if (!back.fault.empty()) return back.fault;
    if (back.refused) return x + " writer refused a tree inside its alphabet";
    if (!back.back) return x + " reader gave no tree for a tree inside its alphabet";
    diff = tree_difference(tree, *back.back);
    return diff.empty() ? "" : x + " -> " + y + " -> " + x + ": " + diff;
}

/// The body of a round-trip target: `data` read by `format`'s reader; the tree it
/// gives must be a fixpoint of `format` and go to every other format whose alphabet
/// holds it and back.
inline std::string check_round_trips(const std::string& format, const std::string& data) {
    std::unique_ptr<serializer_type> reader(vyrk::io::create_serializer(format));
    if (!reader) return "no serializer '" + format + "'";
    std::unique_ptr<node_type> tree;
    try {
        std::istringstream in(data);
        tree.reset(reader->deserialize(in));
    } catch (const std::exception&) {
        return "";
    }
    if (!tree) return "";
    std::string fault = check_fixpoint(format, *tree);
    for (const std::string& other : all_formats())
        if (fault.empty() && other != format) fault = check_between(format, other, *tree);
    return fault;
}

/// Builds a tree from fuzz input: the bytes are read as a small program. A byte below
/// 0xF0 starts a field of that length modulo 32 (the bytes that follow): each node's
/// name, class name, and then key and value pairs up to a 0xF0 byte; 0xF1 opens a
/// child of the current node, 0xF2 closes it, 0xF3 adds a null child. Strings are
/// taken as they come, so every byte shows up in every field.
inline std::unique_ptr<node_type> tree_from_bytes(const std::string& data) {
    std::size_t i = 0;
    auto field = [&]() {
        if (i >= data.size()) return std::string();
        const std::size_t n = static_cast<unsigned char>(data[i++]) % 32;
        std::string s = data.substr(i, n);
        i += s.size();
        return s;
    };
    std::unique_ptr<node_type> root(new node_type);
    std::vector<node_type*> open{root.get()};
    auto begin_node = [&](node_type* n) {
        n->name(field());
        n->class_name(field());
    };
    begin_node(root.get());
    while (i < data.size() && open.size() < 64) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == 0xF1) {
            ++i;
            node_type* kid = new node_type;
            open.back()->children().push_back(kid);
            open.push_back(kid);
            begin_node(kid);
        } else if (c == 0xF2) {
            ++i;
            if (open.size() > 1) open.pop_back();
        } else if (c == 0xF3) {
            ++i;
            open.back()->children().push_back(nullptr);
        } else if (c >= 0xF0) {
            ++i;
        } else {
            const std::string key = field();
            open.back()->set(key, field());
        }
    }
    return root;
}

/// The body of the writer targets: the tree `data` describes, through `only` (a format's
/// name) or, when it is empty, every format.
inline std::string check_trees(const std::string& data, const std::string& only = "") {
    const std::unique_ptr<node_type> tree = tree_from_bytes(data);
    for (const std::string& format : all_formats()) {
        if (!only.empty() && format != only) continue;
        const std::string fault = check_writer(format, *tree);
        if (!fault.empty()) return fault;
    }
    return "";
}

} // namespace vyrk_fuzz

#endif
