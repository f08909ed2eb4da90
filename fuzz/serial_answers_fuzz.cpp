// Every answer a kaVeno reader gives behind a serial-to-network bridge, from
// the fuzz input: the network connect opens the link and runs the serial
// search, the library reads the configuration, identity, firmware and card
// ID, beeps, writes the configuration and disconnects, in byte frames or in
// the text command protocol. Checked: texts stay terminated, the device count
// and configuration indexes stay in range, card ID reads write nothing past
// the caller's buffer.
//
// The link is replaced at link time: a port in network mode reaches the wire
// only through the six kaveno::netlink functions, which sdk/net/net_link.cpp
// defines and nothing else in its object file. This file defines all six, so
// the linker never takes net_link.o from the static fuzz library. Should
// anything else ever be moved into net_link.cpp and be needed, the linker
// takes net_link.o as well and the link fails with duplicate definitions of
// these functions, never silently with the real link.
//
// The fake link's answers, from the input:
//   open          one control byte; low four bits 0: refused;
//   receive       a run of arrivals, each a control byte (0: nothing more
//                 arrived, the receive ends) and up to that many bytes, cut
//                 to what the receive still wants; the receive also ends
//                 when its buffer is full (a real receive gathers several
//                 arrivals too, and a text listing is longer than one);
//   send          one control byte; low four bits 0: refused, 1: short (the
//                 high four bits, below the length, are taken), else whole;
//   discardInput  takes nothing.
// Once the input is used up, open and send are refused and receives bring
// nothing.
//
// Seeds: KAVENO_FUZZ_RECORD=<folder> with the harness run once on any input
// passes every exchange to a simulated reader in this process and writes
// what it answered in the form above, one input per recording.
#include "fuzz_input.h"
#include "fuzz_reader_reads.h"

#include "core/state.h"
#include "device_table.h"
#include "kaVenoAPI.h"
#include "platform/clock.h"
#include "serial/net_link.h"
#include "sim/kaveno_reader.h"
#include "sim/sim_backend.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

namespace {

using kaveno::fuzz::check;
using kaveno::fuzz::checkTerminated;
using kaveno::fuzz::Input;
using kaveno::netlink::kNoLink;
using kaveno::netlink::Link;

// The first input byte: bit 0 text protocol after the connect, bit 1 the
// luMaro family searched as well (its connect over a bridge finds nothing,
// so only the kaVeno connect can enter a reader).
constexpr uint8_t kPlanText = 0x01;
constexpr uint8_t kPlanLuMaro = 0x02;

constexpr size_t kDiscardSize = 128;
constexpr size_t kLargestArrival = 255;

// The link the six functions below serve, for the input being run; none
// outside a run.
class FakeLink {
public:
    FakeLink(Input& input, kaveno::sim::SimulatedDevice* recordFrom)
        : input_(input), device_(recordFrom) {}

    Link open() {
        if (recording()) {
            if (!device_) return kNoLink;
            out().push_back(0x0F);
        } else if ((input_.byte() & 0x0F) == 0) {
            return kNoLink;  // a refused open leaves the link that was open
        }
        current_ = ++opened_;
        connected_ = true;
        pending_.clear();
        return current_;
    }
    bool isOpen(Link link) const { return connected_ && link != kNoLink && link == current_; }
    int32_t receive(uint8_t* buffer, int32_t length) {
        std::memset(buffer, 0, static_cast<size_t>(length));
        int32_t got = 0;
        while (got < length) {
            const size_t wanted = static_cast<size_t>(length - got);
            if (recording()) {
                const size_t n = std::min({wanted, pending_.size(), kLargestArrival});
                out().push_back(static_cast<char>(n));
                if (n == 0) {
                    // The reader sends nothing more: it drops a frame it has
                    // not received whole, as it does when the line is quiet.
                    device_->serialQuiet();
                    break;
                }
                for (size_t i = 0; i < n; ++i) {
                    buffer[got++] = pending_.front();
                    out().push_back(static_cast<char>(pending_.front()));
                    pending_.pop_front();
                }
                continue;
            }
            const size_t arrival = std::min<size_t>(input_.byte(), wanted);
            if (arrival == 0) break;
            const std::string bytes = input_.bytes(arrival);
            std::memcpy(buffer + got, bytes.data(), bytes.size());
            got += static_cast<int32_t>(bytes.size());
            if (bytes.size() < arrival) break;  // the input ended
        }
        return got;
    }
    int32_t send(const uint8_t* buffer, int32_t length) {
        if (recording()) {
            kaveno::sim::SerialOutput answer;
            device_->receiveSerial(buffer, static_cast<size_t>(length), answer);
            pending_.insert(pending_.end(), answer.bytes.begin(), answer.bytes.end());
            out().push_back(0x0F);
            return length;
        }
        const uint8_t control = input_.byte();
        switch (control & 0x0F) {
            case 0: return 0;
            case 1: return static_cast<int32_t>((control >> 4) % length);
            default: return length;
        }
    }
    void discardInput() {
        for (size_t i = 0; i < kDiscardSize && !pending_.empty(); ++i) pending_.pop_front();
    }
    void close() {
        connected_ = false;
        pending_.clear();
        if (device_) device_->serialQuiet();
    }

    // Exchanges sent, for the recording's summary.
    int sends = 0;

private:
    bool recording() const { return input_.recording() != nullptr; }
    std::string& out() { return *input_.recording(); }

    Input& input_;
    kaveno::sim::SimulatedDevice* device_;
    std::deque<uint8_t> pending_;  // what the simulated reader sent, not yet received
    Link opened_ = kNoLink;
    Link current_ = kNoLink;
    bool connected_ = false;
};

FakeLink* activeLink = nullptr;

// The test clock without waits at a line: the only descriptor the library
// waits on here is the UDP socket of the bridge's MAC query (the fake link
// has none), and no bridge answers on loopback, so its waits would only cost
// real time. The preset MAC address is kept.
class FuzzClock : public kaveno::platform::TestClock {
public:
    int waitForDescriptor(int, bool, uint32_t ms) override {
        advance(ms);
        return 0;
    }
};

void checkEntry(const tsDevDat& d) {
    checkTerminated(d.szDevName, "device name not terminated");
    checkTerminated(d.szPartNumber, "part number text not terminated");
    checkTerminated(d.szFWFilename, "firmware file name not terminated");
    checkTerminated(d.szFullFWVersion, "firmware version text not terminated");
    check(d.iMaxConfig <= KAVENO_MAX_CONFIGS - 1, "highest configuration index out of range");
    check(d.iActConfig <= KAVENO_MAX_CONFIGS - 1, "active configuration index out of range");
    check(d.iPlusState <= 2, "multi-configuration state out of range");
}

void checkTable() {
    check(iDevsFnd >= 0 && iDevsFnd <= KAVENO_MAX_DEVICES, "device count out of range");
    check(GetDevCnt() == iDevsFnd, "device count differs from the table");
    for (int16_t k = 0; k < iDevsFnd; ++k) checkEntry(DevDat[k]);
}

// Installs the link and the clock for one input; the table is emptied
// before and after.
class LinkScope {
public:
    LinkScope(Input& input, kaveno::sim::SimulatedDevice* recordFrom) : link_(input, recordFrom) {
        kaveno::test::resetTable();
        kaveno::platform::setClock(&clock_);
        activeLink = &link_;
    }
    ~LinkScope() {
        USBDisconnect();
        kaveno::test::resetTable();
        activeLink = nullptr;
        kaveno::platform::setClock(nullptr);
    }
    LinkScope(const LinkScope&) = delete;
    LinkScope& operator=(const LinkScope&) = delete;
    FakeLink& link() { return link_; }

private:
    FuzzClock clock_;
    FakeLink link_;
};

struct RunSummary {
    int sends = 0;
    bool connected = false;
    bool configurationRead = false;
};

RunSummary drive(Input& input, kaveno::sim::SimulatedDevice* recordFrom, uint8_t recordedPlan) {
    LinkScope scope(input, recordFrom);
    RunSummary summary;
    uint8_t plan = recordedPlan;
    if (input.recording())
        input.recording()->push_back(static_cast<char>(plan));
    else
        plan = input.byte();

    SetConnectProduct(KAVENO_PRODUCT_KAVENO | ((plan & kPlanLuMaro) ? KAVENO_PRODUCT_LUMARO : 0));
    SetIpPort(127, 0, 0, 1, 10001);
    SetDevTypeSrch(2);
    int64_t deviceId = 0;
    summary.connected = USBConnect(&deviceId) == 1;
    checkTable();
    if (summary.connected && iDevsFnd > 0) {
        SetActDev(0);
        if (plan & kPlanText) check(UseAsciiCommandProtocol(1) == 1, "text protocol refused");
        summary.configurationRead = ReadCfg() == 1;
        checkTable();
        kaveno::fuzz::readIdentityAndCardIds(input, plan);

        BeepNow(static_cast<uint8_t>(input.byte() & 0x0F), input.byte() & 1);
        setCfgFlags2_bBeepID(getCfgFlags2_bBeepID() ? 0 : 1);
        WriteCfg();
        checkTable();
    }
    ComDisconnect();
    summary.sends = scope.link().sends;
    return summary;
}

}  // namespace

namespace kaveno::netlink {

Link open(const uint8_t[4], uint16_t) { return activeLink ? activeLink->open() : kNoLink; }

bool isOpen(Link link) { return activeLink && activeLink->isOpen(link); }

int32_t receive(Link link, uint8_t* buffer, int32_t length) {
    if (!isOpen(link) || !buffer || length <= 0) return 0;
    return activeLink->receive(buffer, length);
}

int32_t send(Link link, const uint8_t* buffer, int32_t length) {
    if (!isOpen(link) || !buffer || length <= 0) return 0;
    ++activeLink->sends;
    return activeLink->send(buffer, length);
}

void discardInput(Link link) {
    if (isOpen(link)) activeLink->discardInput();
}

void close(Link link) {
    if (isOpen(link)) activeLink->close();
}

}  // namespace kaveno::netlink

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    drive(input, nullptr, 0);
    return 0;
}

// Recordings: a zarn reader in byte frames, a single-configuration reader in
// the text protocol; a card lies on each.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("KAVENO_FUZZ_RECORD");
    if (!folder) return 0;
    struct Recording {
        const char* name;
        const char* model;
        uint8_t plan;
    };
    for (const Recording& r : {Recording{"zarn_frames", "zarn", 0},
                               Recording{"singleband_text", "singleband", kPlanText}}) {
        std::shared_ptr<kaveno::sim::SimulatedDevice> device = kaveno::sim::makeModel(r.model);
        if (auto* reader = dynamic_cast<kaveno::sim::KaVenoReader*>(device.get()))
            reader->presentCard(kaveno::sim::Card{26, {0x12, 0x34, 0x56, 0x78}, {}});
        std::string recording;
        Input input(&recording);
        const RunSummary summary = drive(input, device.get(), r.plan);
        std::fprintf(stderr, "%s: %d sends, connected %d, configuration read %d, %zu bytes\n",
                     r.name, summary.sends, summary.connected, summary.configurationRead,
                     recording.size());
        std::FILE* f = std::fopen((std::string(folder) + "/" + r.name).c_str(), "wb");
        if (!f) continue;
        std::fwrite(recording.data(), 1, recording.size(), f);
        std::fclose(f);
    }
    std::exit(0);
}
