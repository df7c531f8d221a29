// Fuzzes the converter's two roads for documents of one format (VYRK_FUZZ_FORMAT, the
// cookie put before the input unless the input's first byte is odd) into every format
// (the first byte picks the output format and whether diagnostics are collected, warn
// or strict): where the event road converts, its output file, standard error and
// diagnostics are the tree road's byte for byte; where it gives way, it wrote nothing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_checks.hpp"
#include "stream_road.hpp"
#include "vyrk_built_formats.hpp"

namespace {

struct captured {
    std::ostringstream text;
    std::streambuf* old;
    captured() : old(std::cerr.rdbuf(text.rdbuf())) {}
    ~captured() { std::cerr.rdbuf(old); }
};

std::string contents(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string diagnostics_of(const vyrk::io::read_report& r) {
    std::string all;
    for (const auto& d : r.diagnostics())
        all += std::to_string(d.position.line) + ":" + std::to_string(d.position.column) + " " +
               d.text + "\n";
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> formats = {VYRK_BUILT_FORMAT_NAMES};
    static const std::string dir = [] {
        char tmpl[] = "/tmp/vyrk-fuzz-roads-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    if (size == 0) return 0;
    const unsigned pick = data[0];
    const std::string output_format = formats[(pick >> 1) % formats.size()];
    const int mode = static_cast<int>((pick >> 4) % 3); // none, warnings, strict
    std::string doc(reinterpret_cast<const char*>(data + 1), size - 1);
    std::unique_ptr<vyrk_fuzz::serializer_type> in_format(
        vyrk::io::create_serializer(VYRK_FUZZ_FORMAT));
    if (!(pick & 1)) doc = in_format->magic_cookie() + "\n" + doc;
    const std::string in_path = dir + "/in", out_path = dir + "/out";
    {
        std::ofstream f(in_path.c_str(), std::ios::binary | std::ios::trunc);
        f << doc;
    }
    ::unlink(out_path.c_str());
    std::unique_ptr<vyrk_fuzz::serializer_type> out_format(
        vyrk::io::create_serializer(output_format));

    // The tree road, as the converter takes it for a file.
    vyrk::io::read_report tree_report(mode == 2);
    std::string tree_err, tree_text;
    bool tree_written = false;
    {
        captured err;
        std::unique_ptr<vyrk::vyrk_node> tree;
        try {
            std::unique_ptr<std::istream> in(vyrk::io::get_istream(in_path, true));
            if (in)
                tree.reset(mode ? vyrk::io::load_node(*in, tree_report) : vyrk::io::load_node(*in));
        } catch (const std::exception&) {
            tree.reset();
        }
        if (tree) {
            std::ostringstream out;
            tree_written = out_format->serialize(*tree, out);
            tree_text = out.str();
        }
        tree_err = err.text.str();
    }

    vyrk::io::read_report stream_report(mode == 2);
    vyrkconvert::stream_outcome outcome;
    vyrk::io::save_error why;
    std::string stream_err;
    {
        captured err;
        outcome = vyrkconvert::convert_streaming(
            {in_path, out_path, false, nullptr, *out_format, mode ? &stream_report : nullptr}, why);
        stream_err = err.text.str();
    }
    const bool exists = ::access(out_path.c_str(), F_OK) == 0;
    const char* fault = nullptr;
    if (outcome == vyrkconvert::stream_outcome::tree_road) {
        if (exists) fault = "the event road gave way but wrote the output";
        if (!stream_err.empty()) fault = "the event road gave way but wrote to standard error";
    } else if (outcome == vyrkconvert::stream_outcome::not_saved) {
        fault = "a temporary file could not be saved";
    } else if (!tree_written) {
        fault = "the event road converted what the tree road does not";
    } else if (contents(out_path) != tree_text) {
        fault = "the roads wrote different text";
    } else if (stream_err != tree_err) {
        fault = "the roads wrote different standard error";
    } else if (diagnostics_of(stream_report) != diagnostics_of(tree_report)) {
        fault = "the roads gave different diagnostics";
    }
    if (fault) {
        std::fprintf(stderr, "stream roads, %s > %s: %s\n", VYRK_FUZZ_FORMAT, output_format.c_str(),
                     fault);
        std::abort();
    }
    return 0;
}
