/* A C caller of the library: includes the header, calls the table queries. */
#include "kaVenoAPI.h"

#include <stdio.h>
#include <string.h>

#include "c_expect.h"

/* Checks the library's state from C with no reader connected: the version, an empty device table,
   and the defaults held in the first and last DevDat entries. */
int main(void) {
    int16_t major = 0, minor = 0, build = 0;
    char name[KAVENO_DEV_NAME_SIZE];
    EXPECT(GetLibVersion(&major, &minor, &build) == 1);
    EXPECT(major == 7 && minor == 7 && build == 2);
    EXPECT(getLibraryVersion_Build() == 2);
    EXPECT(strcmp(getLibraryVersion_Beta(), "") == 0);
    EXPECT(GetDevCnt() == 0);
    EXPECT(SetActDev(0) == 0);
    /* With the unsupported code set to -1, GetDevName and GetLastLibErr on the empty table both
       give -1; 0 is set again afterwards. */
    SetUnsupportedProductErrorCode(-1);
    EXPECT(GetDevName(name) == -1);
    EXPECT(GetLastLibErr() == -1);
    SetUnsupportedProductErrorCode(0);
    /* Only checks that the record is larger than 128 bytes, not its exact size. */
    EXPECT(sizeof(tsProxCfg) > 128);
    EXPECT(DevDat[0].hHidDev == KAVENO_HID_NONE);
    EXPECT(DevDat[0].sCfg[0].SFD.ucBytes[0] == 12 && DevDat[0].sCfg[10].SFD.ucBytes[0] == 0);
    EXPECT(iCnctDevType == 0xFFFF);
    /* The last entry too holds the load-time state. */
    EXPECT(DevDat[126].hHidDev == KAVENO_HID_NONE && DevDat[126].bSFDSupported == 1 &&
           DevDat[126].bPartNumSupported == 1 && DevDat[126].sCfg[9].SFD.ucBytes[0] == 12 &&
           DevDat[126].sLuMaroBlk.iIDTrack == 2 && DevDat[126].sLuMaroBlk.iIDLength == 32);
    return c_expect_status();
}
