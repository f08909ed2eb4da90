// Exported device actions and feature settings: the device checks and the
// family dispatch in front of the kaVeno implementations.
#include "core/config_layout.h"
#include "core/dispatch.h"
#include "core/state.h"
#include "pekudo/pekudo.h"
#include "protocol/block_move.h"
#include "protocol/commands.h"
#include "protocol/device_actions.h"
#include "protocol/enhance_security.h"
#include "protocol/record_ops.h"
#include "serial/cport.h"

#include <utility>

namespace {

// Runs body for a valid active device of any family; otherwise the result
// is `otherwise`. No exception leaves the library.
template <typename F>
int16_t onValidDevice(int16_t otherwise, F&& body) noexcept {
    return kaveno::guarded<int16_t>(
        0, [&]() -> int16_t { return kaveno::hasActiveDevice() ? body() : otherwise; });
}

// Runs body for a valid kaVeno device; iUnsupportedProductErr otherwise.
template <typename F>
int16_t onKaVeno(F&& body) noexcept {
    return kaveno::dispatchFamily<int16_t>(0, std::forward<F>(body));
}

// The settings kept in the configuration slot and marked for block 3. The
// first two travel in block 3 and are served for kaVeno readers only; the
// other three are stored only, and answer 0 for the other families.
#define KAVENO_BLOCK3_SETTINGS(X)        \
    X(AZERTYShiftLock, bAZERTYShiftLock) \
    X(ExtendedPrecisionMath, bExtendedPrecisionMath)
#define KAVENO_STORED_SETTINGS(X)          \
    X(64BytesInPackets, b64BytesInPackets) \
    X(EasyReadMode, bEasyReadMode)         \
    X(PrependCSN, bPrependCSN)

int16_t readSetting(int32_t tsProxCfg::*member) {
    return static_cast<int16_t>(kaveno::activeCfg().*member);
}

int16_t storeKaVenoOnly(int32_t tsProxCfg::*member, int32_t value) {
    return onValidDevice(0, [&]() -> int16_t {
        return kaveno::activeEntry().iProduct == KAVENO_PRODUCT_KAVENO
                   ? kaveno::protocol::storeBlock3Setting(member, value)
                   : 0;
    });
}

int16_t readKaVenoOnly(int32_t tsProxCfg::*member) {
    return onValidDevice(0, [&]() -> int16_t {
        return kaveno::activeEntry().iProduct == KAVENO_PRODUCT_KAVENO ? readSetting(member) : 0;
    });
}

}  // namespace

void kaveno_SetEnhanceSecurityFlag(int16_t flag) {
    tsProxCfg& slot0 = kaveno::activeEntry().sCfg[0];
    slot0.SFD.ucBytes[kaveno::layout::kEnhanceSecurityByte] =
        flag != 0 ? kaveno::layout::kEnhanceSecurityBit : 0;
    slot0.bWrtExt = 1;
}

extern "C" {

// --- Stored configuration sets of a multi-configuration reader -------------

KAVENO_API int32_t kaVenoPlusDefaults(void) {
    return onKaVeno([] {
        PlusBlockMove(kaveno::cmd::kSetFactoryDefaults, kaveno::cmd::kSetUserDefaults);
        return PlusBlockMove(kaveno::cmd::kSetFactoryDefaults, kaveno::cmd::kSetWorking);
    });
}

// A peKudo sensor keeps one user default set of its own.
KAVENO_API int16_t ResetUserDflts(void) {
    return kaveno::dispatchFamily<int16_t>(
        0, [] { return PlusBlockMove(kaveno::cmd::kSetUserDefaults, kaveno::cmd::kSetWorking); },
        kaveno::unserved, [] { return pekudo_ResetUserDflts(); });
}

KAVENO_API int16_t SaveUserDflts(void) {
    return kaveno::dispatchFamily<int16_t>(
        0, [] { return PlusBlockMove(kaveno::cmd::kSetWorking, kaveno::cmd::kSetUserDefaults); },
        kaveno::unserved, [] { return pekudo_SaveUserDflts(); });
}

// --- Reader settings outside the configuration (no family check) -----------

KAVENO_API int16_t SetBeeperVolume(uint8_t volume) {
    return onValidDevice(iUnsupportedProductErr, [&] { return kaveno_SetBeeperVolume(volume); });
}

KAVENO_API int16_t GetBeeperVolume(void) {
    return onValidDevice(-1, [] { return kaveno_GetBeeperVolume(); });
}

KAVENO_API int16_t SetBTLEConfiguration(uint8_t value) {
    return onValidDevice(iUnsupportedProductErr,
                         [&] { return kaveno_SetBTLEConfiguration(value); });
}

KAVENO_API int16_t GetBTLEConfiguration(void) {
    return onValidDevice(-1, [] { return kaveno_GetBTLEConfiguration(); });
}

KAVENO_API int16_t IsBTLEPresent(void) {
    return onValidDevice(-1, [] { return kaveno_IsBTLEPresent(); });
}

KAVENO_API int16_t ReadBaudRate(void) {
    return onValidDevice(-1, [] { return kaveno_ReadBaudRate(); });
}

KAVENO_API int16_t WriteBaudRate(uint8_t code) {
    return onValidDevice(iUnsupportedProductErr, [&] { return kaveno_WriteBaudRate(code); });
}

KAVENO_API void SetBaudRate(int32_t rate) { kaveno_SetBaudRate(rate); }

KAVENO_API int16_t WriteSEKeyRefrence(const uint8_t* data, int16_t length, uint8_t key) {
    return onValidDevice(0, [&] { return kaveno_WriteSEKeyRefrence(data, length, key); });
}

KAVENO_API int16_t WriteEV1FileRefrence(const uint8_t* data, int16_t length) {
    return onValidDevice(0, [&] { return kaveno_WriteEV1FileRefrence(data, length); });
}

// --- Feature settings kept in the configuration record ---------------------

KAVENO_API int16_t SetHashKeyData(const sHashKeyData* keys) {
    return onKaVeno([&] { return kaveno_SetHashKeyData(keys); });
}

KAVENO_API int16_t GetEnhanceSecurityFlag(void) {
    return onKaVeno([] { return kaveno_GetEnhanceSecurityFlag(); });
}

KAVENO_API int16_t SetEnhanceSecurityFlag(int16_t flag) {
    return onKaVeno([&]() -> int16_t {
        kaveno_SetEnhanceSecurityFlag(flag);
        return 1;
    });
}

#define KAVENO_DEFINE_BLOCK3_SETTING(Name, member)                                            \
    KAVENO_API int16_t Set##Name(int16_t value) {                                             \
        return onKaVeno(                                                                      \
            [&] { return kaveno::protocol::storeBlock3Setting(&tsProxCfg::member, value); }); \
    }                                                                                         \
    KAVENO_API int16_t Get##Name(void) {                                                      \
        return onKaVeno([] { return readSetting(&tsProxCfg::member); });                      \
    }
KAVENO_BLOCK3_SETTINGS(KAVENO_DEFINE_BLOCK3_SETTING)
#undef KAVENO_DEFINE_BLOCK3_SETTING

#define KAVENO_DEFINE_STORED_SETTING(Name, member)         \
    KAVENO_API int16_t Set##Name(int32_t value) {          \
        return storeKaVenoOnly(&tsProxCfg::member, value); \
    }                                                      \
    KAVENO_API int16_t Get##Name(void) { return readKaVenoOnly(&tsProxCfg::member); }
KAVENO_STORED_SETTINGS(KAVENO_DEFINE_STORED_SETTING)
#undef KAVENO_DEFINE_STORED_SETTING

}  // extern "C"
