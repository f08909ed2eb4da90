// The umockdev testbed of the real USB path tests.
#include "mock_bed.h"

#include "sim/sim_backend.h"

#include <glib-object.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kaveno::test {

namespace {

// A vendor-defined collection with one feature report of up to 24 bytes,
// enough for the kaVeno (8 bytes) and luMaro (24 bytes) reports.
const uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page: vendor defined
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection: application
    0x15, 0x00,        // logical minimum 0
    0x26, 0xFF, 0x00,  // logical maximum 255
    0x75, 0x08,        // report size: 8 bits
    0x95, 0x18,        // report count: 24
    0x09, 0x01,        // usage 1
    0xB1, 0x02,        // feature: data, variable, absolute
    0xC0,              // end collection
};

std::string hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char two[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

struct Unref {
    void operator()(UMockdevIoctlData* data) const { g_object_unref(data); }
};
using ArgData = std::unique_ptr<UMockdevIoctlData, Unref>;

// The bytes the client passed behind the ioctl's pointer argument (ours to
// release; the written bytes go back to the client at completion).
ArgData resolveArg(UMockdevIoctlClient* client, size_t length) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    ArgData data(umockdev_ioctl_data_resolve(arg, 0, length, &error));
    if (error) g_error_free(error);
    return data;
}

// Answers one hidraw ioctl from the reader's model. Runs on umockdev's thread.
gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    auto* reader = static_cast<MockReader*>(user);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    const unsigned size = _IOC_SIZE(request);
    const unsigned nr = _IOC_NR(request);
    if (_IOC_TYPE(request) != 'H') {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    const bool setFeature = nr == _IOC_NR(HIDIOCSFEATURE(0));
    const bool getFeature = nr == _IOC_NR(HIDIOCGFEATURE(0));
    if (setFeature || getFeature) {
        // Every feature report that reaches the node counts, failed or not.
        const int count = ++reader->ioctls;
        const int goneAfter = reader->goneAfter.load();
        if (goneAfter > 0 && count > goneAfter) reader->failWith = ENODEV;
    }
    if (reader->failWith.load() == ENODEV) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    if (request == HIDIOCGRDESCSIZE) {
        ArgData data = resolveArg(client, sizeof(int));
        if (!data) return FALSE;
        const int length = sizeof kReportDescriptor;
        std::memcpy(data->data, &length, sizeof length);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        ArgData data = resolveArg(client, sizeof(hidraw_report_descriptor));
        if (!data) return FALSE;
        auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(data->data);
        descriptor->size = sizeof kReportDescriptor;
        std::memcpy(descriptor->value, kReportDescriptor, sizeof kReportDescriptor);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRAWINFO) {
        ArgData data = resolveArg(client, sizeof(hidraw_devinfo));
        if (!data) return FALSE;
        hidraw_devinfo info{};
        info.bustype = 3;  // BUS_USB
        info.vendor = static_cast<int16_t>(reader->model->vendorId());
        info.product = static_cast<int16_t>(reader->model->productId());
        std::memcpy(data->data, &info, sizeof info);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if ((setFeature || getFeature) && size >= 1) {
        if (reader->failWith.load() != 0) {
            umockdev_ioctl_client_complete(client, -1, reader->failWith.load());
            return TRUE;
        }
        ArgData data = resolveArg(client, size);
        if (!data) return FALSE;
        bool ok;
        {
            const auto guard = reader->model->lock();
            // Byte 0 is the report ID (0); the report data follow.
            ok = setFeature ? reader->model->receiveFrame(data->data + 1, size - 1)
                            : reader->model->produceFrame(data->data + 1, size - 1);
        }
        if (ok)
            umockdev_ioctl_client_complete(client, size, 0);
        else
            umockdev_ioctl_client_complete(client, -1, EPIPE);
        return TRUE;
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

}  // namespace

bool inMockEnvironment() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

std::shared_ptr<sim::SimulatedDevice> simRunModel(const std::string& name) {
    std::unique_ptr<usb::HidBackend> backend = usb::makeSimBackend(name, nullptr);
    auto* sim = dynamic_cast<sim::SimBackend*>(backend.get());
    if (!sim || sim->size() != 1) throw std::invalid_argument("no simulated model " + name);
    return sim->share(0);
}

MockBed::MockBed() {
    if (!inMockEnvironment())
        throw std::runtime_error(
            "the real USB path tests need LD_PRELOAD=libumockdev-preload.so.0 (CTest sets it)");
    bed_ = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(bed_);
    root_ = root;
    g_free(root);
}

MockBed::~MockBed() {
    for (auto& reader : readers_) {
        if (reader->plugged) unplug(*reader);
    }
    g_object_unref(bed_);
    for (auto& reader : readers_) {
        if (reader->handler) g_object_unref(reader->handler);
    }
}

MockReader& MockBed::plug(const std::string& modelName, bool announce) {
    return plug(simRunModel(modelName), announce);
}

MockReader& MockBed::plug(std::shared_ptr<sim::SimulatedDevice> model, bool announce) {
    auto reader = std::make_unique<MockReader>();
    reader->model = std::move(model);
    // Every reader gets numbers of its own: a node name is never reused
    // within one testbed.
    const int n = nextNumber_++;
    const unsigned vid = static_cast<unsigned>(reader->model->vendorId()) & 0xFFFF;
    const unsigned pid = static_cast<unsigned>(reader->model->productId()) & 0xFFFF;
    char usb[96], iface[128], hid[192], hidraw[256], hidId[64], hidName[16];
    std::snprintf(usb, sizeof usb, "/devices/pci0000:00/0000:00:14.0/usb1/1-%d", n + 1);
    std::snprintf(iface, sizeof iface, "%s/1-%d:1.0", usb, n + 1);
    std::snprintf(hid, sizeof hid, "%s/0003:%04X:%04X.%04X", iface, vid, pid, n + 1);
    std::snprintf(hidraw, sizeof hidraw, "%s/hidraw/hidraw%d", hid, n);
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", vid, pid);
    std::snprintf(hidName, sizeof hidName, "hidraw%d", n);
    const std::string name = reader->model->modelName();
    char text[4096];
    std::snprintf(text, sizeof text,
                  "P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=001\n"
                  "E: DEVNUM=%03d\nA: idVendor=%04x\nA: idProduct=%04x\nA: bcdDevice=0100\n"
                  "A: manufacturer=Simulated\nA: product=%s\nA: serial=SIM%04d\n"
                  "A: busnum=1\nA: devnum=%d\n\n"
                  "P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
                  "A: bInterfaceNumber=00\nA: bInterfaceClass=03\n\n"
                  "P: %s\nE: SUBSYSTEM=hid\nE: HID_ID=%s\nE: HID_NAME=Simulated %s\n"
                  "E: HID_UNIQ=SIM%04d\nE: HID_PHYS=usb-0000:00:14.0-%d/input0\n"
                  "H: report_descriptor=%s\n\n"
                  "P: %s\nN: %s\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/%s\nE: MAJOR=240\n"
                  "E: MINOR=%d\nA: dev=240:%d\nL: device=../../../%s\n",
                  usb, n + 2, vid, pid, name.c_str(), n, n + 2, iface, hid, hidId, name.c_str(), n,
                  n + 1, hex(kReportDescriptor, sizeof kReportDescriptor).c_str(), hidraw, hidName,
                  hidName, n, n, hid + std::strlen(iface) + 1);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed_, text, &error)) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("umockdev could not add the reader: " + message);
    }
    reader->syspath = std::string("/sys") + hidraw;
    reader->usbSyspath = std::string("/sys") + usb;
    reader->devnode = std::string("/dev/") + hidName;
    reader->handler = umockdev_ioctl_base_new();
    g_signal_connect(reader->handler, "handle-ioctl", G_CALLBACK(handleIoctl), reader.get());
    if (!umockdev_testbed_attach_ioctl(bed_, reader->devnode.c_str(), reader->handler, &error)) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("umockdev could not attach the ioctl handler: " + message);
    }
    reader->plugged = true;
    if (announce) umockdev_testbed_uevent(bed_, reader->syspath.c_str(), "add");
    readers_.push_back(std::move(reader));
    return *readers_.back();
}

void MockBed::unplug(MockReader& reader) {
    if (!reader.plugged) return;
    reader.failWith = ENODEV;
    // The kernel announces the removal while the device is still listed.
    umockdev_testbed_uevent(bed_, reader.syspath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_, reader.usbSyspath.c_str());
    reader.plugged = false;
}

void MockBed::detach(MockReader& reader) {
    if (reader.plugged || !reader.handler) return;
    umockdev_testbed_detach_ioctl(bed_, reader.devnode.c_str(), nullptr);
}

void MockBed::chmodNode(const MockReader& reader, unsigned mode) {
    const std::string path = root_ + reader.devnode;
    ::chmod(path.c_str(), mode);
}

}  // namespace kaveno::test

// Leak reports that LeakSanitizer leaves out in a sanitizer build: umockdev
// and GLib keep what their testbed, ioctl thread and type system allocate
// until exit, and hidapi keeps the text of its last error for the process
// (not released after an open that failed). A device handle the library
// fails to close still shows: its object is the library's own allocation.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libumockdev.so\n"
           "leak:libumockdev-preload.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libhidapi-hidraw.so\n";
}
