#ifndef VYRK_IO_DATA_NODE_IO_HPP_INCLUDED
#define VYRK_IO_DATA_NODE_IO_HPP_INCLUDED

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "vyrk/classload.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/export.hpp"
#include "vyrk/phoenix.hpp"
#include "vyrk/trace.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
class position_table;
namespace io {

typedef std::map<std::string, std::string> entity_translation_map;

/// One thing a reader dropped, skipped or repaired: where in the document, and what.
struct read_diagnostic {
    document_position position; ///< Where in the document, counted from its first line.
    std::string text;           ///< What was dropped, skipped or repaired.
};

/// The exception that ends a strict read at its first diagnostic: what() is the
/// diagnostic's text, position() its place in the document.
class strict_read_error : public io_exception {
public:
    /// The error of the diagnostic `d`.
    explicit strict_read_error(const read_diagnostic& d) : io_exception(d.text) {
        position(d.position);
    }
    ~strict_read_error() noexcept override {}
};

/// What the readers report during one read. The built-in readers read a damaged
/// document as far as it makes sense; given a report, they also say, with a place,
/// everything they dropped, skipped or repaired. A report keeps the first limit()
/// diagnostics (1,000 unless the caller says otherwise; read_report::first_only() for
/// the first alone) and counts the others in more(), so that a document of stray lines
/// costs no memory for them. A report belongs to one read (one thread) at a time.
///
///     vyrk::io::read_report report;                 // or read_report(true): strict
///     std::unique_ptr<vyrk::vyrk_node> tree(vyrk::io::load_node(in, report));
///     for (const vyrk::io::read_diagnostic& d : report.diagnostics())
///         std::cerr << d.position.line << ":" << d.position.column << ": " << d.text << "\n";
///
/// In a strict read the first diagnostic ends the read with a strict_read_error (an
/// io_exception carrying the position); nothing is returned. A document written by one
/// of the built-in writers, read by the same format's reader with the format's entity
/// table as it stood for the write, gives no diagnostic and the tree that was written:
/// each writer refuses, before writing anything, a tree its reader would not give back
/// so.
class read_report {
public:
    /// How many diagnostics a report keeps unless told otherwise.
    static constexpr std::size_t default_limit = 1000;

    /// An empty report keeping at most `limit` diagnostics; a strict one ends a read at
    /// its first diagnostic.
    explicit read_report(bool strict = false, std::size_t limit = default_limit)
        : m_strict(strict), m_limit(limit) {}
    /// A report that keeps the first diagnostic only (and counts the others).
    static read_report first_only(bool strict = false) { return read_report(strict, 1); }
    /// Whether the first diagnostic ends the read.
    bool strict() const { return m_strict; }
    /// Makes the report strict or lenient.
    void strict(bool on) { m_strict = on; }
    /// At most this many diagnostics are kept; the ones after are counted in more().
    std::size_t limit() const { return m_limit; }
    /// Keeps at most `n` diagnostics from now on.
    void limit(std::size_t n) { m_limit = n; }
    /// The diagnostics kept, in the order the reader gave them.
    const std::vector<read_diagnostic>& diagnostics() const { return m_diagnostics; }
    /// How many diagnostics came after the first limit() and were not kept.
    std::uint64_t more() const { return m_more; }
    /// Whether the read gave no diagnostic at all.
    bool empty() const { return m_diagnostics.empty() && m_more == 0; }
    /// Forgets the diagnostics and the count, for another read.
    void clear() {
        m_diagnostics.clear();
        m_more = 0;
    }
    /// Records a diagnostic at `where` (a reader's place, see place()), or counts it
    /// when limit() are kept already; in a strict read it then throws strict_read_error.
    VYRK_API void add(const document_position& where, const std::string& text);
    /// A reader counts from its own first byte; a loader that read the cookie line
    /// before it says how far that moves the places: `lines` more, and on the reader's
    /// first line `columns` more. place() gives the place in the document.
    void origin(std::uint64_t lines, std::uint64_t columns) {
        m_lines = lines;
        m_columns = columns;
    }
    /// The reader's place `p` as a place in the document (see origin()).
    document_position place(document_position p) const {
        if (!p.known()) return p;
        if (p.line == 1) p.column += m_columns;
        p.line += m_lines;
        return p;
    }
    /// One document of a stream of several: a built-in reader stops at its root node's
    /// end and says (document_end()) how many bytes of its input the document took, so
    /// that the caller can go on with the next one there. Such a read collects no
    /// diagnostics (the readers look past the root's end for them).
    void one_document(bool on) { m_one_document = on; }
    /// Whether the read is of one document of several.
    bool one_document() const { return m_one_document; }
    /// After a one-document read: the bytes from the reader's first byte to just after
    /// the document's end, or -1 when the reader cannot say (a plug-in's reader).
    std::int64_t document_end() const { return m_document_end; }
    /// Sets document_end() (the reader does).
    void document_end(std::int64_t bytes) { m_document_end = bytes; }

    /// Keeps the place of every node and property the read gives in `table` (null:
    /// none kept), under the document name `file` (the loader's file name when empty).
    /// The non-throwing loads of vyrk/io/load.hpp (load_node() and load_node_with()
    /// with a load_error) fill it for the built-in formats; a serializer's own
    /// deserialize() keeps none. See vyrk/positions.hpp.
    void keep_positions(position_table* table, const std::string& file = std::string()) {
        m_positions = table;
        m_positions_file = file;
    }
    /// The table that keeps the read's places, or null.
    position_table* positions() const { return m_positions; }
    /// The document name the places are kept under.
    const std::string& positions_file() const { return m_positions_file; }

private:
    bool m_one_document = false;
    std::int64_t m_document_end = -1;
    bool m_strict;
    std::size_t m_limit;
    std::uint64_t m_more = 0;
    position_table* m_positions = nullptr;
    std::string m_positions_file;
    std::uint64_t m_lines = 0;
    std::uint64_t m_columns = 0;
    std::vector<read_diagnostic> m_diagnostics;
};

/// Opens `source` for reading (as_file) or returns a stream over the characters of
/// `source` itself. The caller deletes the stream; null when the file cannot be opened.
VYRK_API std::istream* get_istream(const std::string& source, bool as_file = true);

/// Consumes a UTF-8 byte-order mark (EF BB BF) at the current position of `in`, as
/// editors of other systems put before a document's first line; true when there was
/// one. Anything else is left unread.
VYRK_API bool skip_byte_order_mark(std::istream& in);

/// Opens `file_name` for writing, truncating it. The caller deletes the stream
/// (which closes the file); null when it cannot be opened.
VYRK_API std::ostream* get_ostream(const std::string& file_name);

/// Writes a file through `write`, so that nothing can leave it half done. False when
/// `write` returns false or throws (the exception goes on), when any byte could not be
/// written, or when the file may not be written; the old file is then untouched and
/// no temporary file is left.
///
/// - The target is opened as a plain open(O_WRONLY) would open it: the kernel follows
///   links (with its protection for links in sticky directories) and checks the
///   rights, so a save through a link is allowed exactly when such an open is, and a
///   file the saver may not write (0444, say) is refused, never replaced.
/// - An existing regular file (or a new one) is replaced: the text goes to a temporary
///   file beside the file the kernel reached (an unnamed O_TMPFILE where the file
///   system has them, otherwise a named ".vyrk-XXXXXX" removed on every failure; a
///   save killed in the instant between naming the file and the rename leaves its
///   ".vyrk-XXXXXX", which the next save in that directory removes once it is a minute
///   old and locked by no save in progress), which
///   gets the old file's owner and group, extended attributes (ACLs included) and
///   permission bits (set-ID bits too, since the owner is kept), is flushed to disk
///   (fsync), renamed over the target, and the directory flushed after the rename. A
///   crash or power loss leaves the old file or the new one. A new file gets the
///   permissions a plain create gives it under the umask (the kernel applies it; the
///   process's umask is never changed). A link stays a link.
/// - A target that is one of the process's open descriptors (/dev/stdout, /dev/stderr,
///   /dev/fd/N, /proc/self/fd/N, or the same file as standard input, output or error)
///   is written through that descriptor where it stands, if it is open for writing:
///   nothing the shell wrote there before or after is lost.
/// - Devices, FIFOs and the like are written directly.
/// - In place, as a plain write would, when a replacement cannot keep what a plain
///   write keeps: a file with more than one hard link, an owner or group the saver
///   cannot give back, a directory that allows no new file or refuses the rename
///   (a sticky directory and another user's file; EBUSY for a file bind-mounted over
///   another, EXDEV for one mounted from another file system). The whole text is made
///   first (in memory), the space reserved (fallocate), then the file overwritten and
///   cut to length. If the space cannot be reserved (a full disk) or the text is
///   longer than the process's file-size limit (RLIMIT_FSIZE), the file is unchanged
///   and the result false. While it overwrites, the saving thread holds every signal,
///   and a signal that would end the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM,
///   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGPOLL) and whose
///   action is the default is caught for the whole process and sent again when the
///   file is whole, so it ends the process then, whichever thread it reached. A
///   signal the program handles itself runs its handler in another thread at once: a
///   handler that ends the process (or SIGKILL) can still cut the overwrite. This road
///   is not atomic: a crash, power loss or a disk error while it overwrites leaves a
///   damaged file.
/// - Thread-safe. discard_save_temporaries() removes the named temporaries of the
///   saves in progress, for a program that ends on a signal.
VYRK_API bool write_file(const std::string& file_name,
                         const std::function<bool(std::ostream&)>& write);

/// Why a save failed, as the reporting write_file() and serialize() overloads say it.
struct save_error {
    /// The errno value of the step that failed; 0 when the writer refused the tree.
    int error_number = 0;
    /// The writer returned false (or threw) on a sound stream: the tree cannot be
    /// written in that format (a built-in writer says why on standard error).
    bool refused = false;
    /// One line for a user, without the file name: "the file cannot be written (no
    /// space left on device)", "the writer refused the tree".
    std::string text;
    /// Whether there is a failure to tell.
    explicit operator bool() const noexcept { return !text.empty(); }
};

namespace detail {
/// Notes why this thread's writer refuses the tree it was given (the built-in writers
/// call it beside their refusal line), for the save_error of the save in progress.
VYRK_API void note_refusal(const std::string& reason);
/// The reason noted last on this thread, taken (the note is emptied).
VYRK_API std::string take_refusal();
} // namespace detail

/// write_file() that never throws and says in `error` why it returned false (an
/// exception from `write` is caught and becomes a refusal with its text).
VYRK_API bool write_file(const std::string& file_name,
                         const std::function<bool(std::ostream&)>& write,
                         save_error& error) noexcept;

/// The reporting write_file(), where `wait_for_disk` false leaves the flushes to the
/// disk to the caller: the text is renamed into place without waiting for it to reach
/// the disk, so a crash or power loss before the caller's own sync (syncfs(), say, once
/// for a whole batch of files) may leave the file empty or old. With true, exactly the
/// reporting write_file().
VYRK_API bool write_file(const std::string& file_name,
                         const std::function<bool(std::ostream&)>& write, bool wait_for_disk,
                         save_error& error) noexcept;

/// Removes the temporary file of every write_file() of this process that has one on
/// disk at this moment (a named temporary, or an unnamed one in the instant between
/// being given its name and the rename); the targets are untouched. Calls nothing but
/// unlinkat(), so a signal handler may call it before the program ends on the signal.
VYRK_API void discard_save_temporaries() noexcept;

/// The interface every format handler implements. The defaults do nothing useful.
template <typename NodeType>
class data_node_serializer {
public:
    typedef NodeType node_type;                     ///< The type of the trees it reads and writes.
    typedef entity_translation_map translation_map; ///< Entity to replacement text.

    data_node_serializer() : m_cookie("WARNING: magic_cookie() not set!"), m_meta() {
        m_meta.name("serializer_metadata");
        VYRK_TRACE(TRACE_CTOR, "data_node_serialier()\n");
    }

    virtual ~data_node_serializer() {
        VYRK_TRACE(TRACE_DTOR, "~data_node_serialier() [" << m_cookie << "]\n");
    }

    /// The format's entity table; the default is one shared, empty map (compact has
    /// no other). The rule for the built-in formats: a read or a write uses the table
    /// as it stands when that read or write begins (each deserialize() and each
    /// serialize() call), so a change shows in every read and write that begins after
    /// it and in none that has begun. While a table is not the one the format starts
    /// with, each serialize() reads its text back (by the table it wrote by) before any
    /// of it reaches the stream, and refuses a tree that would not come back, as it
    /// always refuses one outside what the reader takes. Many threads may read and
    /// write a format whose table stays as it is; changing a table while another
    /// thread reads or writes that format is not supported.
    virtual const translation_map& entity_translations() const {
        return Detail::phoenix<translation_map, data_node_serializer<NodeType>>::instance();
    }

    /// Writes `node` to the file `destination`. False when the name is empty, the
    /// file cannot be created, the stream form fails or the file cannot be written
    /// completely; an existing file then keeps its contents.
    virtual bool serialize(const node_type& node, const std::string& destination) {
        if (destination.empty()) return false;
        return write_file(destination, [&](std::ostream& os) { return this->serialize(node, os); });
    }

    /// serialize(node, destination) through the reporting write_file(): `error` says
    /// why it returned false. Never throws.
    bool serialize(const node_type& node, const std::string& destination,
                   save_error& error) noexcept {
        error = save_error();
        if (destination.empty()) {
            error.text = "no file name was given";
            return false;
        }
        return write_file(
            destination, [&](std::ostream& os) { return this->serialize(node, os); }, error);
    }

    /// Writes `node` to `out`; the default writes nothing and returns false.
    virtual bool serialize(const node_type& /*node*/, std::ostream& /*out*/) { return false; }

    /// Reads a tree from the file `source`; the caller owns it. Null when the file
    /// cannot be opened or holds no tree.
    virtual node_type* deserialize(const std::string& source) {
        std::unique_ptr<std::istream> is(get_istream(source, true));
        if (!is) return nullptr;
        skip_byte_order_mark(*is);
        return this->deserialize(*is);
    }

    /// Reads a tree from `in`; the default reads nothing and returns null.
    virtual node_type* deserialize(std::istream& /*in*/) { return nullptr; }

    /// deserialize(in), with the reader's diagnostics collected in `report` (a reader
    /// that gives none leaves it as it is). In a strict report the first diagnostic
    /// throws strict_read_error and nothing is returned.
    node_type* deserialize(std::istream& in, read_report& report) {
        const report_scope scope(m_report, &report);
        return this->deserialize(in);
    }
    /// deserialize(source) (a file), with the diagnostics collected in `report`.
    node_type* deserialize(const std::string& source, read_report& report) {
        const report_scope scope(m_report, &report);
        return this->deserialize(source);
    }

    // Several handler objects may read and write independent documents from different
    // threads at once; one handler object is used by one thread at a time.

    /// The format's identifying first line.
    std::string magic_cookie() const { return m_cookie; }

protected:
    /// Sets the format's identifying first line (a handler's constructor does).
    void magic_cookie(const std::string& c) { m_cookie = c; }
    /// The handler's own node for data about the format.
    node_type& metadata() { return m_meta; }
    /// The report of the read in progress, or null.
    read_report* report() const { return m_report; }

private:
    struct report_scope {
        read_report*& slot;
        read_report* const before;
        report_scope(read_report*& s, read_report* r) : slot(s), before(s) { slot = r; }
        ~report_scope() { slot = before; }
    };
    std::string m_cookie;
    node_type m_meta;
    read_report* m_report = nullptr;
};

/// Makes SerializerType known to the serializer class loader under `class_name`,
/// `alias` and its magic cookie.
template <typename SerializerType>
void register_serializer_class(const std::string& class_name, const std::string& alias) {
    typedef data_node_serializer<vyrk_node> base_type;
    typedef fac::factory_mgr<base_type, std::string> registry_type;
    cl::classloader_register<base_type, SerializerType>(class_name);
    registry_type& reg = registry_type::instance();
    reg.aliases().alias(alias, class_name);
    SerializerType probe;
    reg.aliases().alias(probe.magic_cookie(), class_name);
}

} // namespace io
} // namespace vyrk

#endif
