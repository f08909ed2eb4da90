/* A C caller saves the simulated reader's configuration to a protected file,
 * loads it back, and sees a tampered copy refused. Run with KAVENO_SIM=zarn. */
#define _POSIX_C_SOURCE 200809L
#include "kaVenoAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_expect.h"

/* Copies the file with the first character of `what` replaced by `with`. */
static int copyChanged(const char* from, const char* to, const char* what, char with) {
    static char text[65536];
    size_t n;
    char* at;
    FILE* in = fopen(from, "rb");
    FILE* out;
    if (!in) return 0;
    n = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    text[n] = '\0';
    at = strstr(text, what);
    if (!at) return 0;
    *at = with;
    out = fopen(to, "wb");
    if (!out) return 0;
    if (fwrite(text, 1, n, out) != n) n = 0;
    if (fclose(out) != 0) n = 0;
    return n != 0;
}

int main(void) {
    char dir[] = "/tmp/kaveno-secure-XXXXXX";
    char saved[64];
    char tampered[64];
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    snprintf(saved, sizeof saved, "%s/reader.hwg+", dir);
    snprintf(tampered, sizeof tampered, "%s/tampered.hwg+", dir);

    EXPECT(USBConnect(NULL) == 1);
    EXPECT(GetMaxConfig() == 3);
    EXPECT(WriteDevCfgToSecureFile(saved) == 1);
    EXPECT(CheckTamperedFile(saved, 0));
    EXPECT(ReadDevCfgFromSecureFile(saved) != 0);
    EXPECT(GetLastLibErr() != KV_ERR_TAMPERED_FILE);

    /* One character of a comment changed. */
    EXPECT(copyChanged(saved, tampered, "tsCfgFlags2", 'T'));
    EXPECT(!CheckTamperedFile(tampered, 0));
    EXPECT(ReadDevCfgFromSecureFile(tampered) == 0);
    EXPECT(GetLastLibErr() == KV_ERR_TAMPERED_FILE);

    USBDisconnect();
    unlink(saved);
    unlink(tampered);
    rmdir(dir);
    return c_expect_status();
}
