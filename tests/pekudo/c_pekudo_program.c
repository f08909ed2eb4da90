/* A C caller on a simulated peKudo sensor (KAVENO_SIM=pekudo): reads the
 * sonar parameters, changes the ping rate, writes it to the sensor, connects
 * anew and finds the change kept, asks for the distance and saves the
 * template file named by the first argument. */
#include "kaVenoAPI.h"

#include <stdio.h>
#include <string.h>

#include "c_expect.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "c_pekudo_program.txt";
    sSonarParms sonar;
    sRangeInfo range;
    FILE* f;
    char line[128];
    int pingLines = 0;

    EXPECT(usbConnect() == 1);
    EXPECT(GetProduct() == KAVENO_PRODUCT_PEKUDO);
    memset(&sonar, 0, sizeof sonar);
    EXPECT(GetSonarParms(&sonar) == 1);
    EXPECT(sonar.PingRateS == 300);
    EXPECT(sonar.MinDistS == 14 && sonar.MaxDistS == 40);

    sonar.PingRateS = 500;
    EXPECT(SetSonarParms(&sonar) == 1);
    EXPECT(WriteCfg() == 1);

    EXPECT(usbConnect() == 1);
    memset(&sonar, 0, sizeof sonar);
    EXPECT(GetSonarParms(&sonar) == 1);
    EXPECT(sonar.PingRateS == 500);

    memset(&range, 0, sizeof range);
    EXPECT(GetObjRangeInfo(&range) == 1);
    EXPECT(range.iDistance == 24 && range.bInRange == 1 && range.iStatus == 1);

    EXPECT(WriteDevCfgToFile(path) == 1);
    f = fopen(path, "r");
    EXPECT(f != NULL);
    if (f) {
        while (fgets(line, sizeof line, f))
            if (strcmp(line, "PingRateS = 500     / Ping rate (msec) (min 200, max 1020)\n") == 0)
                ++pingLines;
        fclose(f);
    }
    EXPECT(pingLines == 1);
    remove(path);

    EXPECT(USBDisconnect() == 1);
    return c_expect_status();
}
