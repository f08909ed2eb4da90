/* A C caller scanning a range for readers behind network bridges:
 *
 *   c_network_scan_program A B C PORT MAXCONFIG...
 *
 * sets A.B.C.0 and PORT (a scan of hosts 1 to 254), connects over the
 * network only and expects one reader per MAXCONFIG given, in host order:
 * each made active in turn (last to first, so each has lost its connection
 * to another entry before) reads its configuration and reports that highest
 * configuration index (3 for a Zarn reader, 0 for a single-configuration
 * one). Exit status 0 when every check held. */
#include "c_expect.h"
#include "kaVenoAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    int expected;
    int i;
    char name[KAVENO_DEV_NAME_SIZE];
    if (argc < 6) {
        fprintf(stderr, "usage: %s A B C PORT MAXCONFIG...\n", argv[0]);
        return 2;
    }
    expected = argc - 5;
    EXPECT(SetIpPort(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), 0, atoi(argv[4])) == 1);
    EXPECT(SetDevTypeSrch(2) == 1);
    EXPECT(usbConnect() == 1);
    printf("readers: %d\n", GetDevCnt());
    EXPECT(GetDevCnt() == expected);
    for (i = expected - 1; i >= 0 && GetDevCnt() == expected; --i) {
        EXPECT(SetActDev((int16_t)i) == 1);
        EXPECT(ReadCfg() == 1);
        memset(name, 0, sizeof name);
        GetDevName(name);
        printf("entry %d: %s, configurations 0..%u\n", i, name, (unsigned)GetMaxConfig());
        EXPECT(GetMaxConfig() == (uint16_t)atoi(argv[5 + i]));
    }
    EXPECT(USBDisconnect() == 1);
    return c_expect_status();
}
