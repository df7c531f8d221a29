// A converter built without exception support (-fno-exceptions), as game and
// WebAssembly builds are: it loads, converts and saves with the overloads that say why
// they failed instead of throwing.
//
//     no_exceptions_convert INPUT OUTPUT FORMAT
//
// Exit codes: 0 converted, 1 wrong arguments, 2 no such format, 3 not loaded, 4 not
// saved.
#include <cstdio>
#include <memory>
#include <string>

#include <vyrk/vyrk.hpp>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#error "this example is meant to be built with -fno-exceptions"
#endif

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT FORMAT\n", argv[0]);
        return 1;
    }
    const std::string input = argv[1], output = argv[2], format = argv[3];
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> writer(
        vyrk::io::create_serializer(format));
    if (!writer) {
        std::fprintf(stderr, "%s: no such format\n", format.c_str());
        return 2;
    }
    vyrk::io::read_report report; // diagnostics of a document the reader repaired
    vyrk::io::load_error why;
    std::unique_ptr<vyrk::vyrk_node> tree(vyrk::io::load_node(input, report, why));
    for (const vyrk::io::read_diagnostic& d : report.diagnostics())
        std::fprintf(stderr, "%s:%llu:%llu: warning: %s\n", input.c_str(),
                     static_cast<unsigned long long>(d.position.line),
                     static_cast<unsigned long long>(d.position.column), d.text.c_str());
    if (!tree) {
        if (why.position.known())
            std::fprintf(stderr, "%s:%llu:%llu: error: %s\n", input.c_str(),
                         static_cast<unsigned long long>(why.position.line),
                         static_cast<unsigned long long>(why.position.column), why.text.c_str());
        else
            std::fprintf(stderr, "%s: error: %s\n", input.c_str(), why.text.c_str());
        return 3;
    }
    vyrk::io::save_error saved;
    if (!writer->serialize(*tree, output, saved)) {
        std::fprintf(stderr, "%s: error: %s\n", output.c_str(), saved.text.c_str());
        return 4;
    }
    return 0;
}
