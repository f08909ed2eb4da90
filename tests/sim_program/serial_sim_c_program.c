/* A C caller of the shared library that reaches a reader on a serial line:
 * the line's path is set for port 1 and the serial connect finds the reader
 * there. Arguments: the mode, then the terminal path.
 *   frames-write  zarn reader over byte frames: identity, versions, a
 *                 changed ID bit count written and read back (37)
 *   frames-check  the ID bit count the reader keeps is 37
 *   text-write    singleband reader: a change written and read back through
 *                 the text protocol, then read over byte frames as well
 *   connect       a zarn reader is found on the line
 *   hold          zarn reader connected; prints "held" and keeps the line
 *                 until SIGUSR1, then disconnects
 *   busy          the line is held by another program: both serial
 *                 connects find no reader and set the connect error bit */
#define _POSIX_C_SOURCE 200809L

#include "kaVenoAPI.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

/* The text protocol switch is exported under its C++ name only; a C caller
 * names that symbol. */
extern int16_t _Z23UseAsciiCommandProtocols(int16_t flag);
#define UseAsciiCommandProtocol _Z23UseAsciiCommandProtocols

#include "c_expect.h"

static int sameText(const char* text, const char* expected) {
    return text != NULL && strcmp(text, expected) == 0;
}

static int16_t idBitCount(void) {
    tsIDBitCnts bits;
    memset(&bits, 0, sizeof bits);
    if (GetIDBitCnts(&bits) != 1) return -1;
    return bits.iIDBitCnt;
}

static int setIdBitCount(int16_t count) {
    tsIDBitCnts bits;
    memset(&bits, 0, sizeof bits);
    if (GetIDBitCnts(&bits) != 1) return 0;
    bits.iIDBitCnt = count;
    return SetIDBitCnts(&bits);
}

static void connectOnPort1(const char* path, int64_t expectedDid) {
    int64_t did = -1;
    EXPECT(SetComLinux(1, path) == 1);
    EXPECT(ComConnect(&did) == 1);
    EXPECT(did == expectedDid);
    EXPECT(GetDevCnt() == 1);
    EXPECT(GetActDev() == 0);
    EXPECT(GetDevType() == 1);
}

static volatile sig_atomic_t released = 0;

static void release(int signalNumber) {
    (void)signalNumber;
    released = 1;
}

/* Waits for SIGUSR1 without missing one that comes before the wait. */
static void waitForRelease(void) {
    sigset_t blocked, during;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = release;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, NULL);
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &during);
    sigdelset(&during, SIGUSR1);
    printf("held\n");
    fflush(stdout);
    while (!released) sigsuspend(&during);
}

int main(int argc, char** argv) {
    const char* mode = argc > 2 ? argv[1] : "";
    const char* path = argc > 2 ? argv[2] : "";

    if (strcmp(mode, "frames-write") == 0) {
        connectOnPort1(path, 0x0920);
        EXPECT(GetMaxConfig() == 3);
        EXPECT(GetDID() == 0x0920);
        EXPECT(GetLUID() == 0x1234);
        EXPECT(sameText(GetFWFilename(), "Z2KV0251.bin"));
        EXPECT(sameText(getPartNumberString(), "KVZ2-4000-U1"));
        EXPECT(SendGetFWVersion() == 1);
        EXPECT(GetFirmwareVersion(0, 0) == 0x02050100);
        EXPECT(GetFirmwareVersion(1, 1) == 0x01000001);
        EXPECT(idBitCount() == 16);

        EXPECT(setIdBitCount(37) == 1);
        EXPECT(WriteCfg() == 1);
        /* A local change that is not written is replaced by what the
         * reader keeps. */
        EXPECT(setIdBitCount(5) == 1);
        EXPECT(ReadCfg() == 1);
        EXPECT(idBitCount() == 37);
        EXPECT(GetMaxConfig() == 3);
    } else if (strcmp(mode, "frames-check") == 0) {
        connectOnPort1(path, 0x0920);
        EXPECT(idBitCount() == 37);
    } else if (strcmp(mode, "text-write") == 0) {
        connectOnPort1(path, 0x0813);
        EXPECT(GetMaxConfig() == 0);
        EXPECT(idBitCount() == 24);
        EXPECT(UseAsciiCommandProtocol(1) == 1);
        EXPECT(setIdBitCount(30) == 1);
        EXPECT(WriteCfg() == 1);
        EXPECT(setIdBitCount(5) == 1);
        EXPECT(ReadCfg() == 1);
        EXPECT(idBitCount() == 30);
        EXPECT(GetDID() == 0x0813);
        /* The byte frames read the same stored configuration. */
        EXPECT(UseAsciiCommandProtocol(0) == 1);
        EXPECT(setIdBitCount(5) == 1);
        EXPECT(ReadCfg() == 1);
        EXPECT(idBitCount() == 30);
    } else if (strcmp(mode, "connect") == 0) {
        connectOnPort1(path, 0x0920);
    } else if (strcmp(mode, "hold") == 0) {
        connectOnPort1(path, 0x0920);
        waitForRelease();
    } else if (strcmp(mode, "busy") == 0) {
        int64_t did = -1;
        EXPECT(SetComLinux(1, path) == 1);
        lLastCnctErr = 0;
        EXPECT(ComConnect(&did) == 0);
        EXPECT((lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ) != 0);
        EXPECT(GetDevCnt() == 0);
        lLastCnctErr = 0;
        EXPECT(ComConnectPort(1, &did) == 0);
        EXPECT((lLastCnctErr & KV_CNCT_ERR_NOT_FOUND_OR_READ) != 0);
        EXPECT(GetDevCnt() == 0);
        EXPECT(did == -1);
        return c_expect_status();
    } else {
        fprintf(
            stderr,
            "usage: serial_sim_c_program frames-write|frames-check|text-write|connect|hold|busy "
            "PATH\n");
        return 2;
    }
    EXPECT(ComDisconnect() == 1);
    EXPECT(USBDisconnect() == 1);
    return c_expect_status();
}
