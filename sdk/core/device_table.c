/* The device table as the library is loaded: every entry without a HID
 * handle, with the two-byte separator/field header marker in configuration
 * slots 0 to 9, separator/field data and part numbers believed supported, and
 * the luMaro ID defaults. Written as an initialised table, so the image comes
 * with the library file and loading touches none of its pages: _APIinit skips
 * its clearing loops on the first run, when the table still holds this image.
 * C, because C accepts the all-bits-set handle as a constant initialiser. */
#include "kaVenoAPI.h"

#define KV_SLOT_MARKED            \
    {                             \
        .SFD = {.ucBytes = {12} } \
    }
#define KV_SLOTS_MARKED                                                                    \
    {                                                                                      \
        KV_SLOT_MARKED, KV_SLOT_MARKED, KV_SLOT_MARKED, KV_SLOT_MARKED, KV_SLOT_MARKED,    \
            KV_SLOT_MARKED, KV_SLOT_MARKED, KV_SLOT_MARKED, KV_SLOT_MARKED, KV_SLOT_MARKED \
    }
#define KV_LOADED_ENTRY()                                                       \
    {                                                                           \
        .hHidDev = KAVENO_HID_NONE, .bSFDSupported = 1, .bPartNumSupported = 1, \
        .sCfg = KV_SLOTS_MARKED, .sLuMaroBlk = {                                \
            .iIDTrack = 2,                                                      \
            .iIDField = 0,                                                      \
            .iIDOffset = 0,                                                     \
            .iIDLength = 32,                                                    \
            .iIDTerm = 255                                                      \
        }                                                                       \
    }
/* Repeats of the entry; m is the name of the entry macro, expanded last. */
#define KV_X2(m) m(), m()
#define KV_X4(m) KV_X2(m), KV_X2(m)
#define KV_X8(m) KV_X4(m), KV_X4(m)
#define KV_X16(m) KV_X8(m), KV_X8(m)
#define KV_X32(m) KV_X16(m), KV_X16(m)
#define KV_X64(m) KV_X32(m), KV_X32(m)
#define KV_X127(m) KV_X64(m), KV_X32(m), KV_X16(m), KV_X8(m), KV_X4(m), KV_X2(m), m()

tsDevDat DevDat[KAVENO_MAX_DEVICES] = {KV_X127(KV_LOADED_ENTRY)};

/* One entry of the image, for the check that the initialisation code and the
 * image agree. */
__attribute__((visibility("hidden"))) const tsDevDat kavenoLoadedEntry = KV_LOADED_ENTRY();
