// Another program on the machine: takes memory, writes to every page of it and frees it
// again, so that the measured run that follows meets the kernel's free memory as a
// machine that is not idle leaves it (freed in 4 KB pages, scattered, no huge page at
// hand without compaction).
//   vyrk_suite_memory_user MB     touches and frees MB of memory, in 64 MB blocks from malloc
// The blocks are freed in an order that is not their allocation order, as a program's
// heap is.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    char* end = nullptr;
    const long mb = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || mb <= 0) {
        std::fprintf(stderr, "usage: %s MB\n", argv[0]);
        return 2;
    }
    constexpr std::size_t block = std::size_t(64) << 20;
    constexpr std::size_t page = 4096;
    const std::size_t count = (static_cast<std::size_t>(mb) << 20) / block;
    std::vector<char*> blocks;
    blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char* p = static_cast<char*>(std::malloc(block));
        if (!p) break;
        for (std::size_t off = 0; off < block; off += page) p[off] = static_cast<char>(off >> 12);
        blocks.push_back(p);
    }
    // Every other block first, then the rest.
    for (std::size_t i = 0; i < blocks.size(); i += 2) std::free(blocks[i]);
    for (std::size_t i = 1; i < blocks.size(); i += 2) std::free(blocks[i]);
    return blocks.size() == count ? 0 : 1;
}
