// Four threads run the seven calls that take the library lock at once, each
// many times, against one simulated multi-configuration reader. The lock
// keeps them from meeting inside the library: every call gives one of its
// own results, the reader ends up connected and readable, and a
// ThreadSanitizer build reports no race.
#include "usb_sim_env.h"

#include "kaVenoAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LockingCalls, FourThreadsRunTheSevenLockingCallsAtOnce) {
    kaveno::test::UsbSimEnv env("zarn");
    kaveno::sim::Card card;
    card.bitCount = 26;
    card.id = {0x12, 0x34, 0x56, 0x78};
    env.reader(0).presentCard(card);
    ASSERT_EQ(env.connect(), 1);

    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> unexpected{0};
    std::atomic<bool> start{false};
    auto worker = [&](int offset) {
        while (!start) std::this_thread::yield();
        uint8_t id[32] = {};
        for (int round = 0; round < kRounds; ++round) {
            // Each thread begins the sequence at another call, so different
            // calls meet.
            for (int step = 0; step < 7; ++step) {
                int64_t id64 = 0;
                int result = 0;
                std::set<int> allowed;
                switch ((step + offset) % 7) {
                    case 0:
                        result = USBConnect(&id64);
                        allowed = {0, 1};
                        break;
                    case 1:
                        result = USBDisconnect();
                        allowed = {0, 1};
                        break;
                    case 2:
                        result = ReadCfg();
                        allowed = {0, 1};
                        break;
                    case 3:
                        result = WriteCfg();
                        allowed = {0, 1};
                        break;
                    case 4:
                        result = GetActiveID(id, 8);
                        allowed = {0, 26};
                        break;
                    case 5:
                        result = GetActiveID32(id, 32);
                        allowed = {0, 26};
                        break;
                    case 6:
                        result = BeepNow(1, 0);
                        allowed = {0, 1};
                        break;
                }
                if (!allowed.count(result)) ++unexpected;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    start = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(unexpected.load(), 0);

    // Afterwards the reader connects and reads as before.
    ASSERT_EQ(env.connect(), 1);
    EXPECT_EQ(ReadCfg(), 1);
    uint8_t id[8] = {};
    EXPECT_EQ(GetActiveID(id, 8), 26);
    EXPECT_EQ(BeepNow(1, 0), 1);
}

}  // namespace
