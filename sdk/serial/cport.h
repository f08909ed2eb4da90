// The serial port of a device entry: one open serial device, or, in network
// mode, the TCP connection to a serial-to-network bridge (serial/net_link.h).
// Reads end after fixed windows of time on the clock; every pause and every
// time reading goes through the clock.
#pragma once

#include "core/diagnostics.h"
#include "kaVenoAPI.h"
#include "serial/net_link.h"

#include <cstdint>

struct CPort {
    CPort() = default;
    ~CPort();
    CPort(const CPort&) = delete;
    CPort& operator=(const CPort&) = delete;

    // Port number 1..256 (anything else becomes 1); in network mode any
    // value, taken as the TCP port.
    void SetPort(unsigned long port);
    // The bridge address (most significant byte first); turns network mode on.
    void SetTcpIp(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    bool IsTcpIpMode() const { return (mode_ & kNetworkMode) != 0; }
    // Stores the speed in `baudrate` and applies it at once to an open port.
    void SetBaud(unsigned long speed);
    // Nothing to set on this platform.
    void SetParity(int) {}
    void SetStopBits(int) {}
    void CommitCTOs() {}
    void SetTimeoutFor_kaVeno() {}
    void SetTimeoutFor_luMaro() {}

    // Opens the port (its device path, or the network link); 1 connected.
    int Connect();
    // Blocking mode and the line settings with `baudrate`.
    void initPort(int fd);
    // Closes the port; always 1.
    int Disconnect();
    // 1 while the network link is open or the descriptor is. A network port
    // whose connection another port has taken over since is not connected.
    int IsConn() const;
    // A network port whose connection another port took over connects again
    // (closing the other one); any other port is left as it is. IsConn().
    int Resume();
    // Discards untransmitted output (serial line only).
    void FlushTx();
    // Discards unread input (network: receives up to 128 bytes and drops them).
    void FlushRx();
    // Reads what arrives within a window of 0.5 s on the clock (waits of up
    // to 5 ms between reads, ended early by a byte); the count. Through a
    // bridge: receives within that window while each brings bytes.
    int32_t Read(uint8_t* buffer, int32_t length);
    // Reads until the buffer is full or 75 ms on the clock passed without a
    // byte (waits of up to 1 ms between reads); the count.
    int32_t QuickRead(uint8_t* buffer, int32_t length);
    // Reads an answer to its end: until the bytes received hold `end`, the
    // buffer is full, a read window (0.5 s) passes without a byte, or the
    // answer has taken `limitMs` on the clock. However the answer is cut
    // into reads and however slowly it comes, it is read whole; nothing
    // after the first `end` is kept. The count.
    int32_t ReadTo(uint8_t* buffer, int32_t length, const char* end, uint32_t limitMs);
    // Writes and waits for the output to drain; at most 100 attempts, 5 ms
    // apart while the line takes no more. The count written.
    int32_t Write(const uint8_t* buffer, int32_t length);
    // Writes the text two characters at a time, pausing 1 ms after each pair.
    void SendAscii(const char* text);
    // Reads up to 1024 bytes; 1 when they hold first (and second, if given).
    int ExpectAscii(const char* first, const char* second);
    // Lets the text sent go out, pauses 20 ms, then FlushRx: the answers to
    // what was sent are dropped.
    void ACPClean();

    uint16_t portNumber() const { return port_; }
    // The open descriptor, -1 when closed or in network mode.
    int descriptor() const { return fd_; }

private:
    static constexpr uint8_t kNetworkMode = 0x01;
    int32_t readWindow(uint8_t* buffer, int32_t length);
    int32_t receiveWindow(uint8_t* buffer, int32_t length);
    int32_t quickReadWindow(uint8_t* buffer, int32_t length);
    int32_t readToWindow(uint8_t* buffer, int32_t length, const char* end, uint32_t limitMs);
    int32_t writeBounded(const uint8_t* buffer, int32_t length);
    // One line of the library log for the bytes moved (core/diagnostics.h).
    void logBytes(kaveno::LogDirection direction, const uint8_t* bytes, int32_t count,
                  int32_t asked) const;
    bool linkOpen() const;
    void nonBlocking();

    int32_t fd_ = -1;
    uint16_t port_ = 1;
    uint8_t ip_[4] = {0, 0, 0, 0};
    uint8_t mode_ = 0;
    kaveno::netlink::Link link_ = kaveno::netlink::kNoLink;
    bool quietLog_ = false;  // while SendAscii logs its text as one line
};

// LinuxDevPath (kaVenoAPI.h): device paths of serial ports 1..16.
namespace kaveno::serial {
// Serial ports are numbered 1 to kHighestPort; ports 1 to kHighestPathPort
// have a device path in LinuxDevPath.
inline constexpr int kHighestPort = 256;
inline constexpr int kHighestPathPort = 16;
static_assert(sizeof LinuxDevPath / sizeof LinuxDevPath[0] == kHighestPathPort + 1);
inline constexpr int kComPathSize = sizeof LinuxDevPath[0];
}  // namespace kaveno::serial

// Stores the speed that serial searches give each port they open.
void kaveno_SetBaudRate(int32_t rate);

// Empties the device paths and sets both speeds back to 9600 baud; run at
// load and by every reset of the library.
void CPort_Init();
// The port number the entry's port was opened on; 0 for no port.
int CPort_GetPortNumber(const CPort* port);
// Disconnects the port and deletes the object (null is ignored).
void CPort_Delete(CPort* port);
// The speed table: 9600, 19200, 38400, 57600, 115200; -1 for any other.
int get_baud(int speed);
// 1 when an entry of the table has a port with this number.
int IsComPortInUse(int port);
// The port of the entry that iActDev addresses when it is connected; null
// otherwise. (The serial search probes an entry before it counts it.) The
// library holds one network connection: a network port that lost it to
// another entry's port gets it back here, so it follows the active entry.
CPort* kaveno_ActivePort();
// Resume() on the port of entry index, when it has one.
void kaveno_FollowEntry(int index);
