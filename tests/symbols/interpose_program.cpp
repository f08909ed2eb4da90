// Run with the stand-in of interpose_standin.c preloaded: a call of the
// program's own reaches the stand-in, but the library's calls between its
// exports stay inside the library. Exit status 0 when both hold.
#include "kaVenoAPI.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

typedef int (*count_fn)(void);
typedef void (*reset_fn)(void);

int main(void) {
    count_fn calls = reinterpret_cast<count_fn>(dlsym(RTLD_DEFAULT, "interpose_standin_calls"));
    reset_fn reset = reinterpret_cast<reset_fn>(dlsym(RTLD_DEFAULT, "interpose_standin_reset"));
    if (calls == nullptr || reset == nullptr) {
        fprintf(stderr, "the stand-in is not preloaded\n");
        return 2;
    }
    int64_t id = 0;
    if (USBConnect(&id) != 1) {
        fprintf(stderr, "no simulated reader\n");
        return 2;
    }

    // The program's own calls reach the stand-in.
    reset();
    ReadCfg();
    SetRawPayload_index(3, 0x55);
    if (calls() != 2) {
        fprintf(stderr, "the program's calls did not reach the stand-in (%d)\n", calls());
        return 2;
    }

    // The library's own calls do not: the template save reads every
    // configuration through ReadCfg (another source file), the raw payload
    // stores its bytes through SetRawPayload_index (the same file).
    reset();
    char dir[] = "/tmp/kaveno-interpose-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 2;
    char path[sizeof dir + 16];
    snprintf(path, sizeof path, "%s/out.hwg", dir);
    const int16_t saved = WriteDevCfgToFile(path);
    const char* answer = SetRawPayload(0x80, 0, 0, 0, 0, 0, 0, 0);
    unlink(path);
    rmdir(dir);
    if (calls() != 0) {
        fprintf(stderr, "%d internal calls reached the stand-in\n", calls());
        return 1;
    }
    if (saved != 1 || answer == nullptr || strcmp(answer, "00.00.00.00.00.00.00.00") == 0) {
        fprintf(stderr, "the library's own calls did not run (save %d, answer %s)\n", saved,
                answer ? answer : "none");
        return 1;
    }
    return 0;
}
