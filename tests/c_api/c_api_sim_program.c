/* A C caller connecting simulated readers (KAVENO_SIM) and reading what the
 * library learnt about them. The first argument is the expected number of
 * devices: 1 for "zarn", 2 for "zarn,singleband". */
#include "kaVenoAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_expect.h"

static int sameText(const char* text, const char* expected) {
    return text != NULL && strcmp(text, expected) == 0;
}

int main(int argc, char** argv) {
    const int expectedDevices = argc > 1 ? atoi(argv[1]) : 1;
    tsCfgFlags flags;

    EXPECT(usbConnect() == 1);
    EXPECT(GetDevCnt() == expectedDevices);
    EXPECT(GetActDev() == 0);
    EXPECT(GetDevType() == 0);
    EXPECT(GetMaxConfig() == 3);
    EXPECT(GetDID() == 0x0920);
    EXPECT(sameText(GetFWFilename(), "Z2KV0251.bin"));
    EXPECT(sameText(getPartNumberString(), "KVZ2-4000-U1"));
    EXPECT(sameText(GetFullFWVersion(), "2.5.1.0-1187"));
    EXPECT(sameText(getESN(), "5A52000173E94C1D"));
    EXPECT(GetFirmwareVersion(0, 0) == 0x02050100);
    EXPECT(GetFirmwareVersion(1, 0) == 0x01040002);
    EXPECT(GetFirmwareVersion(0, 3) == 0);

    /* Configuration 0 of the reader: flags byte 0x1D. */
    memset(&flags, 0x7F, sizeof flags);
    EXPECT(GetFlags(&flags) == 1);
    EXPECT(flags.bFixLenDsp == 1 && flags.bFrcBitCntEx == 0 && flags.bStripFac == 1 &&
           flags.bSndFac == 1 && flags.bUseDelFac2Id == 1 && flags.bNoUseELChar == 0 &&
           flags.bSndOnRx == 0 && flags.bHaltKBSnd == 0);

    if (expectedDevices > 1) {
        EXPECT(SetActDev(1) == 1);
        EXPECT(GetMaxConfig() == 0);
        EXPECT(GetDID() == 0x0813);
        EXPECT(sameText(getPartNumberString(), "KV-SB-1250"));
        EXPECT(sameText(GetFWFilename(), ""));
        EXPECT(GetFirmwareVersion(0, 0) == 0);
    }

    EXPECT(USBDisconnect() == 1);
    EXPECT(GetDevCnt() == 0);
    return c_expect_status();
}
