// vyrkconvert: loads one tree in whatever format its input declares and writes it in
// the format named on the command line. Every outcome has its own exit code
// (exit_codes.hpp). Standard output carries only the requested result; diagnostics go
// to stderr.

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <vector>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "argv_parser.hpp"
#include "batch.hpp"
#include "edit_commands.hpp"
#include "exit_codes.hpp"
#include "save_signals.hpp"
#include "stream_road.hpp"
#include "vyrk/classload.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/plugin.hpp"
#include "vyrk/version.hpp"
#include "vyrk/vyrk_node.hpp"
#include "vyrk/vyrklite.hpp"

// A located diagnostic: "file:line : text" on stderr, at the line of the statement.
#define VYRKCONVERT_DIAG(TEXT) (std::cerr << __FILE__ << ":" << __LINE__ << " : " << TEXT << "\n")

namespace {

typedef vyrk::vyrk_node node_type;
typedef vyrk::io::data_node_serializer<node_type> serializer_type;

const char* const app_version = VYRKCONVERT_VERSION;
const char* const error_prefix = "vyrkconvert error: ";
bool verbose = false;

struct help_entry {
    const char* option;
    const char* description;
};

const help_entry help_entries[] = {
    {"-?, --help", "Shows help text on stdout and exits with code 0."},
    {"-f,--file FILENAME", "Sets input file name. The name '-' means stdin."},
    {"-K, --known-serializers", "Listed known/loaded Serializers (format handlers)."},
    {"-o, --output FILENAME", "Sets output filename. The name '-' means stdout."},
    {"-s, --format SERIALIZER", "Sets the output Serializer (i.e., output format)."},
    {"-S SERIALIZER", "Forces the specified input Serializer to be used (very rarely needed)."},
    {"-v, --verbose", "Enables verbose mode: additional info will go to stderr."},
    {"-V, --version",
     "Shows version number on stdout and exits with code 0. Use -v to output more info."},
    {"-dl DLL",
     "Opens DLL, which may be an absolute path or a name findable using the "
     "vyrk::plugin::path(). Causes app to exit with an error if DLL is not found or cannot "
     "be opened."},
    {"-DL DLL", "Identical to -dl except that a failed DLL load is not fatal."},
};

// Option lookup over the argument node: a switch is on when either name is present;
// a value option prefers the short name and falls back to the long one.
bool has(const node_type& args, const char* short_name, const char* long_name = nullptr) {
    return args.is_set(short_name) || (long_name && args.is_set(long_name));
}

std::string value_of(const node_type& args, const char* short_name,
                     const char* long_name = nullptr) {
    return args.get(short_name, long_name ? args.get(long_name, "") : std::string());
}

// Handles every "-dl NAME" (fatal) and "-DL NAME" (warning only) of the raw argv.
void open_dlls(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool fatal = a == "-dl";
        if (!fatal && a != "-DL") continue;
        if (i + 1 >= argc)
            throw std::runtime_error(
                "-dl/-DL parameters require a following argument (filename or DLL class name)");
        const std::string name = argv[++i];
        const std::string found = vyrk::plugin::open(name);
        if (found.empty()) {
            const std::string msg = "DLL error: '" + name + "': " + vyrk::plugin::last_error();
            if (fatal) throw std::runtime_error(msg);
            VYRKCONVERT_DIAG("Warning: " << msg);
        } else if (verbose) {
            VYRKCONVERT_DIAG("Loaded DLL: " << found);
        }
    }
}

// The registry's aliases (short names and cookies) in byte order, each followed by a
// newline when verbose or a blank otherwise; only plain identifiers unless verbose.
std::string known_serializers() {
    const auto& table = vyrk::fac::factory_mgr<serializer_type>::instance().aliases().aliases();
    const char sep = verbose ? '\n' : ' ';
    std::string out;
    for (const auto& entry : table) {
        const std::string& name = entry.first;
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
            return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                   (c >= 'A' && c <= 'Z');
        });
        if (plain || verbose) out += name + sep;
    }
    return out;
}

void print_version() {
    std::cout << app_version << "\n";
    if (verbose) {
        std::cout << "Linked against vyrk version " << vyrk::library_version() << "\n"
                  << "vyrkconvert is a tool to convert data between the formats supported by "
                     "libvyrk.\n"
                  << "This software is released under the MIT licence (see the LICENSE file).\n"
                  << "This software comes with NO WARRANTY of any type.\n"
                  << "Documentation: the vyrkconvert(1) man page and README.md.\n"
                  << "\n"
                  << std::flush;
    }
}

void print_help() {
    print_version();
    std::cout << "\nCommand-line options:\n\n";
    for (const help_entry& e : help_entries)
        std::cout << "\t" << e.option << ":\n\t\t" << e.description << "\n";
    std::cout << "\nAll arguments may be in any of these forms:\n"
              << "\t-ARG VALUE  (an empty value is assumed to be a boolean 1)\n"
              << "\t-ARG=VALUE (quote the value if it contains spaces)\n"
              << "The number of leading dashes for an argument is absolutely irrelevant. "
              << "When an argument is specified more than once, only the last one set takes "
                 "effect.\n"
              << "\nSeveral options from vyrkconvert 1.0.x are currently not available, "
              << "but will be re-added eventually.\n"
              << "\nYou can get more detailed help in the vyrkconvert man page.\n"
              << "\n"
              << std::flush;
}
std::string document_name; // the input in a reader error's position line, or "<stdin>"

// How the readers' diagnostics are shown: not at all, as warnings, or as errors that
// end the load (--warnings, --strict).
enum class diagnostics_mode { off, warnings, strict };

// Standard error is unbuffered: the lines are put together and written in large pieces,
// so that a document with a diagnostic on each of its lines does not cost a few system
// calls per line.
void print_diagnostics(const vyrk::io::read_report& report, const char* kind) {
    std::string block;
    for (const vyrk::io::read_diagnostic& d : report.diagnostics()) {
        block += document_name;
        block += ':';
        block += std::to_string(d.position.line);
        block += ':';
        block += std::to_string(d.position.column);
        block += ": ";
        block += kind;
        block += ": ";
        block += d.text;
        block += '\n';
        if (block.size() >= (1 << 16)) {
            std::cerr.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    if (report.more() > 0) {
        block += document_name;
        block += ": ";
        block += kind;
        block += ": ";
        block += std::to_string(report.more());
        block += " more diagnostics not shown\n";
    }
    if (!block.empty()) std::cerr.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Prints the report's diagnostics however the load ends.
struct diagnostics_printer {
    const vyrk::io::read_report& report;
    const char* kind;
    ~diagnostics_printer() { print_diagnostics(report, kind); }
};

#if defined(VYRKCONVERT_OWN_ALLOCATOR)
node_type* kept_until_exit = nullptr; // the saved tree, which the exit frees (see run())
#endif

// Loads the input with `forced` when given (no format detection), otherwise through
// the library's format-detecting loader. The input is opened and read once, so pipes,
// FIFOs and other one-shot inputs work as well as regular files, and `why` says what
// that one read saw when it gave no tree. In strict mode the first diagnostic ends the
// load with no tree. A reader's exception goes on to the top-level handler.
std::unique_ptr<node_type> load_input(const std::string& input, serializer_type* forced,
                                      diagnostics_mode mode, vyrk::io::load_error& why) {
    node_type* tree = nullptr;
    document_name = input == "-" ? "<stdin>" : input;
    vyrk::io::read_report report(mode == diagnostics_mode::strict);
    vyrk::io::read_report* const reported = mode != diagnostics_mode::off ? &report : nullptr;
    {
        const diagnostics_printer printer{report,
                                          mode == diagnostics_mode::strict ? "error" : "warning"};
        if (input == "-") {
            std::istream in(std::cin.rdbuf());
            if (forced)
                tree = vyrk::io::load_node_with(*forced, in, why, reported);
            else
                tree =
                    reported ? vyrk::io::load_node(in, report, why) : vyrk::io::load_node(in, why);
        } else if (forced) {
            tree = vyrk::io::load_node_with(*forced, input, why, reported);
        } else {
            tree = reported ? vyrk::io::load_node(input, report, why)
                            : vyrk::io::load_node(input, why);
        }
    }
    // A strict read's error is printed as a diagnostic; the load gives no tree.
    if (!tree && why.cause && !(reported && report.strict() && !report.empty()))
        std::rethrow_exception(why.cause);
    return std::unique_ptr<node_type>(tree);
}

// errno's text inside a sentence: "no space left on device".
std::string errno_clause(int number) {
    std::string text = std::strerror(number != 0 ? number : EIO);
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Why standard output could not be written.
std::string write_failure(int number) {
    return "the output cannot be written (" + errno_clause(number) + ")";
}

// The lines and status of a failed save, on either road.
int not_saved(bool to_stdout, const std::string& output, const vyrk::io::save_error& why) {
    std::cerr << error_prefix << "Error saving output!\n";
    if (why)
        std::cerr << (to_stdout ? std::string("<stdout>") : output) << ": error: " << why.text
                  << "\n";
    return vyrkconvert::exit_not_saved;
}

// Whether the reason of a failed load earns its own line: not when the reader's
// diagnostics or its exception told it already.
bool tell_why(const vyrk::io::load_error& why) { return why && !why.cause; }

int run(int argc, const char* const* argv) {
    node_type args;
    vyrkconvert::word_list words; // the FILEs of a batch
    {
        vyrkconvert::option_map options;
        vyrkconvert::parse_args(argc, argv, 1, options, words);
        for (const auto& o : options) args.set(o.first, o.second);
    }
    verbose = has(args, "v", "verbose");
    open_dlls(argc, argv);

    const std::string list = known_serializers();
    if (list.empty()) {
        std::cerr << error_prefix << "No data formats loaded!\n"
                  << "This means we couldn't find any built-in Serializers, "
                  << "which is probably inidicitive of a problem in your local vyrk "
                     "installation.\n"
                  << "Make sure that your vyrkconvert is not linking against an older, "
                     "internally incompatible libvyrk "
                  << "by using 'ldd vyrkconvert'.\n";
        return vyrkconvert::exit_no_formats;
    }
    if (has(args, "K", "known-serializers")) {
        std::cout << list << "\n" << std::flush;
        return vyrkconvert::exit_success;
    }
    if (has(args, "V", "version")) {
        print_version();
        return vyrkconvert::exit_success;
    }
    if (has(args, "?", "help")) {
        print_help();
        return vyrkconvert::exit_success;
    }

    // --get, --set, --unset, -i: the document road (edit_commands.cpp).
    if (vyrkconvert::edit_requested(argc, argv))
        return vyrkconvert::run_edit(argc, argv, value_of(args, "f", "file"),
                                     value_of(args, "o", "output"), value_of(args, "s", "format"));
    const std::string format = value_of(args, "s", "format");
    if (format.empty()) {
        std::cerr << error_prefix << "No output format (serializer) specified. "
                  << "Try using [-s or --format] with one of:\n"
                  << list << "\n"
                  << "Use -? or --help to see the full list of options.\n";
        return vyrkconvert::exit_no_output_format;
    }
    const std::unique_ptr<serializer_type> output_ser(vyrk::io::create_serializer(format));
    if (!output_ser) {
        std::cerr << error_prefix << "No Serializer found for name '" << format
                  << "'. Try one of:\n"
                  << list << "\n";
        return vyrkconvert::exit_no_output_format;
    }
    if (has(args, "z") || has(args, "bz")) {
        std::cerr << error_prefix << "zlib/bzip2 compression is not supported by your libvyrk.\n";
        return vyrkconvert::exit_compression_requested;
    }

    if (vyrkconvert::is_batch(args)) return vyrkconvert::run_batch(args, words, format);
    if (vyrkconvert::is_many(args)) return vyrkconvert::run_many(args, format);

    const std::string input = value_of(args, "f", "file");
    if (input.empty()) {
        std::cerr << error_prefix << "No input file specified.\n";
        return vyrkconvert::exit_no_input_file;
    }
    const std::string output = value_of(args, "o", "output");
    const bool to_stdout = output.empty() || output == "-";

    const std::string forced = value_of(args, "S");
    std::unique_ptr<serializer_type> input_ser;
    if (!forced.empty()) {
        if (verbose) VYRKCONVERT_DIAG("Forcing input serializer: " << forced);
        input_ser.reset(vyrk::io::create_serializer(forced));
        if (!input_ser) {
            std::cerr << error_prefix << "Could not load forced input serializer '" << forced
                      << "'!\n";
            return vyrkconvert::exit_unknown_input_format;
        }
    }
    const diagnostics_mode mode = has(args, "strict")     ? diagnostics_mode::strict
                                  : has(args, "warnings") ? diagnostics_mode::warnings
                                                          : diagnostics_mode::off;
    if (!has(args, "tree")) {
        // The event road where it gives what the tree road gives (stream_road.hpp).
        vyrk::io::read_report report(mode == diagnostics_mode::strict);
        vyrk::io::save_error stream_why;
        const vyrkconvert::stream_outcome streamed =
            vyrkconvert::convert_streaming({input, output, to_stdout, input_ser.get(), *output_ser,
                                            mode == diagnostics_mode::off ? nullptr : &report},
                                           stream_why);
        if (streamed != vyrkconvert::stream_outcome::tree_road) {
            document_name = input == "-" ? "<stdin>" : input;
            print_diagnostics(report, mode == diagnostics_mode::strict ? "error" : "warning");
            if (streamed == vyrkconvert::stream_outcome::converted)
                return vyrkconvert::exit_success;
            if (to_stdout) stream_why.text = write_failure(stream_why.error_number);
            return not_saved(to_stdout, output, stream_why);
        }
    }
    vyrk::io::load_error why;
    std::unique_ptr<node_type> tree = load_input(input, input_ser.get(), mode, why);
    if (!tree) {
        std::cerr << error_prefix << "Error loading node tree from input stream!\n";
        if (tell_why(why)) {
            std::cerr << document_name;
            if (why.position.known())
                std::cerr << ":" << why.position.line << ":" << why.position.column;
            std::cerr << ": error: " << why.text << "\n";
        }
        return vyrkconvert::exit_not_loaded;
    }

    bool saved = false;
    vyrk::io::save_error save_why;
    if (to_stdout) {
        errno = 0;
        vyrk::io::detail::take_refusal();
        saved = output_ser->serialize(*tree, std::cout);
        const bool refused = !saved && std::cout.good();
        // A full disk or a closed descriptor only shows once the buffer is flushed.
        saved = saved && std::cout.flush().good();
        const std::string reason = vyrk::io::detail::take_refusal();
        if (refused)
            save_why.text = reason.empty() ? "the writer refused the tree"
                                           : "the writer refused the tree: " + reason;
        else if (!saved)
            save_why.text = write_failure(errno);
    } else {
        saved = output_ser->serialize(*tree, output, save_why);
    }
    if (!saved) return not_saved(to_stdout, output, save_why);
#if defined(VYRKCONVERT_OWN_ALLOCATOR)
    // The process ends once the tree is saved, and its memory goes back to the system
    // in one piece: taking the tree apart node by node first would visit every node
    // again, cold in the cache (5 % of a 100 MB conversion).
    kept_until_exit = tree.release();
#endif
    return vyrkconvert::exit_success;
}

} // namespace

int main(int argc, char** argv) {
    // The converter uses only the C++ streams, so they need not stay in step with stdio;
    // unsynchronised streams read and write large documents much faster.
    std::ios::sync_with_stdio(false);
    // A whole tree of small nodes is built and freed once: without glibc's fast bins,
    // freed blocks are merged at once instead of in costly bursts when a large block
    // is asked for (about 14% of a conversion's time).
    mallopt(M_MXFAST, 0);
    // Ctrl-C during a save leaves no temporary file beside the output.
    vyrkconvert::remove_save_temporaries_on_signals();
    try {
        return run(argc, argv);
    } catch (const std::exception& ex) {
        VYRKCONVERT_DIAG("Exception caught: " << ex.what());
        // Where in the input a reader detected the error, as compilers show it.
        const vyrk::document_position where = vyrk::error_position(ex);
        if (where.known() && !document_name.empty())
            std::cerr << document_name << ":" << where.line << ":" << where.column
                      << ": error: " << ex.what() << "\n";
        return vyrkconvert::exit_exception;
    }
}
