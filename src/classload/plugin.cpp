/*
 * Searches a list of directories for shared libraries and loads them into the process with
 * dlopen(). Requests by name go through a caching search, while requests by class name use a
 * stricter one confined to the listed directories; both end in the same loader. The search
 * settings and the last error text are process-wide singletons, used here under the library mutex.
 * That mutex is released before dlopen() runs. Failure is reported as an empty string, with the
 * reason kept until it is fetched.
 */
#include "vyrk/plugin.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>

#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace plugin {

path_finder::path_finder(const std::string& path, const std::string& extensions,
                         const std::string& separator)
    : m_sep(separator) {
    // Splitting uses m_sep, so the separator has to be set in the initialiser list before these
    // calls.
    add_path(path);
    add_extensions(extensions);
}

path_finder::~path_finder() {}

// The list form stores the entries as they are, without splitting them, and returns how many there
// are.
std::size_t path_finder::set_path(const string_list& entries) {
    m_path = entries;
    return m_path.size();
}

void path_finder::set_path(const std::string& entries) {
    m_path.clear();
    add_path(entries);
}

void path_finder::add_path(const std::string& entries) {
    string_list l = tokenize(entries, m_sep);
    // Splicing moves the new entries behind the existing ones without copying, so earlier
    // directories keep their precedence.
    m_path.splice(m_path.end(), l);
}

void path_finder::add_extensions(const std::string& entries) {
    string_list l = tokenize(entries, m_sep);
    m_exts.splice(m_exts.end(), l);
}

std::size_t path_finder::set_extensions(const string_list& entries) {
    m_exts = entries;
    return m_exts.size();
}

void path_finder::set_extensions(const std::string& entries) {
    m_exts.clear();
    add_extensions(entries);
}

namespace {
std::string join(const string_list& l, const std::string& sep) {
    std::string out;
    for (string_list::const_iterator it = l.begin(); it != l.end(); ++it) {
        if (it != l.begin()) out += sep;
        out += *it;
    }
    return out;
}
} // namespace

std::string path_finder::path_string() const { return join(m_path, m_sep); }
std::string path_finder::extensions_string() const { return join(m_exts, m_sep); }

// Empty pieces between separators are kept, but one after the last separator is dropped: with ":",
// "a::b:" gives "a", "" and "b". An empty separator yields the whole input as one entry, since
// find() would match it at every position without advancing.
string_list path_finder::tokenize(const std::string& input, const std::string& separator) {
    string_list out;
    if (input.empty()) return out;
    if (separator.empty()) {
        out.push_back(input);
        return out;
    }
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type pos = input.find(separator, start);
        if (pos == std::string::npos) {
            if (start < input.size()) out.push_back(input.substr(start));
            return out;
        }
        out.push_back(input.substr(start, pos - start));
        start = pos + separator.size();
    }
}

bool path_finder::is_accessible(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

std::string path_finder::dir_separator() { return "/"; }

// Tries the name as given, then in each directory the bare name before the name with each
// extension. For "json" with directory "plug" and extension ".dll" the order is json, plug/json,
// plug/json.dll. Only successes are cached, so a failed name is searched afresh next time.
std::string path_finder::find(const std::string& name, bool use_cache) const {
    if (name.empty()) return std::string();
    if (use_cache) {
        std::map<std::string, std::string>::const_iterator it = m_hits.find(name);
        // A cached hit is returned without looking at the file system again.
        if (it != m_hits.end()) return it->second;
    }
    if (is_accessible(name)) {
        m_hits[name] = name;
        return name;
    }
    for (const std::string& dir : m_path) {
        // An empty entry stands for the current directory, so it must not become "/", which would
        // mean the root.
        const std::string prefix = dir.empty() ? std::string() : dir + dir_separator();
        std::string candidate = prefix + name;
        if (is_accessible(candidate)) {
            m_hits[name] = candidate;
            return candidate;
        }
        for (const std::string& ext : m_exts) {
            candidate = prefix + name + ext;
            if (is_accessible(candidate)) {
                m_hits[name] = candidate;
                return candidate;
            }
        }
    }
    return std::string();
}

namespace {

struct shared_finder_initializer {
    void operator()(path_finder& f) const {
        f.path().push_back(VYRK_DEFAULT_PLUGIN_DIR);
        f.add_extensions(".dll");
    }
};

// An empty tag type that gives the error text a singleton slot of its own.
struct last_error_context {};

std::string& last_error_text() {
    return Detail::phoenix<std::string, last_error_context>::instance();
}

std::string not_found_error(const std::string& name) {
    return "vyrk::plugin::open(" + name + "): No DLL found in vyrk::plugin::path().";
}

// The mutex is recursive because code running under it may take it again, as phoenix_slot() does.
typedef std::lock_guard<std::recursive_mutex> library_lock;

// Loads `found` for the request `name`; the handle is kept open for the life of the
// process. Returns `found`, or "" with the last error set. The library is opened
// without the library's lock held (its initialisers register classes, and another
// thread's dlopen() may wait for such a thread), which the last error is set under.
std::string load_library(const std::string& name, const std::string& found) {
    // dlopen() looks for a name without a slash in the system's library directories,
    // not in the current directory where the search found it.
    const std::string file = found.find('/') == std::string::npos ? "./" + found : found;
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_GLOBAL
    // offers the library's symbols to libraries loaded later.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    library_lock lock(Detail::library_mutex());
    if (!handle) {
        // dlerror() may return null, which must not be appended to a string.
        const char* why = ::dlerror();
        last_error_text() = "vyrk::plugin::open(" + name + "): Error opening DLL:\n" +
                            "file=" + found + "\n" + "LoadModule() error code=0\n" +
                            "dlerror()=" + (why ? why : "unknown reason") + "\n";
        return std::string();
    }
    last_error_text().clear();
    return found;
}

// Rejects separators and the dot names, so that a class name cannot lead out of the directory it
// is appended to.
bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

} // namespace

path_finder& path() {
    return Detail::phoenix<path_finder, path_finder, shared_finder_initializer>::instance();
}

std::string find(const std::string& name) {
    // The search may write to the shared cache, so even a lookup needs the lock.
    library_lock lock(Detail::library_mutex());
    return path().find(name, true);
}

std::string open(const std::string& name) {
    const std::string found = find(name);
    if (found.empty()) {
        library_lock lock(Detail::library_mutex());
        last_error_text() = not_found_error(name);
        return std::string();
    }
    return load_library(name, found);
}

namespace {
// The file that the plug-in fallback loads for `class_name`, or "".
std::string plugin_file_for_class(const std::string& class_name) {
    if (!is_plain_file_name(class_name)) return std::string();
    library_lock lock(Detail::library_mutex());
    const path_finder& f = path();
    for (const std::string& dir : f.path()) {
        // Unlike path_finder::find(), this search skips the current directory and neither reads
        // nor fills the cache.
        if (dir.empty()) continue;
        const std::string prefix = dir + path_finder::dir_separator() + class_name;
        if (path_finder::is_accessible(prefix)) return prefix;
        for (const std::string& ext : f.extensions()) {
            if (path_finder::is_accessible(prefix + ext)) return prefix + ext;
        }
    }
    return std::string();
}
} // namespace

std::string open_for_class(const std::string& class_name) {
    const std::string file = plugin_file_for_class(class_name);
    // The lock taken during the search ended with that call, so the library is loaded without it.
    if (!file.empty()) return load_library(class_name, file);
    library_lock lock(Detail::library_mutex());
    last_error_text() = not_found_error(class_name);
    return std::string();
}

std::string last_error() {
    library_lock lock(Detail::library_mutex());
    std::string out;
    // Swapping with an empty string hands over the text and clears it, so a second call returns ""
    // unless another error came between.
    out.swap(last_error_text());
    return out;
}

} // namespace plugin
} // namespace vyrk
