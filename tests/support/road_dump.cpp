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

#include "../../fuzz/read_dump.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk_built_formats.hpp"

namespace {

namespace fs = std::filesystem;
typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;

std::string save_folder; // --save FOLDER: the documents made here go there too

void dump_document(std::ostream& os, const std::string& label, const std::string& text) {
    if (!save_folder.empty() && label.compare(0, 4, "cut-") == 0)
        std::ofstream(save_folder + "/" + label, std::ios::binary) << text;
    static const char* const modes[] = {"plain", "report", "strict"};
    for (const char* format : {VYRK_BUILT_FORMAT_NAMES}) {
        for (int mode = 0; mode < 3; ++mode) {
            os << "== " << label << " " << format << " " << modes[mode] << "\n";
            os << vyrk_fuzz::read_dump(format, text, static_cast<vyrk_fuzz::read_mode>(mode));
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
