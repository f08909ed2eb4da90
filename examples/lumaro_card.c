/* Reads the card a luMaro magnetic-stripe reader holds: the three tracks and
 * the card ID cut from track 2.
 *   lumaro_card             a reader on USB (KAVENO_SIM=lumaro simulates one)
 *   lumaro_card /dev/pts/4  a reader on that serial line (kaveno-sim --pty lumaro) */
#include "kaVenoAPI.h"

#include <stdio.h>

int main(int argc, char** argv) {
    uint8_t id[33] = {0};
    int16_t track;

    SetConnectProduct(KAVENO_PRODUCT_LUMARO); /* search for luMaro readers only */
    if (argc > 1) {
        SetComLinux(1, argv[1]);
        SetComSrchRange(1, 1);
        if (ComConnect(NULL) != 1) {
            fprintf(stderr, "no luMaro reader answers on %s\n", argv[1]);
            return 1;
        }
    } else if (usbConnect() != 1) {
        fprintf(stderr, "no luMaro reader found on USB\n");
        return 1;
    }

    printf("tracks holding data (bit 0 = track 1): %d\n", luMaroIsDataAvailable());
    for (track = 1; track <= 3; ++track) {
        const uint8_t* data = luMaroGetTrackData(track, 1); /* byte 0: length */
        printf("track %d: %.*s\n", track, data ? data[0] & 0x7F : 0,
               data ? (const char*)data + 1 : "");
    }
    /* The card ID: field 1 of track 2 (up to the first separator). */
    if (luMaroSetActiveID(2, 1, 0, 255) == 1 && GetActiveID(id, 32) > 0)
        printf("card ID: %s\n", (const char*)id);
    USBDisconnect();
    return 0;
}
