// Saves the BLE data or key of the first attached reader to a protected file
// through the library's own writer, so the tool's BLE load can be run on a
// file the library made. Usage: ble_file_writer data|key PATH
#include <kaVenoAPI.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "data") != 0 && std::strcmp(argv[1], "key") != 0)) {
        std::fprintf(stderr, "usage: %s data|key PATH\n", argv[0]);
        return 2;
    }
    if (SetDevTypeSrch(0) == 0 || usbConnect() != 1) {
        std::fprintf(stderr, "no reader\n");
        return 1;
    }
    const bool data = std::strcmp(argv[1], "data") == 0;
    const int16_t result = data ? WriteBLEDataToFile(argv[2]) : WriteBLEKeyToFile(argv[2]);
    if (result != 1) {
        std::fprintf(stderr, "save failed: %d, error word 0x%llx\n", result,
                     static_cast<unsigned long long>(GetLastLibErr()));
        return 1;
    }
    return 0;
}
