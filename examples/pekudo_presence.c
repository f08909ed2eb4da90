/* Asks a peKudo presence sensor whether someone is at the desk, and at what
 * distance, and prints the range the sensor watches.
 *   pekudo_presence         a sensor on USB (KAVENO_SIM=pekudo simulates one) */
#include "kaVenoAPI.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    sSonarParms sonar;
    sRangeInfo range;

    SetConnectProduct(KAVENO_PRODUCT_PEKUDO); /* search for peKudo sensors only */
    if (usbConnect() != 1) {
        fprintf(stderr, "no peKudo sensor found\n");
        return 1;
    }
    memset(&sonar, 0, sizeof sonar);
    if (GetSonarParms(&sonar) == 1)
        printf("watching %d to %d inches, one ping every %d ms\n", sonar.MinDistS, sonar.MaxDistS,
               sonar.PingRateS);
    memset(&range, 0, sizeof range);
    if (GetObjRangeInfo(&range) != 1) {
        fprintf(stderr, "the sensor did not report a distance\n");
        USBDisconnect();
        return 1;
    }
    printf("distance: %d inches, %s\n", range.iDistance,
           range.bInRange ? "someone in range" : "nobody in range");
    USBDisconnect();
    return 0;
}
