#include "stream_road.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/events.hpp"

namespace vyrkconvert {

namespace {

// The event road gives way to the tree road.
struct take_tree_road {};

// Passes the reader's events to the event writer exactly where the tree builder of the
// tree road would take them, and gives way wherever that builder would do something
// the event road cannot (print a warning, drop a node, refuse a depth) or the writer
// stops. Events the tree builder ignores without a word are ignored here too.
class mirror_builder : public vyrk::io::tree_builder {
public:
    explicit mirror_builder(vyrk::io::event_writer& writer) : m_writer(writer) {}

    bool open_node(const std::string& class_name, const std::string& node_name) override {
        if (m_depth >= vyrk::io::max_node_depth) throw take_tree_road();
        if (m_depth == 0 && m_rooted) throw take_tree_road();
        if (!m_writer.open_node(class_name, node_name)) throw take_tree_road();
        m_rooted = true;
        ++m_depth;
        return true;
    }
    bool close_node() override {
        if (m_depth == 0 || !m_writer.close_node()) throw take_tree_road();
        --m_depth;
        return true;
    }
    bool add_property(const std::string& key, const std::string& value) override {
        if (m_depth == 0) return false;
        if (!m_writer.add_property(key, value)) throw take_tree_road();
        return true;
    }
    bool add_property(std::string&& key, std::string&& value) override {
        if (m_depth == 0) return false;
        if (!m_writer.add_property(std::move(key), std::move(value))) throw take_tree_road();
        return true;
    }
    unsigned int node_depth() const override { return m_depth; }
    bool change_node_class(const std::string& class_name) override {
        if (m_depth == 0) return false;
        if (!m_writer.change_node_class(class_name)) throw take_tree_road();
        return true;
    }

private:
    vyrk::io::event_writer& m_writer;
    unsigned int m_depth = 0;
    bool m_rooted = false;
};

// An unnamed temporary file, gone when it is closed.
class spill_file {
public:
    spill_file() {
        const char* dir = std::getenv("TMPDIR");
        std::string base = dir && *dir ? dir : "/tmp";
#if defined(O_TMPFILE)
        m_fd = ::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (m_fd < 0) {
            std::string name = base + "/vyrkconvert-XXXXXX";
            std::vector<char> path(name.begin(), name.end());
            path.push_back('\0');
            m_fd = ::mkstemp(path.data());
            if (m_fd >= 0) ::unlink(path.data());
        }
        // Never one of the standard descriptors, which a closed stdout would free.
        if (m_fd >= 0 && m_fd <= 2) {
            const int moved = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 3);
            ::close(m_fd);
            m_fd = moved;
        }
    }
    ~spill_file() {
        if (m_fd >= 0) ::close(m_fd);
    }
    spill_file(const spill_file&) = delete;
    spill_file& operator=(const spill_file&) = delete;
    int fd() const { return m_fd; }
    bool open() const { return m_fd >= 0; }
    // Copies the whole file to `out`; false when a read fails.
    bool copy_to(std::ostream& out) const {
        if (::lseek(m_fd, 0, SEEK_SET) != 0) return false;
        std::vector<char> block(1 << 16);
        for (;;) {
            const ssize_t n = ::read(m_fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            out.write(block.data(), n);
            if (!out) return false;
        }
    }

private:
    int m_fd = -1;
};

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A stream buffer that writes to a descriptor in large pieces.
class fd_out_buffer : public std::streambuf {
public:
    explicit fd_out_buffer(int fd) : m_fd(fd), m_block(1 << 16) {
        setp(m_block.data(), m_block.data() + m_block.size());
    }
    ~fd_out_buffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n >= static_cast<std::streamsize>(m_block.size())) {
            if (sync() != 0 || !write_all(m_fd, s, static_cast<std::size_t>(n))) return 0;
            return n;
        }
        return std::streambuf::xsputn(s, n);
    }
    int sync() override {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        if (n && !write_all(m_fd, pbase(), n)) return -1;
        setp(m_block.data(), m_block.data() + m_block.size());
        return 0;
    }

private:
    int m_fd;
    std::vector<char> m_block;
};

// Standard input as the event road reads it, every block also kept in the spill file
// (in memory from the first block the file does not take), so that the tree road can
// read it all again.
class tee_buffer : public std::streambuf {
public:
    tee_buffer(std::streambuf* source, int spill)
        : m_source(source), m_spill(spill), m_block(1 << 16) {}
    std::string& kept_in_memory() { return m_memory; }

protected:
    int_type underflow() override {
        const std::streamsize n =
            m_source->sgetn(m_block.data(), static_cast<std::streamsize>(m_block.size()));
        if (n <= 0) return traits_type::eof();
        const std::size_t size = static_cast<std::size_t>(n);
        if (m_to_file) m_to_file = write_all(m_spill, m_block.data(), size);
        if (!m_to_file) m_memory.append(m_block.data(), size);
        setg(m_block.data(), m_block.data(), m_block.data() + n);
        return traits_type::to_int_type(m_block[0]);
    }

private:
    std::streambuf* m_source;
    int m_spill;
    std::vector<char> m_block;
    bool m_to_file = true;
    std::string m_memory;
};

// What the event road took of standard input (the spill file, then what it kept in
// memory), then the rest of it.
class replay_buffer : public std::streambuf {
public:
    replay_buffer(std::unique_ptr<spill_file> spill, std::string memory, std::streambuf* rest)
        : m_spill(std::move(spill)), m_memory(std::move(memory)), m_rest(rest), m_block(1 << 16) {
        m_spill_done = ::lseek(m_spill->fd(), 0, SEEK_SET) != 0;
    }

protected:
    int_type underflow() override {
        while (!m_spill_done) {
            const ssize_t r = ::read(m_spill->fd(), m_block.data(), m_block.size());
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            setg(m_block.data(), m_block.data(), m_block.data() + r);
            return traits_type::to_int_type(m_block[0]);
        }
        m_spill_done = true;
        if (!m_memory_done) {
            m_memory_done = true;
            if (!m_memory.empty()) {
                setg(&m_memory[0], &m_memory[0], &m_memory[0] + m_memory.size());
                return traits_type::to_int_type(m_memory[0]);
            }
        }
        const std::streamsize n =
            m_rest->sgetn(m_block.data(), static_cast<std::streamsize>(m_block.size()));
        if (n <= 0) return traits_type::eof();
        setg(m_block.data(), m_block.data(), m_block.data() + n);
        return traits_type::to_int_type(m_block[0]);
    }

private:
    std::unique_ptr<spill_file> m_spill;
    std::string m_memory;
    std::streambuf* m_rest;
    std::vector<char> m_block;
    bool m_spill_done = false;
    bool m_memory_done = false;
};
std::unique_ptr<replay_buffer> stdin_replay; // standard input for the tree road

// Holds what is written to standard error until the outcome is known.
class held_stderr {
public:
    held_stderr() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    ~held_stderr() { std::cerr.rdbuf(m_old); }
    void release() {
        std::cerr.rdbuf(m_old);
        const std::string text = m_text.str();
        std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    held_stderr(const held_stderr&) = delete;
    held_stderr& operator=(const held_stderr&) = delete;

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

// Whether `name` is a plain file that a save may replace without writing through a
// descriptor of this process (or does not exist yet): the event road writes it through
// the safe save directly. Anything else is written from a spilled copy once the event
// road is sure, as the safe save writes devices and descriptors where they stand.
bool replaceable_file(const std::string& name) {
    if (name.compare(0, 5, "/dev/") == 0 || name.compare(0, 6, "/proc/") == 0) return false;
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat own;
        if (::fstat(fd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino)
            return false;
    }
    return true;
}

// Whether `name` is a plain file that can be read again from its start.
bool rereadable_file(const std::string& name) {
    if (name.compare(0, 5, "/dev/") == 0 || name.compare(0, 6, "/proc/") == 0) return false;
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the input into `out` through the output format's event writer; true when the
// whole text is written.
bool stream_into(const stream_job& job, std::istream* in, std::ostream& out) {
    const std::unique_ptr<vyrk::io::event_writer> writer =
        vyrk::io::make_event_writer(job.output_format, out);
    if (!writer) return false;
    mirror_builder mirror(*writer);
    try {
        if (in) {
            // Standard input; the forced reader sees it from its first byte, as a file's.
            if (job.forced) {
                vyrk::io::skip_byte_order_mark(*in);
                vyrk::io::read_events(*job.forced, *in, mirror, job.report);
            } else if (job.report) {
                if (!vyrk::io::read_events(*in, mirror, *job.report)) return false;
            } else if (!vyrk::io::read_events(*in, mirror)) {
                return false;
            }
        } else if (job.forced) {
            if (!vyrk::io::read_events(*job.forced, job.input, mirror, job.report)) return false;
        } else {
            const std::unique_ptr<std::istream> file(vyrk::io::get_istream(job.input, true));
            if (!file) return false;
            if (job.report ? !vyrk::io::read_events(*file, mirror, *job.report)
                           : !vyrk::io::read_events(*file, mirror))
                return false;
        }
    } catch (...) {
        return false; // the tree road reports it
    }
    return writer->finish() == vyrk::io::event_writer::status::complete && out.good();
}

} // namespace

stream_outcome convert_streaming(const stream_job& job, vyrk::io::save_error& why) {
    why = vyrk::io::save_error();
    {
        std::ostringstream probe;
        if (!vyrk::io::make_event_writer(job.output_format, probe))
            return stream_outcome::tree_road;
    }
    const bool from_stdin = job.input == "-";
    // Any other input that cannot be read a second time (a FIFO, a terminal,
    // /dev/stdin) goes the tree road from the start, which reads it once.
    if (!from_stdin && !rereadable_file(job.input)) return stream_outcome::tree_road;
    std::unique_ptr<spill_file> input_copy;
    std::unique_ptr<tee_buffer> tee;
    std::unique_ptr<std::istream> stdin_stream;
    if (from_stdin) {
        input_copy.reset(new spill_file);
        if (!input_copy->open()) return stream_outcome::tree_road;
        tee.reset(new tee_buffer(std::cin.rdbuf(), input_copy->fd()));
        stdin_stream.reset(new std::istream(tee.get()));
    }
    // The tree road reads standard input again from its first byte.
    auto give_way = [&]() {
        if (from_stdin) {
            std::streambuf* const rest = std::cin.rdbuf();
            stdin_replay.reset(
                new replay_buffer(std::move(input_copy), std::move(tee->kept_in_memory()), rest));
            std::cin.rdbuf(stdin_replay.get());
        }
        if (job.report) job.report->clear();
        return stream_outcome::tree_road;
    };

    held_stderr held;
    if (!job.to_stdout && replaceable_file(job.output)) {
        bool ran = false, streamed = false;
        const bool saved = vyrk::io::write_file(
            job.output,
            [&](std::ostream& os) {
                ran = true;
                streamed = stream_into(job, stdin_stream.get(), os);
                return streamed;
            },
            why);
        if (!ran || !streamed) return give_way();
        held.release();
        return saved ? stream_outcome::converted : stream_outcome::not_saved;
    }

    spill_file output_copy;
    if (!output_copy.open()) return give_way();
    bool streamed;
    {
        fd_out_buffer buffer(output_copy.fd());
        std::ostream out(&buffer);
        streamed = stream_into(job, stdin_stream.get(), out) && out.flush().good();
    }
    if (!streamed) return give_way();
    held.release();
    bool saved;
    if (job.to_stdout) {
        errno = 0;
        saved = output_copy.copy_to(std::cout) && std::cout.flush().good();
        if (!saved) why.error_number = errno;
    } else {
        saved = vyrk::io::write_file(
            job.output, [&](std::ostream& os) { return output_copy.copy_to(os); }, why);
    }
    return saved ? stream_outcome::converted : stream_outcome::not_saved;
}

} // namespace vyrkconvert
