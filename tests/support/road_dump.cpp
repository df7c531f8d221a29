// What every reader of this build makes of a set of documents, as text: for each
// document, each built-in reader and each way of reading (plain, with a report, with a
// strict report), the tree read back, the diagnostics with their places, and the error
// that ended the read. Two builds that must read alike (the readers' hand paths on and
// off, see scripts/compare-roads.sh) give the same text.
//
//   vyrk_road_dump [--cuts [--save FOLDER]] FILE_OR_FOLDER...
//
// --cuts adds documents made here: for each format, a document whose first buffer of the
// reader ends at every byte of its first few hundred bytes of nodes, and the same
// document cut off at every byte around that buffer's end; --save writes them to FOLDER.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk_built_formats.hpp"

namespace {

namespace fs = std::filesystem;
typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;

// `s` with every byte outside 0x20 to 0x7E, and the backslash, as \xNN.
std::string shown(const std::string& s) {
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

void dump_tree(std::ostream& os, const vyrk::vyrk_node& n, std::size_t depth) {
    const std::string indent(2 * depth, ' ');
    os << indent << "node " << shown(n.name()) << " class " << shown(n.class_name()) << "\n";
    for (const auto& p : n.properties())
        os << indent << "  " << shown(p.first) << " = " << shown(p.second) << "\n";
    for (const vyrk::vyrk_node* kid : n.children())
        if (kid) dump_tree(os, *kid, depth + 1);
}

std::string place(const vyrk::document_position& p) {
    return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// One read of `text` by `format`'s reader given it directly: 0 plain, 1 with a report,
// 2 with a strict report. Whatever the reader writes to standard error is kept.
void dump_read(std::ostream& os, const std::string& format, const std::string& text, int mode) {
    std::unique_ptr<serializer> s(vyrk::io::create_serializer<vyrk::vyrk_node>(format));
    if (!s) {
        os << "no reader\n";
        return;
    }
    vyrk::io::read_report report(mode == 2);
    std::istringstream in(text);
    std::ostringstream err;
    std::streambuf* const before = std::cerr.rdbuf(err.rdbuf());
    std::unique_ptr<vyrk::vyrk_node> tree;
    std::string failure;
    try {
        tree.reset(mode == 0 ? s->deserialize(in) : s->deserialize(in, report));
    } catch (const vyrk::vyrk_exception& e) {
        failure = std::string("error ") + place(e.position()) + " " + e.what();
    } catch (const std::exception& e) {
        failure = std::string("error ") + e.what();
    }
    std::cerr.rdbuf(before);
    for (const vyrk::io::read_diagnostic& d : report.diagnostics())
        os << "diagnostic " << place(d.position) << " " << shown(d.text) << "\n";
    if (!failure.empty()) os << shown(failure) << "\n";
    if (!err.str().empty()) os << "stderr " << shown(err.str()) << "\n";
    if (tree)
        dump_tree(os, *tree, 0);
    else
        os << "no tree\n";
}

std::string save_folder; // --save FOLDER: the documents made here go there too

void dump_document(std::ostream& os, const std::string& label, const std::string& text) {
    if (!save_folder.empty() && label.compare(0, 4, "cut-") == 0)
        std::ofstream(save_folder + "/" + label, std::ios::binary) << text;
    static const char* const modes[] = {"plain", "report", "strict"};
    for (const char* format : {VYRK_BUILT_FORMAT_NAMES}) {
        for (int mode = 0; mode < 3; ++mode) {
            os << "== " << label << " " << format << " " << modes[mode] << "\n";
            dump_read(os, format, text, mode);
        }
    }
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// The documents made for --cuts: the reader's first buffer ends at every byte of the
// first `span` bytes of a document's nodes (blank lines after the cookie line move
// them), and that document, its nodes beginning `span` / 2 bytes before the buffer's
// end, cut off at every byte from 64 before the buffer's end to 64 after.
void dump_cuts(std::ostream& os) {
    const std::size_t span = 320;
    for (const char* format : {VYRK_BUILT_FORMAT_NAMES}) {
        std::unique_ptr<serializer> s(vyrk::io::create_serializer<vyrk::vyrk_node>(format));
        if (!s) continue;
        std::mt19937 rng(28);
        vyrk_test::random_tree_options o = vyrk_test::portable_tree_options();
        vyrk_test::node_ptr tree = vyrk_test::random_tree(rng, o);
        tree->children().push_back(vyrk_test::example_tree().release());
        std::ostringstream written;
        if (!s->serialize(*tree, written)) continue;
        const std::string doc = written.str();
        const std::size_t line_end = doc.find('\n') + 1;
        const std::string head = doc.substr(0, line_end), body = doc.substr(line_end);
        const std::size_t buffer = vyrk_test::scanner_buffer_size;
        auto shifted = [&](std::size_t into_body) {
            return head + std::string(buffer - head.size() - into_body, '\n') + body;
        };
        for (std::size_t k = 0; k < span && k < body.size(); ++k)
            dump_document(os, std::string("cut-") + format + "-end-at-" + std::to_string(k),
                          shifted(k));
        const std::string whole = shifted(span / 2);
        for (std::size_t n = buffer - 64; n <= buffer + 64 && n <= whole.size(); ++n)
            dump_document(os, std::string("cut-") + format + "-length-" + std::to_string(n),
                          whole.substr(0, n));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool cuts = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cuts") {
            cuts = true;
            continue;
        }
        if (arg == "--save" && i + 1 < argc) {
            save_folder = argv[++i];
            continue;
        }
        if (fs::is_directory(arg)) {
            std::vector<std::string> found;
            for (const fs::directory_entry& e : fs::recursive_directory_iterator(arg))
                if (e.is_regular_file()) found.push_back(e.path().string());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(arg)) {
            files.push_back(arg);
        } else {
            std::cerr << "vyrk_road_dump: no file or folder " << arg << "\n";
            return 2;
        }
    }
    std::ostream& os = std::cout;
    for (const std::string& f : files) dump_document(os, f, read_whole(f));
    if (cuts) dump_cuts(os);
    os.flush();
    return os.good() ? 0 : 1;
}
