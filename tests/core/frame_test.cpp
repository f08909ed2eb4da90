// The rules every exported call shares: what a call answers on an empty table
// or for a family it does not serve, and which calls hold the library lock.
#include "device_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using kaveno::test::addDevice;

constexpr int16_t kUnsupported = -3;

class FrameTest : public ::testing::Test {
protected:
    FrameTest() {
        SetUnsupportedProductErrorCode(kUnsupported);
        savedProducts = iConnectProduct;
    }
    ~FrameTest() override { iConnectProduct = savedProducts; }

    kaveno::test::TableGuard table;
    int32_t savedProducts = -1;
};

struct Call {
    const char* name;
    std::function<int64_t()> run;
};

TEST_F(FrameTest, EmptyTableAnswers) {
    struct Case {
        Call call;
        int64_t expected;
    };
    uint8_t id[32] = {};
    const std::vector<Case> cases = {
        // The configuration entry points and the beep give 0 without a device.
        {{"ReadCfg", [] { return ReadCfg(); }}, 0},
        {{"WriteCfg", [] { return WriteCfg(); }}, 0},
        {{"BeepNow", [] { return BeepNow(1, 0); }}, 0},
        // Every other call that addresses a device gives the unsupported code.
        {{"ResetFactoryDflts", [] { return ResetFactoryDflts(); }}, kUnsupported},
        {{"UseAsciiCommandProtocol", [] { return UseAsciiCommandProtocol(1); }}, kUnsupported},
        {{"GetActiveID", [&] { return GetActiveID(id, 8); }}, kUnsupported},
        {{"GetLastLibErr", [] { return GetLastLibErr(); }}, kUnsupported},
        {{"GetDevName",
          [] {
              char name[KAVENO_DEV_NAME_SIZE] = {};
              return GetDevName(name);
          }},
         kUnsupported},
        {{"GetFlags",
          [] {
              tsCfgFlags rec{};
              return GetFlags(&rec);
          }},
         kUnsupported},
    };
    useACPMode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.name);
        EXPECT_EQ(c.call.run(), c.expected);
    }
    EXPECT_EQ(useACPMode, 0) << "the ASCII switch needs a kaVeno reader";
}

TEST_F(FrameTest, FamiliesACallDoesNotServeGetTheUnsupportedCode) {
    addDevice(KAVENO_PRODUCT_PEKUDO);
    EXPECT_EQ(BeepNow(1, 0), kUnsupported) << "a peKudo sensor has no beeper";
    EXPECT_EQ(UseAsciiCommandProtocol(1), kUnsupported);
    EXPECT_EQ(useACPMode, 0);
    DevDat[0].iProduct = 8;  // no family at all
    EXPECT_EQ(ReadCfg(), kUnsupported);
    EXPECT_EQ(WriteCfg(), kUnsupported);
    EXPECT_EQ(ResetFactoryDflts(), kUnsupported);
}

TEST_F(FrameTest, ConnectProductMaskIsStored) {
    EXPECT_EQ(SetConnectProduct(5), 1);
    EXPECT_EQ(iConnectProduct, 5);
}

// Holds apiLock on a second thread until released.
class LockHolder {
public:
    LockHolder() {
        std::promise<void> locked;
        std::future<void> isLocked = locked.get_future();
        thread_ = std::thread([this, &locked] {
            pthread_mutex_lock(&apiLock);
            locked.set_value();
            release_.get_future().wait();
            pthread_mutex_unlock(&apiLock);
        });
        isLocked.wait();
    }
    void release() {
        if (thread_.joinable()) {
            release_.set_value();
            thread_.join();
        }
    }
    ~LockHolder() { release(); }

private:
    std::promise<void> release_;
    std::thread thread_;
};

// Whether the call is still waiting after the given time while another
// thread holds apiLock. A call that takes the lock waits until it is
// released, so a short time proves that it waits; a call that does not take
// it gets a long time to finish, so a slow machine does not look like waiting.
bool waitsForTheLock(const Call& call, std::chrono::milliseconds patience) {
    LockHolder holder;
    std::future<int64_t> result = std::async(std::launch::async, call.run);
    const bool waited = result.wait_for(patience) == std::future_status::timeout;
    holder.release();
    result.get();
    return waited;
}

TEST_F(FrameTest, ExactlySevenCallsHoldTheLibraryLock) {
    // A connect that searches no family, so it runs without any device.
    iConnectProduct = 0;
    uint8_t id[32] = {};
    const std::vector<Call> locked = {
        {"USBConnect", [] { return USBConnect(nullptr); }},
        {"USBDisconnect", [] { return USBDisconnect(); }},
        {"ReadCfg", [] { return ReadCfg(); }},
        {"WriteCfg", [] { return WriteCfg(); }},
        {"GetActiveID", [&] { return GetActiveID(id, 8); }},
        {"GetActiveID32", [&] { return GetActiveID32(id, 32); }},
        {"BeepNow", [] { return BeepNow(1, 0); }},
    };
    const std::vector<Call> unlocked = {
        {"SetConnectProduct", [] { return SetConnectProduct(0); }},
        {"ResetFactoryDflts", [] { return ResetFactoryDflts(); }},
        {"UseAsciiCommandProtocol", [] { return UseAsciiCommandProtocol(0); }},
        {"SetActDev", [] { return SetActDev(0); }},
        {"GetFlags",
         [] {
             tsCfgFlags rec{};
             return GetFlags(&rec);
         }},
        {"getActiveID", [] { return getActiveID(8); }},
        {"GetVidPidVendorName", [] { return int64_t{GetVidPidVendorName() != nullptr}; }},
        {"kaVenoPlusDefaults", [] { return kaVenoPlusDefaults(); }},
        {"DumpRawFeatureReports", [] { return DumpRawFeatureReports("unused.txt"); }},
    };
    for (const Call& call : locked) {
        SCOPED_TRACE(call.name);
        EXPECT_TRUE(waitsForTheLock(call, std::chrono::milliseconds(100)));
    }
    for (const Call& call : unlocked) {
        SCOPED_TRACE(call.name);
        EXPECT_FALSE(waitsForTheLock(call, std::chrono::seconds(5)));
    }
}

}  // namespace
