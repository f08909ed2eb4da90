/* An outside program built against an installed kaVenoAPI: connects the
 * reader (KAVENO_SIM=zarn for the simulated one), prints what the library
 * learnt about it and reads its first configuration record. Exits 0 only
 * when all of that worked. */
#include <kaVenoAPI.h>

#include <stdio.h>

int main(void) {
    int16_t major = 0, minor = 0, build = 0;
    tsCfgFlags flags;
    int ok = 1;

    if (GetLibVersion(&major, &minor, &build) != 1 || major != KAVENO_VERSION_MAJOR) {
        fprintf(stderr, "library version %d.%d.%d does not match the header\n", major, minor,
                build);
        return 1;
    }
    if (USBConnect(NULL) != 1) {
        fprintf(stderr, "no reader connected\n");
        return 1;
    }
    printf("kaVenoAPI %d.%d.%d: %d reader(s)\n", major, minor, build, GetDevCnt());
    printf("part number %s, firmware %s, configurations %d\n", getPartNumberString(),
           GetFullFWVersion(), GetMaxConfig() + 1);
    if (GetFlags(&flags) != 1) {
        fprintf(stderr, "configuration read failed, error word 0x%llx\n",
                (unsigned long long)GetLastLibErr());
        ok = 0;
    }
    USBDisconnect();
    return ok ? 0 : 1;
}
