// A batch: many files converted into one folder by worker threads, each output a safe
// save, with a status line for every file and one summary line.

#include "batch.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <vector>

#include "exit_codes.hpp"
#include "status_lines.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace vyrkconvert {

namespace {

typedef vyrk::vyrk_node node_type;
typedef vyrk::io::data_node_serializer<node_type> serializer_type;
namespace fs = std::filesystem;

bool has(const node_type& args, const char* name, const char* other = nullptr) {
    return args.is_set(name) || (other && args.is_set(other));
}
std::string value(const node_type& args, const char* name, const char* other = nullptr) {
    return args.get(name, other ? args.get(other, "") : std::string());
}

// Set by the first SIGINT, SIGTERM or SIGHUP: no file is begun after it. A second one
// ends the process at once, leaving no temporary behind.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void on_batch_signal(int sig) {
    int none = 0;
    if (g_stop_signal.compare_exchange_strong(none, sig)) return;
    vyrk::io::discard_save_temporaries();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

struct signal_scope {
    std::vector<std::pair<int, struct sigaction>> before;
    signal_scope() {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = &on_batch_signal;
            ::sigemptyset(&action.sa_mask);
            ::sigaction(sig, &action, nullptr);
            before.emplace_back(sig, old);
        }
    }
    ~signal_scope() {
        for (const auto& s : before) ::sigaction(s.first, &s.second, nullptr);
    }
};

// The CPUs this process may run on.
unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// The usual extension of the output format: its short name (json for both json forms);
// for a format of a plug-in, the name given with -s when it is a plain word.
std::string usual_extension(const serializer_type& output, const std::string& format) {
    static const char* const names[][2] = {
        {"compact", ".compact"}, {"funtxt", ".funtxt"},       {"funxml", ".funxml"},
        {"parens", ".parens"},   {"simplexml", ".simplexml"}, {"wesnoth", ".wesnoth"},
        {"json", ".json"},       {"json_compact", ".json"},
    };
    for (const auto& n : names) {
        const std::unique_ptr<serializer_type> s(vyrk::io::create_serializer(n[0]));
        if (s && typeid(*s) == typeid(output)) return n[1];
    }
    const bool plain = !format.empty() && std::all_of(format.begin(), format.end(), [](char c) {
        return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z');
    });
    if (plain) return "." + format;
    throw std::invalid_argument("no usual file name extension for the output format '" + format +
                                "': name one with --suffix");
}

// The output name of `name` (a file name without folders): its last extension, if it
// has one, replaced by `suffix`.
std::string output_name(const std::string& name, const std::string& suffix) {
    const std::string::size_type dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + suffix;
}

struct job {
    std::string input;
    std::string output;
    std::string refused; // why the file is not converted at all, decided before the start
};

struct walk_state {
    std::vector<job> jobs;
    std::string out_dir;
    std::string suffix;
    bool walk_folders = false;
    struct stat out_dir_st {};
    bool out_dir_known = false;
};

bool is_out_dir(const walk_state& w, const fs::path& dir) {
    struct stat st;
    return w.out_dir_known && ::stat(dir.c_str(), &st) == 0 && st.st_dev == w.out_dir_st.st_dev &&
           st.st_ino == w.out_dir_st.st_ino;
}

// A folder of -r: every regular file below it (links to files too, links to folders not
// followed), output keeping its place relative to the folder. The output folder and
// the temporaries of interrupted saves are left out.
void walk(walk_state& w, const std::string& root) {
    std::vector<job> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        w.jobs.push_back(job{root, "", "the folder cannot be read (" + ec.message() + ")"});
        return;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        std::error_code e2;
        if (it->is_directory(e2) && !it->is_symlink(e2)) {
            if (is_out_dir(w, p)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(e2)) continue;
        const std::string name = p.filename().string();
        if (name.compare(0, 6, ".vyrk-") == 0) continue;
        const fs::path rel = p.lexically_relative(root);
        fs::path out = fs::path(w.out_dir) / rel.parent_path() / output_name(name, w.suffix);
        found.push_back(job{p.string(), out.lexically_normal().string(), ""});
    }
    if (ec) w.jobs.push_back(job{root, "", "the folder cannot be read (" + ec.message() + ")"});
    std::sort(found.begin(), found.end(),
              [](const job& a, const job& b) { return a.input < b.input; });
    w.jobs.insert(w.jobs.end(), found.begin(), found.end());
}

void add_name(walk_state& w, const std::string& name) {
    struct stat st;
    if (w.walk_folders && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        walk(w, name);
        return;
    }
    // A relative name that stays below the current folder keeps its folders under the
    // output folder (what find . prints); any other name gives its last part only.
    const fs::path p = fs::path(name).lexically_normal();
    bool below = p.is_relative();
    for (const fs::path& part : p)
        if (part == "..") below = false;
    const fs::path folders = below ? p.parent_path() : fs::path();
    w.jobs.push_back(
        job{name,
            (fs::path(w.out_dir) / folders / output_name(p.filename().string(), w.suffix))
                .lexically_normal()
                .string(),
            ""});
}

// The names of a list file (or standard input): one a line, empty lines skipped, a
// carriage return before the newline dropped.
void add_list(walk_state& w, const std::string& list) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (list != "-") {
        file.open(list.c_str(), std::ios::binary);
        if (!file) throw std::runtime_error("the list of files '" + list + "' cannot be read");
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) add_name(w, line);
    }
}

enum class outcome { converted, skipped, failed, cancelled };

struct result {
    outcome what = outcome::cancelled;
    int code = exit_success;
    std::string reason;
    double bytes = 0;
};

struct batch_settings {
    std::string format;
    std::string forced;
    bool update = false;
    bool keep_going = false;
    bool wait_for_disk = true;
    bool strict = false;
    bool warnings = false;
};

bool newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// One worker's handlers: one handler object is used by one thread at a time.
struct worker_tools {
    std::unique_ptr<serializer_type> output;
    std::unique_ptr<serializer_type> forced;
};

void make_parents(const std::string& output) {
    const fs::path parent = fs::path(output).parent_path();
    if (parent.empty()) return;
    std::error_code ec;
    fs::create_directories(parent, ec);
}

result convert(const job& j, const batch_settings& s, worker_tools& tools, status_writer& status) {
    result r;
    if (!j.refused.empty()) {
        r.what = outcome::failed;
        r.code = exit_not_saved;
        r.reason = j.refused;
        return r;
    }
    struct stat in_st;
    if (::stat(j.input.c_str(), &in_st) == 0) r.bytes = static_cast<double>(in_st.st_size);
    if (s.update) {
        struct stat out_st;
        if (::stat(j.input.c_str(), &in_st) == 0 && ::stat(j.output.c_str(), &out_st) == 0 &&
            newer(out_st.st_mtim, in_st.st_mtim)) {
            r.what = outcome::skipped;
            r.reason = "the output is newer than the input";
            return r;
        }
    }
    r.what = outcome::failed;
    vyrk::io::read_report report(s.strict);
    vyrk::io::read_report* const reported = s.strict || s.warnings ? &report : nullptr;
    vyrk::io::load_error why;
    std::unique_ptr<node_type> tree(
        tools.forced ? vyrk::io::load_node_with(*tools.forced, j.input, why, reported)
        : reported   ? vyrk::io::load_node(j.input, report, why)
                     : vyrk::io::load_node(j.input, why));
    if (s.warnings && !report.empty()) {
        std::string block;
        for (const vyrk::io::read_diagnostic& d : report.diagnostics())
            block += j.input + ":" + std::to_string(d.position.line) + ":" +
                     std::to_string(d.position.column) + ": warning: " + d.text + "\n";
        status.text(block);
    }
    if (!tree) {
        // A reader's error ends a single conversion through the exception handler (9);
        // a strict read's first diagnostic and the other reasons are "not loaded" (4).
        const bool strict_refusal = s.strict && !report.empty();
        r.code = why.cause && !strict_refusal ? exit_exception : exit_not_loaded;
        r.reason = std::string(r.code == exit_exception ? "reader error: " : "not loaded: ") +
                   (why.position.known() ? std::to_string(why.position.line) + ":" +
                                               std::to_string(why.position.column) + ": "
                                         : std::string()) +
                   (why ? why.text : std::string("no tree could be loaded"));
        return r;
    }
    make_parents(j.output);
    vyrk::io::save_error error;
    const bool saved = vyrk::io::write_file(
        j.output, [&](std::ostream& os) { return tools.output->serialize(*tree, os); },
        s.wait_for_disk, error);
    if (!saved) {
        r.code = exit_not_saved;
        r.reason = "not saved: " + (error ? error.text
                                          : std::string("the output could not be "
                                                        "written completely"));
        return r;
    }
    r.what = outcome::converted;
    r.code = exit_success;
    return r;
}

const char* status_word(outcome o) {
    switch (o) {
    case outcome::converted: return "converted";
    case outcome::skipped: return "skipped";
    case outcome::failed: return "failed";
    case outcome::cancelled: break;
    }
    return "cancelled";
}

// The devices written to, each with a folder on it, for one syncfs() each at the end.
class touched_file_systems {
public:
    void add(const std::string& output) {
        const fs::path parent = fs::path(output).parent_path();
        const std::string dir = parent.empty() ? std::string(".") : parent.string();
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0) return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_dirs.emplace(st.st_dev, dir);
    }
    // False when a file system reported an error.
    bool sync_all() const {
        bool ok = true;
        for (const auto& d : m_dirs) {
            const int fd = ::open(d.second.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                ok = false;
                continue;
            }
            if (::syncfs(fd) != 0) ok = false;
            ::close(fd);
        }
        return ok;
    }

private:
    std::mutex m_mutex;
    std::map<dev_t, std::string> m_dirs;
};

} // namespace

bool is_batch(const node_type& args) { return has(args, "d", "output-dir"); }

int run_batch(const node_type& args, const word_list& words, const std::string& format) {
    batch_settings s;
    s.format = format;
    s.forced = value(args, "S");
    s.update = has(args, "update");
    s.keep_going = has(args, "keep-going");
    s.strict = has(args, "strict");
    s.warnings = has(args, "warnings");
    const std::string sync = args.is_set("sync") ? value(args, "sync") : std::string("file");
    if (sync != "file" && sync != "end")
        throw std::invalid_argument("--sync takes 'file' or 'end', not '" + sync + "'");
    s.wait_for_disk = sync == "file";

    unsigned jobs = usable_cpus();
    if (has(args, "j", "jobs")) {
        const std::string n = value(args, "j", "jobs");
        char* end = nullptr;
        const unsigned long v = std::strtoul(n.c_str(), &end, 10);
        if (n.empty() || *end != '\0' || v == 0 || v > 4096)
            throw std::invalid_argument("-j takes a number of workers from 1 to 4096, not '" + n +
                                        "'");
        jobs = static_cast<unsigned>(v);
    }

    const std::unique_ptr<serializer_type> probe(vyrk::io::create_serializer(format));
    if (!probe) return exit_no_output_format; // checked by the caller already
    if (!s.forced.empty()) {
        const std::unique_ptr<serializer_type> f(vyrk::io::create_serializer(s.forced));
        if (!f) {
            std::cerr << "vyrkconvert error: Could not load forced input serializer '" << s.forced
                      << "'!\n";
            return exit_unknown_input_format;
        }
    }

    walk_state w;
    w.out_dir = value(args, "d", "output-dir");
    if (w.out_dir.empty() || w.out_dir == "1")
        throw std::invalid_argument("-d names the output folder: -d OUTDIR");
    w.suffix = args.is_set("suffix") ? value(args, "suffix") : usual_extension(*probe, format);
    {
        std::error_code ec;
        fs::create_directories(w.out_dir, ec);
        if (::stat(w.out_dir.c_str(), &w.out_dir_st) != 0 || !S_ISDIR(w.out_dir_st.st_mode))
            throw std::runtime_error("the output folder '" + w.out_dir + "' cannot be made");
        w.out_dir_known = true;
    }
    w.walk_folders = has(args, "r", "recursive");
    if (w.walk_folders) {
        const std::string root = value(args, "r", "recursive");
        if (root != "1" || fs::is_directory(root)) add_name(w, root);
    }
    // The parser gives a switch the word after it as its value ("--keep-going a.txt"):
    // such a word is one of the FILEs.
    for (const char* flag : {"keep-going", "update", "strict", "warnings", "v", "verbose"})
        if (args.is_set(flag) && value(args, flag) != "1") add_name(w, value(args, flag));
    for (const std::string& word : words) add_name(w, word);
    if (args.is_set("files-from")) add_list(w, value(args, "files-from"));

    // Two inputs that would write the same output: the second is refused.
    {
        std::map<std::string, std::string> taken;
        for (job& j : w.jobs) {
            if (!j.refused.empty()) continue;
            const auto done =
                taken.emplace(fs::path(j.output).lexically_normal().string(), j.input);
            if (!done.second)
                j.refused = "not saved: the output name is taken by " + done.first->second;
        }
    }

    // Workers that save into one folder at the same time wait for each other in the
    // kernel (each creation and rename takes the folder's lock): the files are taken
    // in turn from each output folder.
    {
        std::map<std::string, std::vector<std::size_t>> by_folder;
        std::vector<std::vector<std::size_t>*> active;
        for (std::size_t i = 0; i < w.jobs.size(); ++i) {
            const auto it = by_folder.emplace(fs::path(w.jobs[i].output).parent_path().string(),
                                              std::vector<std::size_t>());
            if (it.second) active.push_back(&it.first->second);
            it.first->second.push_back(i);
        }
        std::vector<job> turns;
        turns.reserve(w.jobs.size());
        for (std::size_t round = 0; !active.empty(); ++round) {
            std::size_t kept = 0;
            for (std::vector<std::size_t>* list : active) {
                turns.push_back(std::move(w.jobs[(*list)[round]]));
                if (round + 1 < list->size()) active[kept++] = list;
            }
            active.resize(kept);
        }
        w.jobs.swap(turns);
    }

    status_writer status;
    const signal_scope signals;
    touched_file_systems touched;
    std::vector<result> results(w.jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed_stop{false};
    std::mutex done_mutex;
    std::condition_variable done_cv;
    double bytes_done = 0;
    const auto started = std::chrono::steady_clock::now();

    auto work = [&]() {
        worker_tools tools;
        tools.output.reset(vyrk::io::create_serializer(format));
        if (!s.forced.empty()) tools.forced.reset(vyrk::io::create_serializer(s.forced));
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= w.jobs.size()) break;
            const job& j = w.jobs[i];
            result r;
            if (g_stop_signal.load() != 0) {
                r.reason = "the batch was interrupted before this file";
            } else if (failed_stop.load()) {
                r.reason = "an earlier file failed (no --keep-going)";
            } else {
                try {
                    r = convert(j, s, tools, status);
                } catch (const std::exception& e) {
                    r.what = outcome::failed;
                    r.code = exit_exception;
                    r.reason = e.what();
                }
            }
            if (r.what == outcome::failed && !s.keep_going) failed_stop.store(true);
            if (r.what == outcome::converted && !s.wait_for_disk) touched.add(j.output);
            status.line(status_word(r.what), j.input, j.output, r.reason);
            results[i] = r;
            bool last = false;
            {
                const std::lock_guard<std::mutex> lock(done_mutex);
                bytes_done += r.bytes;
                last = done.fetch_add(1) + 1 == w.jobs.size();
            }
            // The main thread wakes up for the progress line on its own; a wake-up for
            // every file would cost two context switches a file.
            if (last) done_cv.notify_one();
        }
    };
    const unsigned workers = std::max(
        1u,
        std::min<unsigned>(jobs, static_cast<unsigned>(std::max<std::size_t>(w.jobs.size(), 1))));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);
    {
        std::unique_lock<std::mutex> lock(done_mutex);
        while (done.load() < w.jobs.size()) {
            done_cv.wait_for(lock, std::chrono::milliseconds(250));
            if (status.on_terminal()) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                const std::size_t n = done.load();
                const double b = bytes_done;
                lock.unlock();
                status.progress(n, w.jobs.size(), b, seconds);
                lock.lock();
            }
        }
    }
    for (std::thread& t : threads) t.join();
    status.end_progress();

    std::size_t counts[4] = {0, 0, 0, 0};
    int worst = exit_success;
    for (const result& r : results) {
        ++counts[static_cast<int>(r.what)];
        worst = std::max(worst, r.code);
    }
    if (!s.wait_for_disk && !touched.sync_all()) {
        status.text("vyrkconvert error: a file system could not write the batch to its disk\n");
        worst = std::max<int>(worst, exit_not_saved);
    }
    status.text("summary\tfiles=" + std::to_string(w.jobs.size()) +
                "\tconverted=" + std::to_string(counts[0]) +
                "\tskipped=" + std::to_string(counts[1]) + "\tfailed=" + std::to_string(counts[2]) +
                "\tcancelled=" + std::to_string(counts[3]) + "\n");
    const int sig = g_stop_signal.load();
    if (sig != 0) {
        // Ends as the signal would have ended it, now that every output is whole.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    // A batch cut short by a failure (no --keep-going) has files it did not convert.
    return worst;
}

} // namespace vyrkconvert
