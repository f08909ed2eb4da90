// Library state, device table and the table queries.
#include "core/state.h"

#include "core/config_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

// DevDat, with the image it is loaded with, is in device_table.c.
int16_t iActDev = 0;
int16_t iDevsFnd = 0;
uint16_t iCnctDevType = 0xFFFF;
int32_t iConnectProduct = -1;
int16_t iUnsupportedProductErr = 0;
int64_t lLastCnctErr = 0;
int64_t lLastICSWErr = 0;
int32_t useACPMode = 0;
uint8_t tcpipUSBmode = 0;
int32_t cbIndex = 0;
pthread_mutex_t apiLock;
pthread_mutexattr_t Attr;
uint16_t iComPortMin = 1;
uint16_t iComPortMax = 8;
uint16_t iVirtualComPortMin = 1;
uint16_t iVirtualComPortMax = 256;

namespace {

const char kEmptyBeta[] = "";
// True until the first _APIinit has run: the device table then still holds
// the image it was loaded with, which is the state the initialisation loops
// produce, so they leave its pages untouched.
bool loadImageIntact = true;
// The slots that carry the two-byte separator/field header marker at load.
constexpr int kSlotsWithSfdMarker = 10;

}  // namespace

namespace kaveno {

bool tableAsLoaded() { return loadImageIntact; }

void tableInitialised() { loadImageIntact = false; }

void clearEntry(tsDevDat& entry) {
    std::memset(&entry, 0, sizeof entry);
    entry.hHidDev = KAVENO_HID_NONE;
    for (int slot = 0; slot < kSlotsWithSfdMarker; ++slot)
        entry.sCfg[slot].SFD.ucBytes[layout::kSfdHeaderByte] = layout::kSfdShortHeaderMarker;
}

}  // namespace kaveno

// ---------------------------------------------------------------------------
// Lock
// ---------------------------------------------------------------------------

void mutexInit(pthread_mutex_t* mutex) {
    pthread_mutexattr_init(&Attr);
    pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &Attr);
}

void mutexDeInit(pthread_mutex_t* mutex) { pthread_mutex_destroy(mutex); }
void lock(pthread_mutex_t* mutex) { pthread_mutex_lock(mutex); }
void unlock(pthread_mutex_t* mutex) { pthread_mutex_unlock(mutex); }

// ---------------------------------------------------------------------------
// Initialisation of the kaVeno side
// ---------------------------------------------------------------------------

void InitUSBParms() {
    iActDev = iDevsFnd = 0;
    tcpipUSBmode = 0;
}

void InitSerialParms() {
    useACPMode = 0;
    iActDev = iDevsFnd = 0;
    lLastICSWErr = 0;
    iComPortMin = 1;
    iComPortMax = 8;
    iVirtualComPortMin = 1;
    iVirtualComPortMax = 256;
}

void InitLocalParms() {
    InitUSBParms();
    InitSerialParms();
    iActDev = iDevsFnd = 0;
    if (!kaveno::tableAsLoaded()) {
        for (tsDevDat& entry : DevDat) {
            entry.bSFDSupported = 1;
            entry.bPartNumSupported = 1;
            entry.iPlusState = 0;
        }
    }
    iCnctDevType = kaveno::kSearchAll;
}

void kaveno_Init() { InitLocalParms(); }

// ---------------------------------------------------------------------------
// Table queries
// ---------------------------------------------------------------------------

int16_t kaveno_SetActDev(int16_t index) {
    if (index < 0 || index >= iDevsFnd || index >= KAVENO_MAX_DEVICES) return 0;
    iActDev = index;
    return 1;
}

int16_t kaveno_GetActDev() { return iActDev; }
int16_t kaveno_GetDevCnt() { return iDevsFnd; }

uint8_t kaveno_GetActConfig() {
    if (!kaveno::activeIndexInTable()) return 0;
    const tsDevDat& d = kaveno::activeEntry();
    return d.iPlusState == 2 ? d.iActConfig : 0;
}

extern "C" {

KAVENO_API int16_t GetActDev(void) { return iActDev; }
KAVENO_API int16_t GetDevCnt(void) { return iDevsFnd; }
// GetDevType, GetLUID, SetLUID, GetDID and GetSN do not ask whether a device
// is connected: they work on the entry iActDev names, also past the entries
// in use (with an empty table, on entry 0). iActDev is exported and a caller
// may store any value there: outside the table's array they return 0 (-1
// for the device type, which no entry has) and change nothing.
KAVENO_API int16_t GetDevType(void) {
    return kaveno::activeIndexInTable() ? kaveno::activeEntry().iDevType : -1;
}
KAVENO_API int16_t rf_GetDevType(void) { return GetDevType(); }

KAVENO_API int32_t GetProduct(void) {
    if (iDevsFnd < 1 || !kaveno::hasActiveDevice()) return 0;
    return kaveno::activeEntry().iProduct;
}

KAVENO_API uint16_t GetMaxConfig(void) {
    return kaveno::activeIsPlusReader() ? kaveno::activeEntry().iMaxConfig : 0;
}

KAVENO_API uint16_t GetActConfig(void) {
    return kaveno::activeIsPlusReader() ? kaveno::activeEntry().iActConfig : 0;
}

KAVENO_API uint8_t SetActConfig(uint8_t slot) {
    if (!kaveno::activeIsPlusReader() || slot > GetMaxConfig()) return 0;
    kaveno::activeEntry().iActConfig = slot;
    return 1;
}

KAVENO_API int64_t GetLastLibErr(void) {
    if (kaveno::hasActiveDevice()) return kaveno::activeEntry().lLastLibErr;
    return iUnsupportedProductErr;
}

KAVENO_API uint16_t GetLUID(void) {
    return kaveno::activeIndexInTable() ? kaveno::activeEntry().iLUID : 0;
}

KAVENO_API int16_t SetLUID(uint16_t luid) {
    if (!kaveno::activeIndexInTable()) return 0;
    kaveno::activeEntry().iLUID = luid;
    kaveno::activeEntry().bLUIDChanged = 1;
    return 1;
}

KAVENO_API int16_t GetDevByLUID(uint16_t luid, int16_t start) {
    if (start < 0) return -1;
    const int16_t end = std::min<int16_t>(iDevsFnd, KAVENO_MAX_DEVICES);
    for (int16_t i = start; i < end; ++i)
        if (DevDat[i].iLUID == luid) return i;
    return -1;
}

KAVENO_API uint16_t GetDID(void) {
    return kaveno::activeIndexInTable() ? kaveno::activeEntry().iDID : 0;
}
KAVENO_API int64_t GetSN(void) {
    return kaveno::activeIndexInTable() ? kaveno::activeEntry().lSerialNum : 0;
}

KAVENO_API int16_t GetHIDGuid(const char** guid) {
    static const char kGuid[] = "linux";
    if (guid) *guid = kGuid;
    return 1;
}

KAVENO_API char getDevName_char(int16_t index) {
    if (!kaveno::hasActiveDevice() || index < 0 || index >= KAVENO_DEV_NAME_SIZE) return 0;
    return kaveno::activeEntry().szDevName[index];
}

KAVENO_API int16_t IsCardTypeInList(uint16_t cardType) {
    const uint16_t masked = cardType & 0xFF0F;
    if (masked == 0) return 1;
    if (!kaveno::hasActiveDevice() || kaveno::activeEntry().iProduct != KAVENO_PRODUCT_KAVENO)
        return 0;
    const uint16_t* list = kaveno::activeEntry().iCardTypeList;
    if (list[0] == 0) return 1;
    for (int i = 0; i < KAVENO_CARD_TYPE_LIST_WORDS; ++i)
        if ((list[i] & 0xFF0F) == masked) return 1;
    return 0;
}

KAVENO_API void SetUnsupportedProductErrorCode(int16_t code) { iUnsupportedProductErr = code; }
KAVENO_API int16_t GetUnsupportedProductErrorCode(void) { return iUnsupportedProductErr; }

KAVENO_API int16_t GetLibVersion(int16_t* major, int16_t* minor, int16_t* build) {
    if (major) *major = KAVENO_VERSION_MAJOR;
    if (minor) *minor = KAVENO_VERSION_MINOR;
    if (build) *build = KAVENO_VERSION_BUILD;
    return 1;
}

KAVENO_API int16_t getLibraryVersion_Major(void) {
    int16_t v = 0;
    GetLibVersion(&v, nullptr, nullptr);
    return v;
}

KAVENO_API int16_t getLibraryVersion_Minor(void) {
    int16_t v = 0;
    GetLibVersion(nullptr, &v, nullptr);
    return v;
}

KAVENO_API int16_t getLibraryVersion_Build(void) {
    int16_t v = 0;
    GetLibVersion(nullptr, nullptr, &v);
    return v;
}

KAVENO_API const char* getLibraryVersion_Beta(void) { return kEmptyBeta; }

}  // extern "C"
