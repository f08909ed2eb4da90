// Plugging and pulling readers of the three families through the library's
// monitor, cycle after cycle: every cycle enters and removes its reader, and
// what the library holds (descriptors, heap) is the same at the end as at
// the start.
#include "device_table.h"
#include "mock_bed.h"

#include "core/state.h"
#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "usb/device_monitor.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstring>
#include <memory>
#include <string>

namespace kaveno::test {
namespace {

constexpr int kCycles = 210;
// umockdev's preload gives up at about 50 open device descriptors; a fresh
// testbed every so many cycles keeps what it holds small.
constexpr int kCyclesPerBed = 15;
// Heap the deliveries may keep over the whole soak: less than one device
// handle object, against one per cycle that a leak would keep.
constexpr int64_t kHeapSlack = 16;

// The library's C++ heap on the test's thread, in bytes: what operator new
// handed out there less what operator delete took back there. The simulated
// readers answer on umockdev's thread and umockdev is C, so during a
// delivery only the library moves it.
pthread_t testThread = pthread_self();
std::atomic<int64_t> libraryHeap{0};

void noteHeap(void* block, int sign) {
    if (block && pthread_equal(pthread_self(), testThread))
        libraryHeap += sign * static_cast<int64_t>(malloc_usable_size(block));
}

int64_t heapInUse() { return libraryHeap.load(); }

// Descriptors the library holds on reader nodes: under umockdev an open
// /dev/hidrawN is a pseudo-terminal's far end (umockdev itself holds only
// the near ends, /dev/ptmx), so this counts every device handle the library
// has open, whatever testbed it came from.
int readerDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent* e = readdir(dir)) {
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            (std::strncmp(target, "/dev/pts/", 9) == 0 ||
             std::strncmp(target, "/dev/hidraw", 11) == 0))
            ++count;
    }
    closedir(dir);
    return count;
}

bool noticePending() {
    pollfd p{GetDevNoticeFd(), POLLIN, 0};
    return p.fd >= 0 && ::poll(&p, 1, 10000) == 1;
}

// Delivers the pending notices and adds what the heap grew by meanwhile:
// an arrival's allocations that its removal does not give back add up.
int16_t deliver(platform::ScopedTestClock& clock, int64_t& heapKept) {
    // The test clock's record of pauses is the test's, not the library's.
    clock->clearPauses();
    const int64_t before = heapInUse();
    const int16_t delivered = ChkDevNotices();
    heapKept += heapInUse() - before;
    return delivered;
}

TEST(Soak, PlugAndPullThreeFamilies) {
    TableGuard table;
    platform::ScopedTestClock clock;
    const char* const models[] = {"zarn", "lumaro", "pekudo"};
    const int32_t families[] = {KAVENO_PRODUCT_KAVENO, KAVENO_PRODUCT_LUMARO,
                                KAVENO_PRODUCT_PEKUDO};
    int64_t heapKept = 0;
    const int readersAtStart = readerDescriptors();
    int monitor = -1;
    std::unique_ptr<MockBed> bed;
    for (int cycle = 0; cycle <= kCycles; ++cycle) {
        if (cycle % kCyclesPerBed == 0) {
            // Every pulled reader's handle was closed, and the monitor is
            // the one descriptor it was.
            ASSERT_EQ(readerDescriptors(), readersAtStart) << "cycle " << cycle;
            if (bed) {
                ASSERT_EQ(GetDevNoticeFd(), monitor);
            }
            if (cycle == kCycles) break;
            // The monitor listens to the testbed it was opened in.
            usb::closeDeviceMonitor();
            bed.reset();
            bed = std::make_unique<MockBed>();
            monitor = GetDevNoticeFd();
            ASSERT_GE(monitor, 0);
        }
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const int kind = cycle % 3;
        MockReader& reader = bed->plug(models[kind]);
        ASSERT_TRUE(noticePending());
        // Each family's first cycle makes what the library makes once for
        // it; their heap is not counted.
        int64_t ignored = 0;
        const bool first = cycle < 3;
        ASSERT_EQ(deliver(clock, first ? ignored : heapKept), 1);
        ASSERT_EQ(iDevsFnd, 1);
        ASSERT_EQ(DevDat[0].iProduct, families[kind]);
        ASSERT_STREQ(DevDat[0].szDevName, reader.devnode.c_str());
        ASSERT_EQ(DevDat[0].sCfg[0].bCfgValid + DevDat[0].sPeKudoBlk.bValid + (kind == 1 ? 1 : 0),
                  1)
            << "the configuration was read";
        bed->unplug(reader);
        ASSERT_TRUE(noticePending());
        ASSERT_EQ(deliver(clock, first ? ignored : heapKept), 1);
        ASSERT_EQ(iDevsFnd, 0);
        bed->detach(reader);
    }
    usb::closeDeviceMonitor();
    bed.reset();
    EXPECT_EQ(readerDescriptors(), readersAtStart);
    EXPECT_LE(heapKept, kHeapSlack) << "the deliveries kept " << heapKept << " bytes";
    std::printf("soak: %d cycles, library heap kept by the deliveries: %lld bytes\n", kCycles,
                static_cast<long long>(heapKept));
}

}  // namespace
}  // namespace kaveno::test

// The test program's operator new and delete, counting the test thread's
// blocks (the nothrow, array and sized forms all come through these).
void* operator new(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    kaveno::test::noteHeap(block, 1);
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept {
    kaveno::test::noteHeap(block, -1);
    std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
