/*
 * Builds simulated devices from a comma-separated list of model names and serves them to the
 * library as HID devices. The constructor makes each known model from the kModels table and adds
 * it under the path "sim:<model>@<index>". enumerate lists the devices that are still plugged in,
 * and open wraps the shared device in a handle that forwards feature reports. Every device's store
 * listener calls saveState. With a state file set, saveState writes each device's items under a
 * "dev<index>." prefix next to its model name, and applyState gives each device back only the
 * items saved for its own model at its position.
 */
#include "sim/sim_backend.h"

#include "sim/legacy_reader.h"
#include "sim/lumaro_reader.h"
#include "sim/pekudo_sensor.h"
#include "sim/sim_state_file.h"
#include "sim/singleband_reader.h"
#include "sim/zarn_reader.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <utility>

namespace kaveno::sim {

namespace {

// Pairs a model name with a factory that returns a new device of that model in its default state.
struct ModelEntry {
    const char* name;
    std::shared_ptr<SimulatedDevice> (*make)();
};

// Turns each model class into a plain function matching ModelEntry::make, so the table needs no
// lambdas.
template <typename Model>
std::shared_ptr<SimulatedDevice> makeOf() {
    return std::make_shared<Model>();
}

// Every model the simulator offers, by the name KAVENO_SIM uses.
const ModelEntry kModels[] = {
    {"zarn", makeOf<ZarnReader>},     {"singleband", makeOf<SingleBandReader>},
    {"legacy", makeOf<LegacyReader>}, {"lumaro", makeOf<LuMaroReader>},
    {"pekudo", makeOf<PekudoSensor>},
};

// Strips surrounding whitespace and lowercases, so " Zarn " matches "zarn". The unsigned char
// casts keep isspace and tolower defined for bytes above 0x7F.
std::string trimmedLower(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string name = text.substr(begin, end - begin);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// For index 2 this gives "dev2.". The trailing dot keeps "dev1." from matching keys of "dev10." in
// applyState.
std::string devicePrefix(size_t index) { return "dev" + std::to_string(index) + "."; }

// An open simulated device. It keeps the model alive, so a handle stays
// usable (and fails like an unplugged device would) whatever the backend does.
class SimHidDevice : public usb::HidDevice {
public:
    explicit SimHidDevice(std::shared_ptr<SimulatedDevice> device) : device_(std::move(device)) {}

    // Byte 0 is the report ID and at least one payload byte must follow. For a 65-byte buffer the
    // model receives the 64 bytes after the ID.
    bool sendFeatureReport(const uint8_t* data, size_t length) override {
        // The devices take report ID 0; the model checks the length.
        if (!data || length < 2 || data[0] != 0) return false;
        return device_->receiveFrame(data + 1, length - 1);
    }

    // Same layout as sending: the model fills the buffer after byte 0, which stays 0.
    bool getFeatureReport(uint8_t* data, size_t length) override {
        if (!data || length < 2 || data[0] != 0) return false;
        return device_->produceFrame(data + 1, length - 1);
    }

private:
    // Shared with the backend entry, so the model outlives whichever of the two is released first.
    std::shared_ptr<SimulatedDevice> device_;
};

}  // namespace

// Linear search that returns the first table match. An empty or whitespace-only name matches
// nothing and gives nullptr.
std::shared_ptr<SimulatedDevice> makeModel(const std::string& name) {
    const std::string wanted = trimmedLower(name);
    for (const ModelEntry& entry : kModels) {
        if (wanted == entry.name) return entry.make();
    }
    return nullptr;
}

std::vector<std::string> modelNames() {
    std::vector<std::string> names;
    for (const ModelEntry& entry : kModels) names.emplace_back(entry.name);
    return names;
}

// The condition uses <= so that a trailing comma still yields one empty field. For "zarn,,legacy"
// the fields are "zarn", "" and "legacy". The empty one makes no device, so legacy gets index 1.
// Positions count only the devices actually made.
SimBackend::SimBackend(const std::string& models, std::optional<std::string> stateFile) {
    size_t start = 0;
    while (start <= models.size()) {
        const size_t comma = models.find(',', start);
        const size_t end = comma == std::string::npos ? models.size() : comma;
        if (std::shared_ptr<SimulatedDevice> device =
                makeModel(models.substr(start, end - start))) {
            add(std::move(device));
        }
        // Without a comma this was the last field. Otherwise start may equal size, which yields
        // one more, empty, field.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Loading happens after every device is added, so each device can take its saved items.
    if (stateFile && !stateFile->empty()) {
        stateFile_ = std::move(stateFile);
        loadState();
    }
}

// The store listener captures this, so clearing it keeps a device held by an open handle from
// calling into a destroyed backend.
SimBackend::~SimBackend() {
    // An open handle may keep a device beyond the backend: it no longer
    // reaches the state file.
    for (Entry& entry : devices_) entry.device->setStoreListener(nullptr);
}

// The index is the count before insertion, so paths are unique, e.g. "sim:zarn@0". The listener is
// installed even without a state file; saveState then just returns false.
SimulatedDevice& SimBackend::add(std::shared_ptr<SimulatedDevice> device) {
    const size_t index = devices_.size();
    const std::string path = "sim:" + device->modelName() + "@" + std::to_string(index);
    device->setStoreListener([this] { saveState(); });
    devices_.push_back(Entry{path, std::move(device)});
    return *devices_.back().device;
}

// Unplugged devices are left out of the list but keep their path and position.
std::vector<usb::HidDeviceInfo> SimBackend::enumerate() {
    std::vector<usb::HidDeviceInfo> found;
    for (const Entry& entry : devices_) {
        if (entry.device->unplugged()) continue;
        usb::HidDeviceInfo info;
        info.path = entry.path;
        info.vendorId = entry.device->vendorId();
        info.productId = entry.device->productId();
        found.push_back(std::move(info));
    }
    return found;
}

// An unknown path and an unplugged device both give nullptr. The handle shares the device rather
// than copying it.
std::unique_ptr<usb::HidDevice> SimBackend::open(const std::string& path) {
    for (const Entry& entry : devices_) {
        if (entry.path != path) continue;
        if (entry.device->unplugged()) return nullptr;
        return std::make_unique<SimHidDevice>(entry.device);
    }
    return nullptr;
}

// Each device fills a fresh map, whose names are then prefixed. Device 0 of model "zarn" gets
// "dev0.model" holding the hex of its name, plus "dev0.<item>" for each of its items. All devices
// go into a single file write.
bool SimBackend::saveState() const {
    if (!stateFile_) return false;
    StateItems all;
    for (size_t i = 0; i < devices_.size(); ++i) {
        StateItems items;
        devices_[i].device->saveState(items);
        const std::string prefix = devicePrefix(i);
        const std::string& model = devices_[i].device->modelName();
        putBytes(all, prefix + "model", reinterpret_cast<const uint8_t*>(model.data()),
                 model.size());
        for (auto& [name, value] : items) all[prefix + name] = std::move(value);
    }
    return writeStateFile(*stateFile_, all);
}

// Called only from the constructor after stateFile_ is set.
void SimBackend::loadState() { applyState(readStateFile(*stateFile_)); }

// The saved model is compared as hex because saveState stored it with putBytes. When the entry is
// missing or differs, the device is left as it is. The items passed on have the prefix stripped,
// and "model" is among them.
void SimBackend::applyState(const StateItems& all) {
    for (size_t i = 0; i < devices_.size(); ++i) {
        const std::string prefix = devicePrefix(i);
        const std::string& model = devices_[i].device->modelName();
        // State saved for another model at this position is not applied.
        const auto saved = all.find(prefix + "model");
        if (saved == all.end() ||
            saved->second != toHex(reinterpret_cast<const uint8_t*>(model.data()), model.size())) {
            continue;
        }
        StateItems items;
        for (const auto& [name, value] : all) {
            if (name.compare(0, prefix.size(), prefix) == 0)
                items[name.substr(prefix.size())] = value;
        }
        devices_[i].device->loadState(items);
    }
}

}  // namespace kaveno::sim

namespace kaveno::usb {

// A null or empty stateFile means no state file. Each device is tested by dynamic_cast, so any
// device may get a card, a swipe or neither.
std::unique_ptr<HidBackend> makeSimBackend(const std::string& models, const char* stateFile) {
    std::optional<std::string> file;
    if (stateFile && *stateFile) file = stateFile;
    auto backend = std::make_unique<sim::SimBackend>(models, std::move(file));
    // A program run on simulated readers finds a card in front of each
    // multi-configuration reader.
    for (size_t i = 0; i < backend->size(); ++i) {
        if (auto* zarn = dynamic_cast<sim::ZarnReader*>(&backend->device(i))) {
            zarn->presentCard(sim::KaVenoReader::demoCard());
        }
        if (auto* lumaro = dynamic_cast<sim::LuMaroReader*>(&backend->device(i))) {
            sim::LuMaroReader::demoSwipe(*lumaro);
        }
    }
    return backend;
}

}  // namespace kaveno::usb
