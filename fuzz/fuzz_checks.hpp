#ifndef VYRK_FUZZ_FUZZ_CHECKS_HPP_INCLUDED
#define VYRK_FUZZ_FUZZ_CHECKS_HPP_INCLUDED

// What every fuzz target checks for one input. Shared by the libFuzzer targets and by
// the tests that replay fuzz/regressions/, so that a fixed finding stays fixed under
// the same checks. Each check returns an empty string when the input passed, or a
// description of the fault.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk_fuzz {

typedef vyrk::vyrk_node node_type;
typedef vyrk::io::data_node_serializer<node_type> serializer_type;

/// A stream buffer that swallows everything written to it.
class null_buffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

/// Sends std::cerr (the readers' echo and the tree builder's warnings) nowhere for
/// the lifetime of the object.
class silence_stderr {
public:
    silence_stderr() : m_old(std::cerr.rdbuf(&m_null)) {}
    ~silence_stderr() { std::cerr.rdbuf(m_old); }
    silence_stderr(const silence_stderr&) = delete;
    silence_stderr& operator=(const silence_stderr&) = delete;

private:
    null_buffer m_null;
    std::streambuf* m_old;
};

/// The first difference between two trees ("" when they are equal). Iterative, so
/// that deep trees cannot exhaust the stack.
inline std::string tree_difference(const node_type& a, const node_type& b) {
    std::vector<std::pair<const node_type*, const node_type*>> work{{&a, &b}};
    while (!work.empty()) {
        const node_type* x = work.back().first;
        const node_type* y = work.back().second;
        work.pop_back();
        if (x->name() != y->name())
            return "node name '" + x->name() + "' became '" + y->name() + "'";
        if (x->class_name() != y->class_name()) return "class of node '" + x->name() + "' changed";
        if (x->properties() != y->properties())
            return "properties of node '" + x->name() + "' changed";
        const auto& xs = x->children();
        const auto& ys = y->children();
        if (xs.size() != ys.size()) return "child count of node '" + x->name() + "' changed";
        for (std::size_t i = 0; i < xs.size(); ++i) {
            if (!xs[i] || !ys[i]) {
                if (xs[i] != ys[i]) return "null child of node '" + x->name() + "'";
                continue;
            }
            work.emplace_back(xs[i], ys[i]);
        }
    }
    return "";
}

/// Writes `tree` with the compact writer and reads it back: the result must be the
/// same tree. A tree the compact writer refuses (names of 256 bytes and more, values
/// of 65536 bytes and more) is a documented refusal, not a fault.
inline std::string check_compact_round_trip(const node_type& tree) {
    std::unique_ptr<serializer_type> compact(vyrk::io::create_serializer("compact"));
    if (!compact) return "no compact serializer";
    std::ostringstream out;
    if (!compact->serialize(tree, out)) return "";
    std::istringstream in(out.str());
    std::unique_ptr<node_type> back;
    vyrk::io::read_report report;
    try {
        back.reset(compact->deserialize(in, report));
    } catch (const std::exception& ex) {
        return std::string("compact reader threw on the compact writer's output: ") + ex.what();
    }
    if (!back) return "compact reader gave no tree for the compact writer's output";
    if (!report.empty())
        return "compact reader reported on the compact writer's output: " +
               report.diagnostics()[0].text;
    const std::string diff = tree_difference(tree, *back);
    return diff.empty() ? "" : "compact round trip: " + diff;
}

/// Writes `tree` with the writer of `format` and reads it back with a report: the reader
/// must report nothing, whatever tree came back, since what a writer wrote is never
/// damaged.
inline std::string check_own_writer_clean(const std::string& format, const node_type& tree) {
    std::unique_ptr<serializer_type> ser(vyrk::io::create_serializer(format));
    if (!ser) return "no serializer '" + format + "'";
    std::ostringstream out;
    if (!ser->serialize(tree, out)) return "";
    std::istringstream in(out.str());
    std::unique_ptr<node_type> back;
    vyrk::io::read_report report;
    try {
        back.reset(ser->deserialize(in, report));
    } catch (const std::exception&) {
        return "";
    }
    if (report.empty()) return "";
    const vyrk::io::read_diagnostic& d = report.diagnostics()[0];
    return "reader reported " + std::to_string(d.position.line) + ":" +
           std::to_string(d.position.column) + ": " + d.text + " on its writer's output";
}

/// Reads `data` with the stream reader of `format`; a tree it gives must survive the
/// compact round trip. Standard exceptions are the readers' documented errors.
inline std::string check_reader(const std::string& format, const std::string& data) {
    std::unique_ptr<serializer_type> reader(vyrk::io::create_serializer(format));
    if (!reader) return "no serializer '" + format + "'";
    std::istringstream in(data);
    std::unique_ptr<node_type> tree;
    try {
        tree.reset(reader->deserialize(in));
    } catch (const std::exception&) {
        return "";
    }
    if (!tree) return "";
    const std::string fault = check_compact_round_trip(*tree);
    return fault.empty() ? check_own_writer_clean(format, *tree) : fault;
}

/// Reads `data` through the format-detecting stream loader.
inline std::string check_loader(const std::string& data) {
    std::istringstream in(data);
    std::unique_ptr<node_type> tree;
    try {
        tree.reset(vyrk::io::load_node(in));
    } catch (const std::exception&) {
        return "";
    }
    return tree ? check_compact_round_trip(*tree) : "";
}

/// The arguments an input stands for: the program name, then the input split at its
/// NUL bytes.
inline std::vector<std::string> split_arguments(const std::string& data) {
    std::vector<std::string> args{"vyrkconvert"};
    if (data.empty()) return args;
    std::string::size_type start = 0;
    while (start <= data.size()) {
        std::string::size_type nul = data.find('\0', start);
        if (nul == std::string::npos) nul = data.size();
        args.push_back(data.substr(start, nul - start));
        start = nul + 1;
    }
    return args;
}

} // namespace vyrk_fuzz

#endif
