// The exported network calls: the bridge address for the network connect,
// the computer's address and bridge discovery.
#include "core/state.h"
#include "net/net_socket.h"

extern "C" {

KAVENO_API int16_t SetIpPort(int a, int b, int c, int d, int port) {
    ipAdr0 = static_cast<uint8_t>(a);
    ipAdr1 = static_cast<uint8_t>(b);
    ipAdr2 = static_cast<uint8_t>(c);
    ipAdr3 = static_cast<uint8_t>(d);
    ipPortNum = static_cast<uint16_t>(port);
    return 1;
}

KAVENO_API int64_t GetMyIpAddress(void) {
    return kaveno::guarded<int64_t>(0, [] { return socket_GetMyIP(); });
}

KAVENO_API int16_t FindXport(int16_t a, int16_t b, int16_t c, int16_t first, int16_t last) {
    return kaveno::guarded<int16_t>(
        0, [&] { return static_cast<int16_t>(socket_FindXport(a, b, c, first, last)); });
}

}  // extern "C"
