/* A C caller reaching a reader behind a network bridge:
 *
 *   c_network_program A B C D PORT NAME [FIRST LAST FOUND]
 *
 * sets the bridge address A.B.C.D and PORT, connects over the network only,
 * and checks the reader's identity, configuration and device name NAME.
 * With FIRST LAST FOUND it also runs FindXport(A, B, C, FIRST, LAST) and
 * expects FOUND. Prints what it learnt; exit status 0 when every check held. */
#include "c_expect.h"
#include "kaVenoAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    char name[KAVENO_DEV_NAME_SIZE];
    tsCfgFlags flags;
    int16_t found;
    if (argc != 7 && argc != 10) {
        fprintf(stderr, "usage: %s A B C D PORT NAME [FIRST LAST FOUND]\n", argv[0]);
        return 2;
    }

    EXPECT(SetIpPort(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5])) ==
           1);
    EXPECT(SetDevTypeSrch(2) == 1);
    EXPECT(usbConnect() == 1);
    EXPECT(GetDevCnt() == 1);
    EXPECT(GetDevType() == 1);
    memset(name, 0, sizeof name);
    /* A serial entry answers with its port number, here the TCP port. */
    EXPECT((uint16_t)GetDevName(name) == (uint16_t)atoi(argv[5]));
    printf("device name: %s\n", name);
    EXPECT(strcmp(name, argv[6]) == 0);
    printf("part number: %s\n", getPartNumberString());
    printf("firmware file: %s\n", GetFWFilename());
    printf("configurations: %u\n", (unsigned)GetMaxConfig());
    EXPECT(strcmp(getPartNumberString(), "KVZ2-4000-U1") == 0);
    EXPECT(strcmp(GetFWFilename(), "Z2KV0251.bin") == 0);
    EXPECT(GetMaxConfig() == 3);

    /* Configuration 0 of the reader: flags byte 0x1D. */
    memset(&flags, 0x7F, sizeof flags);
    EXPECT(GetFlags(&flags) == 1);
    printf("flags: %d%d%d%d%d%d%d%d\n", flags.bFixLenDsp, flags.bFrcBitCntEx, flags.bStripFac,
           flags.bSndFac, flags.bUseDelFac2Id, flags.bNoUseELChar, flags.bSndOnRx,
           flags.bHaltKBSnd);
    EXPECT(flags.bFixLenDsp == 1 && flags.bFrcBitCntEx == 0 && flags.bStripFac == 1 &&
           flags.bSndFac == 1 && flags.bUseDelFac2Id == 1 && flags.bNoUseELChar == 0 &&
           flags.bSndOnRx == 0 && flags.bHaltKBSnd == 0);
    EXPECT(USBDisconnect() == 1);

    if (argc == 10) {
        found = FindXport((int16_t)atoi(argv[1]), (int16_t)atoi(argv[2]), (int16_t)atoi(argv[3]),
                          (int16_t)atoi(argv[7]), (int16_t)atoi(argv[8]));
        printf("FindXport: %d\n", found);
        EXPECT(found == atoi(argv[9]));
    }
    return c_expect_status();
}
