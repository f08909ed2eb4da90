// Every answer a reader gives, from the fuzz input: a USB reader (or two)
// connects through the fuzzing HID backend, and the library reads its
// configuration, identity, card IDs, secure data and BLE blocks, runs its
// actions, writes its configuration and resets it. Checked: texts stay
// terminated, the configuration indexes and card type list stay in range,
// nothing is written past a caller's buffer.
#include "fuzz_hid_backend.h"
#include "fuzz_input.h"
#include "fuzz_reader_reads.h"

#include "files/ble_config.h"
#include "kaVenoAPI.h"
#include "protocol/block_move.h"
#include "sim/sim_backend.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using kaveno::fuzz::check;
using kaveno::fuzz::checkTerminated;
using kaveno::fuzz::Guarded;

void checkEntry(const tsDevDat& d) {
    checkTerminated(d.szPartNumber, "part number text not terminated");
    checkTerminated(d.szFWFilename, "firmware file name not terminated");
    checkTerminated(d.szFullFWVersion, "firmware version text not terminated");
    check(d.iMaxConfig <= KAVENO_MAX_CONFIGS - 1, "highest configuration index out of range");
    check(d.iActConfig <= KAVENO_MAX_CONFIGS - 1, "active configuration index out of range");
    check(d.iPlusState <= 2, "multi-configuration state out of range");
    for (uint16_t type : d.iCardTypeList) check((type & ~0xFF0Fu) == 0, "card type not masked");
}

}  // namespace

namespace {

void drive(kaveno::fuzz::Input& input, kaveno::usb::HidBackend* recordFrom) {
    kaveno::fuzz::FuzzReaderScope scope(input, recordFrom);
    // One or two readers, the choice taken from the first byte.
    const uint8_t plan = input.byte();
    scope.backend().attach(1 + (plan & 1));
    SetConnectProduct(KAVENO_PRODUCT_KAVENO);
    SetDevTypeSrch(0);

    int64_t deviceId = 0;
    USBConnect(&deviceId);
    for (int16_t k = 0; k < iDevsFnd; ++k) checkEntry(DevDat[k]);
    if (iDevsFnd == 0) return;
    SetActDev(0);

    ReadCfg();
    checkEntry(DevDat[0]);
    kaveno::fuzz::readIdentityAndCardIds(input, plan);
    getActiveID(static_cast<int16_t>(input.byte() % 40));
    GetQueuedID(input.byte() & 1, input.byte() & 1);
    getActiveCardData();

    // Secure data: the header names h2 bytes; exactly those may be written.
    const uint8_t header[4] = {input.byte(), input.byte(), input.byte(), input.byte()};
    Guarded secure(header[2]);
    ReadSecureData(header, secure.data());
    secure.checkIntact("ReadSecureData wrote outside h2 bytes");

    kaveno::files::KaVenoBLECfg ble;
    Guarded bleData(kaveno::files::kBleDataSize), bleKey(kaveno::files::kBleKeySize);
    ble.readBLEData(bleData.data());
    bleData.checkIntact("BLE data read wrote outside its block");
    ble.readBLEKey(bleKey.data());
    bleKey.checkIntact("BLE key read wrote outside its block");

    BeepNow(static_cast<uint8_t>(input.byte() & 0x0F), input.byte() & 1);
    GetBeeperVolume();
    GetBTLEConfiguration();
    IsBTLEPresent();
    GetEnhanceSecurityFlag();
    PlusBlockMove(1, 2);

    setCfgFlags2_bBeepID(getCfgFlags2_bBeepID() ? 0 : 1);
    WriteCfg();
    checkEntry(DevDat[0]);
    ResetFactoryDflts();
    checkEntry(DevDat[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kaveno::fuzz::Input input(data, size);
    drive(input, nullptr);
    return 0;
}

// Seeds: KAVENO_FUZZ_RECORD=<folder> with the harness run once on any input
// writes one input per simulated reader model, recorded from the simulator.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("KAVENO_FUZZ_RECORD");
    if (!folder) return 0;
    for (const char* model : {"zarn", "singleband", "legacy"}) {
        kaveno::sim::SimBackend sim(model);
        sim.reader(0).presentCard(kaveno::sim::Card{26, {0x12, 0x34, 0x56, 0x78}, {}});
        std::string recording;
        kaveno::fuzz::Input input(&recording);
        drive(input, &sim);
        std::FILE* f = std::fopen((std::string(folder) + "/" + model).c_str(), "wb");
        if (!f) continue;
        std::fwrite(recording.data(), 1, recording.size(), f);
        std::fclose(f);
    }
    std::exit(0);
}
