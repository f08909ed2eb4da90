/* Loads the shared library, connects a simulated reader, disconnects and
 * unloads the library, the given number of times. The library registers its
 * own clean-up when it loads; unloading must leave nothing that runs later
 * (a crash at exit) and nothing behind (the leak checker of a sanitizer
 * build reports it). */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef int16_t (*ConnectFn)(int64_t*);
typedef int16_t (*DisconnectFn)(void);
typedef int16_t (*ReadCfgFn)(void);

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 100;
    int i;
    for (i = 0; i < rounds; ++i) {
        void* library = dlopen(KAVENO_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ConnectFn connect;
        DisconnectFn disconnect;
        ReadCfgFn readCfg;
        int64_t deviceId = 0;
        if (!library) {
            fprintf(stderr, "round %d: %s\n", i, dlerror());
            return 1;
        }
        *(void**)(&connect) = dlsym(library, "USBConnect");
        *(void**)(&disconnect) = dlsym(library, "USBDisconnect");
        *(void**)(&readCfg) = dlsym(library, "ReadCfg");
        if (!connect || !disconnect || !readCfg) {
            fprintf(stderr, "round %d: missing symbol\n", i);
            return 1;
        }
        if (connect(&deviceId) != 1 || readCfg() != 1) {
            fprintf(stderr, "round %d: the simulated reader did not connect\n", i);
            return 1;
        }
        disconnect();
        if (dlclose(library) != 0) {
            fprintf(stderr, "round %d: %s\n", i, dlerror());
            return 1;
        }
    }
    printf("%d rounds\n", rounds);
    return 0;
}
