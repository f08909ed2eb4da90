/* The configuration read of kaveno's Reader.read_config(), made from C: the
 * reader's configurations are read (ReadCfg), then every record, the
 * separator/field data, the five settings and the card type and priority of
 * each configuration are copied out. Prints the CPU time per read.
 *   config_read READS                (KAVENO_SIM=zarn) */
#include "kaVenoAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

static double cpu_seconds(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

static int read_config(void) {
    uint8_t active = (uint8_t)GetActConfig();
    int configs = GetMaxConfig() + 1, ok = ReadCfg() == 1;
    for (int i = 0; i < configs && ok; ++i) {
        tsCfgFlags f;
        tsIDBitCnts b;
        tsIDDispParms d;
        tsTimeParms t;
        tsCfgFlags2 f2;
        tsCfgFlags3 f3;
        tsIDDispParms2 d2;
        tsIDDispParms3 d3;
        tsLEDCtrl l;
        tsBprRlyCtrl r;
        uint8_t sfd[KAVENO_SFD_SIZE];
        SetActConfig((uint8_t)i);
        ok = GetFlags(&f) == 1 && GetIDBitCnts(&b) == 1 && GetIDDispParms(&d) == 1 &&
             GetTimeParms(&t) == 1 && GetFlags2(&f2) == 1 && GetFlags3(&f3) == 1 &&
             GetIDDispParms2(&d2) == 1 && GetIDDispParms3(&d3) == 1 && GetLEDCtrl(&l) == 1 &&
             GetBprRlyCtrl(&r) == 1 && GetSepFldData(sfd, sizeof sfd) == 1;
        GetAZERTYShiftLock();
        GetExtendedPrecisionMath();
        Get64BytesInPackets();
        GetEasyReadMode();
        GetPrependCSN();
        GetCardType();
        GetCardPriority();
    }
    SetActConfig(active);
    return ok;
}

int main(int argc, char** argv) {
    int reads = argc > 1 ? atoi(argv[1]) : 200;
    if (USBConnect(NULL) != 1) {
        fprintf(stderr, "no reader\n");
        return 1;
    }
    read_config(); /* warm-up, as the Python side gets */
    double start = cpu_seconds();
    for (int i = 0; i < reads; ++i) {
        if (!read_config()) {
            fprintf(stderr, "read failed\n");
            return 1;
        }
    }
    printf("%.1f\n", (cpu_seconds() - start) / reads * 1e6);
    USBDisconnect();
    return 0;
}
