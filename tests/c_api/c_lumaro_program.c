/* A C caller with one simulated luMaro reader that holds a swiped card:
 * connect, change a user field, write it to the reader and read it back, read
 * a track and the card ID, save the template file. Without an argument the
 * reader is on USB (KAVENO_SIM=lumaro); with a terminal path as argument it
 * is on that serial line (kaveno-sim --pty lumaro) and ComConnect finds it. */
#define _POSIX_C_SOURCE 200809L

#include "kaVenoAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_expect.h"

int main(int argc, char** argv) {
    const int serial = argc > 1;
    uint8_t id[33];
    const uint8_t* track;
    char path[] = "/tmp/c-lumaro-XXXXXX";
    char line[128];
    FILE* file;
    int fd;

    EXPECT(SetConnectProduct(KAVENO_PRODUCT_LUMARO) == 1);
    if (serial) {
        EXPECT(SetComLinux(1, argv[1]) == 1);
        EXPECT(SetComSrchRange(1, 1) == 1);
        EXPECT(ComConnect(NULL) == 1);
        EXPECT(GetDevType() == 1);
    } else {
        EXPECT(usbConnect() == 1);
        EXPECT(GetDevType() == 0);
    }
    EXPECT(GetDevCnt() == 1);
    EXPECT(GetProduct() == KAVENO_PRODUCT_LUMARO);

    EXPECT(luMaroGetFieldEnable(2) == 0);
    EXPECT(luMaroSetFieldEnable(2, 1) == 1);
    EXPECT(luMaroSetFieldTrack(2, 1) == 1);
    EXPECT(WriteCfg() == 1);
    EXPECT(luMaroSetFieldEnable(2, 0) == 1);
    EXPECT(luMaroSetFieldTrack(2, 3) == 1);
    EXPECT(ReadCfg() == 1);
    EXPECT(luMaroGetFieldEnable(2) == 1);
    EXPECT(luMaroGetFieldTrack(2) == 1);

    track = luMaroGetTrackData(2, 1);
    EXPECT(track != NULL && track[0] == 30 &&
           memcmp(track + 1, ";4111111111111111=25121010000?", 30) == 0);
    EXPECT(luMaroIsDataAvailable() == 7);
    EXPECT(luMaroSetActiveID(2, 1, 0, 255) == 1);
    memset(id, 0, sizeof id);
    EXPECT(GetActiveID(id, 32) == 16);
    EXPECT(strcmp((const char*)id, "4111111111111111") == 0);
    EXPECT(luMaroIsDataAvailable() == 0);

    fd = mkstemp(path);
    EXPECT(fd >= 0);
    if (fd >= 0) {
        close(fd);
        EXPECT(WriteDevCfgToFile(path) == 1);
        file = fopen(path, "r");
        EXPECT(file != NULL);
        if (file) {
            EXPECT(fgets(line, sizeof line, file) != NULL &&
                   strcmp(line, "//--- luMaro Configuration Template File ---\n") == 0);
            fclose(file);
        }
        EXPECT(ReadDevCfgFmFile(path) == 1);
        EXPECT(ReadDevTypeFromFile(path) == 0xFFFF);
        unlink(path);
    }

    EXPECT(USBDisconnect() == 1);
    return c_expect_status();
}
