// This program is linked with the converter's operator new and delete, so every
// allocation below (and gtest's own) goes through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct block {
    unsigned char* p;
    std::size_t size;
    unsigned char mark;
};

block make_block(std::size_t size, unsigned char mark) {
    block b{static_cast<unsigned char*>(::operator new(size)), size, mark};
    std::memset(b.p, mark, size);
    return b;
}

bool intact(const block& b) {
    return std::all_of(b.p, b.p + b.size, [&](unsigned char c) { return c == b.mark; });
}

// Blocks of every small size and a few beyond, freed in random order and asked for
// again: each keeps its own bytes, is aligned for any type, and none overlaps another.
TEST(SmallBlockAllocator, BlocksOfEverySizeStayApartThroughFreeAndReuse) {
    std::mt19937 rng(12345);
    std::vector<block> blocks;
    for (int round = 0; round < 4; ++round)
        for (std::size_t size = 0; size <= 700; ++size)
            blocks.push_back(make_block(size, static_cast<unsigned char>(blocks.size() * 7 + 1)));
    for (int cycle = 0; cycle < 3; ++cycle) {
        std::shuffle(blocks.begin(), blocks.end(), rng);
        const std::size_t half = blocks.size() / 2;
        for (std::size_t i = 0; i < half; ++i) {
            ASSERT_TRUE(intact(blocks[i])) << "block of " << blocks[i].size << " bytes overwritten";
            ::operator delete(blocks[i].p);
        }
        for (std::size_t i = 0; i < half; ++i)
            blocks[i] =
                make_block(blocks[i].size,
                           static_cast<unsigned char>(static_cast<std::size_t>(cycle) * 31 + i));
    }
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
    for (const block& b : blocks) {
        EXPECT_TRUE(intact(b)) << "block of " << b.size << " bytes overwritten";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.p) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
        spans.emplace_back(reinterpret_cast<std::uintptr_t>(b.p),
                           reinterpret_cast<std::uintptr_t>(b.p) +
                               std::max<std::size_t>(b.size, 1));
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].second, spans[i].first) << "two live blocks overlap";
    for (const block& b : blocks) ::operator delete(b.p);
}

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// The region is faulted in 2 MB at a time as its slabs are carved: 24 MB of small blocks
// span a dozen pieces, each block keeps its bytes across the pieces' bounds, and the
// process holds no more than those blocks and a few pieces ahead.
TEST(SmallBlockAllocator, TheRegionIsFaultedInAsItIsUsedAndNoFurther) {
    const std::size_t size = 96, count = (std::size_t(24) << 20) / size;
    std::vector<unsigned char*> blocks;
    blocks.reserve(count); // from malloc: beyond the small sizes
    const long reserved = resident_kib();
    ASSERT_GT(reserved, 0);
    for (std::size_t i = 0; i < count; ++i) {
        blocks.push_back(static_cast<unsigned char*>(::operator new(size)));
        std::memset(blocks.back(), static_cast<int>(i % 251), size);
    }
    const long grown = resident_kib() - reserved;
    EXPECT_GE(grown, 24 * 1024 - 4096);
    EXPECT_LE(grown, 24 * 1024 + 6 * 1024) << "more than the blocks were faulted in";
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(
            std::all_of(blocks[i], blocks[i] + size, [&](unsigned char c) { return c == i % 251; }))
            << "block " << i << " overwritten";
        ::operator delete(blocks[i]);
    }
}

// The array, nothrow and sized forms pair with each other as the language allows.
TEST(SmallBlockAllocator, EveryFormOfNewAndDeleteWorksTogether) {
    for (std::size_t size : {std::size_t(1), std::size_t(48), std::size_t(512), std::size_t(513),
                             std::size_t(100000)}) {
        void* a = ::operator new[](size);
        void* b = ::operator new(size, std::nothrow);
        void* c = ::operator new[](size, std::nothrow);
        void* d = ::operator new(size);
        ASSERT_TRUE(a && b && c && d);
        std::memset(a, 1, size);
        std::memset(b, 2, size);
        std::memset(c, 3, size);
        std::memset(d, 4, size);
        ::operator delete[](a);
        ::operator delete(b, std::nothrow);
        ::operator delete[](c, std::nothrow);
        ::operator delete(d, size);
    }
}

int handler_calls = 0;
void counting_handler() {
    // The second call gives up, as a handler that cannot free anything must.
    if (++handler_calls == 2) std::set_new_handler(nullptr);
}

TEST(SmallBlockAllocator, FailureCallsTheNewHandlerThenThrows) {
    const std::size_t impossible = std::numeric_limits<std::size_t>::max() / 2;
    handler_calls = 0;
    std::set_new_handler(counting_handler);
    EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
    EXPECT_EQ(handler_calls, 2);
    std::set_new_handler(nullptr);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
}

// Once a second thread exists the free lists are locked: threads building and freeing
// maps of strings at the same time, and blocks made on one thread freed on another,
// keep every byte.
TEST(SmallBlockAllocator, ThreadsShareItSafely) {
    std::vector<std::string*> handed_over;
    for (int i = 0; i < 20000; ++i)
        handed_over.push_back(new std::string(static_cast<std::size_t>(40 + i % 60), 'h'));
    auto work = [](int seed, std::vector<std::string*>* to_free, bool* ok) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        for (int round = 0; round < 30; ++round) {
            std::map<int, std::string> m;
            for (int i = 0; i < 2000; ++i)
                m.emplace(i, std::string(rng() % 200, static_cast<char>('a' + seed)));
            for (const auto& kv : m)
                if (kv.second.find_first_not_of(static_cast<char>('a' + seed)) != std::string::npos)
                    *ok = false;
        }
        if (to_free)
            for (std::string* s : *to_free) {
                if (s->find_first_not_of('h') != std::string::npos) *ok = false;
                delete s;
            }
    };
    bool ok[4] = {true, true, true, true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, t, t == 0 ? &handed_over : nullptr, &ok[t]);
    for (std::thread& t : threads) t.join();
    for (bool b : ok) EXPECT_TRUE(b);
}

} // namespace
