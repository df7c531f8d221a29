#ifndef VYRK_FUZZ_FILE_CHECKS_HPP_INCLUDED
#define VYRK_FUZZ_FILE_CHECKS_HPP_INCLUDED

// What the file fuzz targets check, in a real directory: the front end's saving and
// loading of a configuration, and write_file itself. Shared with the tests that replay
// fuzz/regressions/. Each check returns "" when the input passed, or the fault.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "round_trip_checks.hpp"
#include "vyrk/vyrklite.hpp"

namespace vyrk_fuzz {

inline bool file_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

/// The whole file, or "<none>" when it cannot be read.
inline std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<none>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void put_file(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

/// Names in `dir` that begin with ".vyrk-" (write_file's temporary files).
inline std::string temporaries_in(const std::string& dir) {
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(".vyrk-", 0) == 0)
                found += std::string(" ") + e->d_name;
        ::closedir(d);
    }
    return found;
}

/// The front end's configuration road: the tree `data` describes (its root named and
/// of the class the front end gives it), saved to a file in `dir` with the format the first byte
/// picks, over an earlier configuration. A refused save leaves the earlier file as it
/// was; a save that succeeded can be loaded again (a configuration that cannot be
/// loaded is never overwritten, so later changes would never reach the file), and
/// saving and loading what was loaded changes nothing more.
inline std::string check_config_io(const std::string& data, const std::string& dir) {
    const std::vector<std::string>& formats = all_formats();
    if (data.empty() || formats.empty()) return "";
    const std::string format = formats[static_cast<unsigned char>(data[0]) % formats.size()];
    const std::unique_ptr<node_type> tree = tree_from_bytes(data.substr(1));
    // The root is the one the front end makes; what the application puts in it is
    // anything.
    tree->name("vyrklite_config");
    tree->class_name("vyrk::vyrk_node");
    const std::string path = dir + "/vyrklite.conf";
    const std::string earlier = "an earlier configuration\n";
    put_file(path, earlier);

    vyrklite::serializer_class(format);
    bool saved = false;
    try {
        saved = vyrklite::save(*tree, path);
    } catch (const std::exception& ex) {
        return "saving the configuration threw: " + std::string(ex.what());
    }
    if (!saved)
        return file_contents(path) == earlier
                   ? ""
                   : format + ": a refused save changed the configuration file";
    std::unique_ptr<node_type> loaded;
    try {
        loaded.reset(vyrklite::load_node(path));
    } catch (const std::exception& ex) {
        return format + ": the saved configuration cannot be loaded: " + ex.what();
    }
    if (!loaded) return format + ": the saved configuration holds no tree";
    if (within_alphabet(format, *tree)) {
        const node_type expected(*tree);
        const std::string diff = tree_difference(expected, *loaded);
        if (!diff.empty()) return format + ": the configuration came back changed: " + diff;
    }
    if (!vyrklite::save(*loaded, path))
        return format + ": a loaded configuration could not be saved again";
    std::unique_ptr<node_type> again;
    try {
        again.reset(vyrklite::load_node(path));
    } catch (const std::exception& ex) {
        return format + ": the configuration saved again cannot be loaded: " + ex.what();
    }
    if (!again) return format + ": the configuration saved again holds no tree";
    const std::string diff = tree_difference(*loaded, *again);
    return diff.empty()
               ? ""
               : format + ": saving and loading the configuration again changed it: " + diff;
}

/// write_file in `dir`. The first byte says what is there before (bit 0: the target
/// exists; bit 1: the target is a symbolic link to a file) and what the writer does
/// (bits 2-3: writes everything and succeeds, writes and then fails, writes and then
/// throws, fails at once); the second the size of the pieces it writes; the rest is
/// the text. Success leaves exactly the text in the file (through the link, which
/// stays a link); a failure leaves the earlier file as it was, or none; no temporary
/// file stays behind.
inline std::string check_write_file(const std::string& data, const std::string& dir) {
    if (data.size() < 2) return "";
    const unsigned flags = static_cast<unsigned char>(data[0]);
    const std::size_t piece = 1 + static_cast<unsigned char>(data[1]) % 64;
    const std::string text = data.substr(2);
    const bool exists = flags & 1, linked = (flags & 2) != 0;
    const unsigned ending = (flags >> 2) & 3; // 0 succeeds, 1 fails, 2 throws, 3 fails at once
    const std::string target = dir + "/target", link = dir + "/link", earlier = "earlier\n";
    ::unlink(target.c_str());
    ::unlink(link.c_str());
    if (exists) put_file(target, earlier);
    if (linked && ::symlink("target", link.c_str()) != 0) return "could not make the link";
    const std::string path = linked ? link : target;
    // A dangling link is written through in place, so a failure may leave a part.
    const bool whole_or_nothing = exists || !linked;

    bool ok = false, threw = false;
    try {
        ok = vyrk::io::write_file(path, [&](std::ostream& os) {
            if (ending == 3) return false;
            for (std::size_t i = 0; i < text.size(); i += piece)
                os.write(text.data() + i,
                         static_cast<std::streamsize>(std::min(piece, text.size() - i)));
            if (ending == 2) throw std::runtime_error("the writer gave up");
            return ending == 0;
        });
    } catch (const std::runtime_error&) {
        threw = true;
    }
    const std::string left = temporaries_in(dir);
    if (!left.empty()) return "a temporary file stayed behind:" + left;
    if (threw != (ending == 2))
        return threw ? "write_file threw by itself" : "the writer's exception was lost";
    if (linked) {
        struct stat st;
        if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return "the link is no longer a link";
    }
    const std::string now = file_contents(target);
    if (ending == 0) {
        if (!ok) return "write_file failed although the writer succeeded";
        return now == text ? "" : "the file does not hold what was written";
    }
    if (ok) return "write_file succeeded although the writer failed";
    if (!whole_or_nothing) return "";
    if (exists) return now == earlier ? "" : "a failed write changed the earlier file";
    return file_exists(target) ? "a failed write left a new file" : "";
}

/// A directory of its own under $TMPDIR (or /tmp) for the whole run of a fuzz
/// target, removed with what the checks leave in it when the process ends.
inline const std::string& scratch_directory() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/vyrk-fuzz-XXXXXX";
        if (!::mkdtemp(&templ[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        return templ;
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            for (const char* leaf : {"/target", "/link", "/vyrklite.conf"})
                ::unlink((dir + leaf).c_str());
            ::rmdir(dir.c_str());
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

} // namespace vyrk_fuzz

#endif
