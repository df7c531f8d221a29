#ifndef VYRK_PLUGIN_HPP_INCLUDED
#define VYRK_PLUGIN_HPP_INCLUDED

#include <list>
#include <map>
#include <string>

#include "vyrk/export.hpp"

namespace vyrk {
namespace plugin {

typedef std::list<std::string> string_list;

/// Searches a file name along a list of directories and a list of extensions,
/// remembering what it found. One object is used by one thread at a time (find()
/// changes its cache); the shared finder through the functions below is the exception.
class VYRK_API path_finder {
public:
    /// Splits `path` and `extensions` at `separator` into the two lists.
    explicit path_finder(const std::string& path = std::string(),
                         const std::string& extensions = std::string(),
                         const std::string& separator = ":");
    virtual ~path_finder();

    /// Replaces the path; returns the new number of entries.
    virtual std::size_t set_path(const string_list& entries);
    /// Empties the path, then adds the entries split from `entries`.
    virtual void set_path(const std::string& entries);
    /// Appends the entries split from `entries` to the path.
    virtual void add_path(const std::string& entries);
    /// Appends the entries split from `entries` to the extensions.
    virtual void add_extensions(const std::string& entries);
    /// Replaces the extensions; returns the new number of entries.
    virtual std::size_t set_extensions(const string_list& entries);
    /// Empties the extensions, then adds the entries split from `entries`.
    virtual void set_extensions(const std::string& entries);

    /// The full name of the file found for `name`, or "" (failed searches are not cached).
    std::string find(const std::string& name, bool use_cache = true) const;

    /// The directories searched, in order.
    const string_list& path() const { return m_path; }
    /// The directories searched, to change.
    string_list& path() { return m_path; }
    /// The suffixes tried after the bare name, in order.
    const string_list& extensions() const { return m_exts; }
    /// The suffixes tried, to change.
    string_list& extensions() { return m_exts; }
    /// The text between entries in the string forms of path and extensions.
    const std::string& separator() const { return m_sep; }
    /// Sets the text between entries.
    void separator(const std::string& sep) { m_sep = sep; }
    /// The path joined by the separator.
    std::string path_string() const;
    /// The extensions joined by the separator.
    std::string extensions_string() const;

    /// Splits `input` at every `separator`: text between two separators is an entry even
    /// when empty, a non-empty tail is one; "" gives none ("a::b" -> a, "", b; "a:" -> a).
    static string_list tokenize(const std::string& input, const std::string& separator);
    /// True when a file or directory of that name exists.
    static bool is_accessible(const std::string& name);
    /// The text put between a directory and a file name: "/".
    static std::string dir_separator();

private:
    string_list m_path;
    string_list m_exts;
    std::string m_sep;
    mutable std::map<std::string, std::string> m_hits;
};

// find(), open(), open_for_class() and last_error() may be called from any number of
// threads at once: they hold Detail::library_mutex() while they use the shared finder
// and the last error (a library is opened outside it).

/// The shared finder: the default plug-in directory on its path, ".dll" as extension.
/// Changing it while other threads search is not guarded.
VYRK_API path_finder& path();
/// `path().find(name, true)`.
VYRK_API std::string find(const std::string& name);
/// Finds and loads the library `name` (as given, then along the path, with the
/// extensions); the library stays loaded. Returns the file's path, or "" and sets
/// the last error.
VYRK_API std::string open(const std::string& name);
/// The plug-in fallback of the class loader: like open(), but only for a plain file
/// name (no "/", no "\\", not empty, "." or "..") and only in the path's non-empty
/// entries, never as given nor in the current directory, so that text from a
/// document cannot name a library to load. Returns the file's path or "".
VYRK_API std::string open_for_class(const std::string& class_name);
/// The text of the last failure of open(), cleared by this call.
VYRK_API std::string last_error();

} // namespace plugin
} // namespace vyrk

#endif
