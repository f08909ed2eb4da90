// The simulator's HID backend: simulated devices that the library enumerates,
// opens and exchanges feature reports with as if they were attached.
//
// KAVENO_SIM names the models ("zarn,singleband"), one device each, in that
// order; KAVENO_SIM_STATE names a file that keeps their stored state between
// runs. Tests build a backend themselves, reach each model to present state
// and read what was stored, and install it with ScopedSimBackend.
#pragma once

#include "sim/kaveno_reader.h"
#include "sim/simulated_device.h"
#include "usb/hid_backend.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kaveno::sim {

// A model in factory state by its name (zarn, singleband, legacy, in any
// letter case); nullptr for a name that no model has.
std::shared_ptr<SimulatedDevice> makeModel(const std::string& name);
// The names of every model, in the order the simulator lists them.
std::vector<std::string> modelNames();

class SimBackend : public usb::HidBackend {
public:
    SimBackend() = default;
    // The models of a comma-separated list; unknown names are skipped. With a
    // state file, stored state is loaded from it now and written to it
    // whenever a device stores.
    explicit SimBackend(const std::string& models, std::optional<std::string> stateFile = {});
    ~SimBackend() override;
    SimBackend(const SimBackend&) = delete;
    SimBackend& operator=(const SimBackend&) = delete;

    // Adds a device; its path is "sim:<model>@<position>".
    SimulatedDevice& add(std::shared_ptr<SimulatedDevice> device);
    size_t size() const { return devices_.size(); }
    SimulatedDevice& device(size_t index) { return *devices_.at(index).device; }
    // The same device for another transport (a serial server) to share.
    std::shared_ptr<SimulatedDevice> share(size_t index) const { return devices_.at(index).device; }
    const std::string& path(size_t index) const { return devices_.at(index).path; }
    // The device at index as a model class; throws when it is another model.
    template <typename Model>
    Model& model(size_t index) {
        Model* model = dynamic_cast<Model*>(&device(index));
        if (!model) throw std::invalid_argument("the device is another model");
        return *model;
    }
    KaVenoReader& reader(size_t index) { return model<KaVenoReader>(index); }

    std::vector<usb::HidDeviceInfo> enumerate() override;
    std::unique_ptr<usb::HidDevice> open(const std::string& path) override;

    // Writes the stored state of every device to the state file, if any.
    bool saveState() const;
    // Applies the items of a state file to the devices: each device takes
    // the items saved under its position for its own model.
    void applyState(const StateItems& all);

private:
    struct Entry {
        std::string path;
        std::shared_ptr<SimulatedDevice> device;
    };
    void loadState();

    std::vector<Entry> devices_;
    std::optional<std::string> stateFile_;
};

// Installs a simulator backend for the lifetime of the object; afterwards the
// library returns to its default choice of backend.
class ScopedSimBackend {
public:
    explicit ScopedSimBackend(const std::string& models = {},
                              std::optional<std::string> stateFile = {});
    ~ScopedSimBackend();
    ScopedSimBackend(const ScopedSimBackend&) = delete;
    ScopedSimBackend& operator=(const ScopedSimBackend&) = delete;

    SimBackend& operator*() { return *backend_; }
    SimBackend* operator->() { return backend_.get(); }

private:
    std::unique_ptr<SimBackend> backend_;
};

}  // namespace kaveno::sim

namespace kaveno::usb {

// The simulator backend for a KAVENO_SIM model list such as "zarn,singleband";
// stateFile (KAVENO_SIM_STATE) is optional. Each multi-configuration reader
// holds a card and each luMaro reader a swiped card, as a program run on
// simulated readers expects.
std::unique_ptr<HidBackend> makeSimBackend(const std::string& models, const char* stateFile);

}  // namespace kaveno::usb
