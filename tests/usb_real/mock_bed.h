// A umockdev testbed with simulated readers behind real /dev/hidrawN nodes.
//
// Each reader is described in the faked sysfs as the kernel shows a USB HID
// device (usb_device, usb_interface, hid, hidraw) and its node answers the
// hidraw ioctls from a simulated reader's own code (sdk/sim). The library's
// hidapi backend and its udev monitor see it as attached hardware. The
// process must run with libumockdev-preload.so.0 preloaded (CTest sets it).
#pragma once

#include "sim/simulated_device.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace kaveno::test {

// True when the umockdev preload library is active in this process.
bool inMockEnvironment();

// One reader plugged into the testbed.
struct MockReader {
    std::shared_ptr<sim::SimulatedDevice> model;
    std::string syspath;  // of the hidraw device
    std::string usbSyspath;
    std::string devnode;  // /dev/hidrawN
    // errno that every feature-report ioctl fails with (0: answer normally);
    // a removed reader answers ENODEV.
    std::atomic<int> failWith{0};
    // The feature-report ioctls that reached the node.
    std::atomic<int> ioctls{0};
    // When above 0: the reader is gone (ENODEV) from the feature-report
    // ioctl after this many on, as if pulled in the middle of an operation.
    std::atomic<int> goneAfter{0};
    UMockdevIoctlBase* handler = nullptr;
    bool plugged = false;
};

class MockBed {
public:
    MockBed();
    ~MockBed();
    MockBed(const MockBed&) = delete;
    MockBed& operator=(const MockBed&) = delete;

    // Plugs a reader answered by the model; announce: send the "add" uevent
    // (a monitor sees it), as the kernel does for a device plugged in.
    MockReader& plug(std::shared_ptr<sim::SimulatedDevice> model, bool announce = true);
    // Plugs a model by its simulator name (zarn, singleband, legacy, lumaro,
    // pekudo), in the state a KAVENO_SIM run gives it.
    MockReader& plug(const std::string& modelName, bool announce = true);
    // Pulls the reader: the "remove" uevent, then the device leaves sysfs;
    // an open handle gets ENODEV from then on.
    void unplug(MockReader& reader);
    // Stops answering a pulled reader's node once nothing holds it open:
    // umockdev closes the node's socket (it keeps it until then otherwise).
    void detach(MockReader& reader);
    // Sets the mode of a reader's node (for the permission case).
    void chmodNode(const MockReader& reader, unsigned mode);

    const std::string& rootDir() const { return root_; }
    std::vector<std::unique_ptr<MockReader>>& readers() { return readers_; }

private:
    UMockdevTestbed* bed_ = nullptr;
    std::string root_;
    int nextNumber_ = 0;
    std::vector<std::unique_ptr<MockReader>> readers_;
};

// The model in the state that a KAVENO_SIM run gives it (a card in front of a
// multi-configuration reader, a swiped card in a luMaro reader).
std::shared_ptr<sim::SimulatedDevice> simRunModel(const std::string& name);

}  // namespace kaveno::test
