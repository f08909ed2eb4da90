// Command codes of the kaVeno reader protocol, in one place for every module
// that talks to a reader.
//
// USB: report byte 0 is the command code (bit 7 set); report bytes 1.. carry
// its sub-code and parameters. Serial: a frame of class byte, INS, P1, P2, P3.
#pragma once

#include <cstdint>

namespace kaveno::cmd {

// ---------------------------------------------------------------------------
// USB feature reports: report byte 0
// ---------------------------------------------------------------------------

// Configuration blocks 0..3 (query reads, two-report write writes).
constexpr uint8_t kBlock0 = 0x80;
constexpr uint8_t kBlock1 = 0x81;
constexpr uint8_t kBlock2 = 0x82;
constexpr uint8_t kBlock3 = 0x83;
constexpr int kConfigBlockCount = 4;
// Card type and priority of the active configuration.
constexpr uint8_t kCardTypePriority = 0x84;
// Chunk i of the 128-byte extended block: 0x85 i 0x00 0x10; hash key slot s:
// 0x85 i s.
constexpr uint8_t kExtBlock = 0x85;
constexpr uint8_t kExtBlockChunkSize = 0x10;
constexpr uint8_t kHashKeySlot1 = 1;
constexpr uint8_t kHashKeySlot2 = 17;
// Answered without meaning; queried only by the raw report dump.
constexpr uint8_t kDumpOnly87 = 0x87;
constexpr uint8_t kDumpOnly8B = 0x8B;
// Chunk i (0..4) of the active card data: 0x88 0x01 i.
constexpr uint8_t kCardData = 0x88;
constexpr uint8_t kCardDataSub = 0x01;
// Multi-configuration (KaVenoPlus) commands: 0x89 sub ...
constexpr uint8_t kPlus = 0x89;
constexpr uint8_t kPlusState = 0x01;         // 0x89 0x01
constexpr uint8_t kPlusSelect = 0x81;        // 0x89 0x81 c
constexpr uint8_t kPlusBlockMove = 0x82;     // 0x89 0x82 s d 0x00 0xFF
constexpr uint8_t kPlusFirmwareWord = 0x03;  // 0x89 0x03 p i
constexpr uint8_t kPlusCardTypePage = 0x04;  // 0x89 0x04 n
constexpr uint8_t kPlusSecureRead = 0x10;    // 0x89 0x10 ...
constexpr uint8_t kPlusSecureWrite = 0x90;   // 0x89 0x90 ...
// LUID and DID (read and write), also the presence check.
constexpr uint8_t kLuidDid = 0x8A;
// Identity, beep and small settings: 0x8C sub ...
constexpr uint8_t kInfo = 0x8C;
constexpr uint8_t kInfoPartNumber = 0x01;       // 0x8C 0x01 i, chunks 0..2
constexpr uint8_t kInfoQueuedId = 0x02;         // 0x8C 0x02 i f, chunks 0..4
constexpr uint8_t kInfoBeep = 0x03;             // 0x8C 0x03 n
constexpr uint8_t kInfoDeviceString = 0x04;     // 0x8C 0x04 k i
constexpr uint8_t kInfoEsn = 0x05;              // 0x8C 0x05 i, chunks 0..3
constexpr uint8_t kInfoBeeperVolume = 0x06;     // 0x8C 0x06
constexpr uint8_t kInfoSetBeeperVolume = 0x86;  // 0x8C 0x86 v
constexpr uint8_t kInfoBtleState = 0x07;        // 0x8C 0x07
constexpr uint8_t kInfoSetBtle = 0x87;          // 0x8C 0x87 v
// Active ID: 32-byte form in chunks (0x8D i), its bit count (0x8E), the
// 8-byte form (0x8F).
constexpr uint8_t kActiveId32Chunk = 0x8D;
constexpr uint8_t kActiveIdBitCount = 0x8E;
constexpr uint8_t kActiveId8 = 0x8F;
// Commit: store the blocks named in mask m (0x90 m), command only.
constexpr uint8_t kCommit = 0x90;
// Reset to factory defaults, command only.
constexpr uint8_t kFactoryReset = 0xA0;

// Commit mask bits.
constexpr uint8_t kCommitBlock0 = 0x01;
constexpr uint8_t kCommitBlock1 = 0x02;
constexpr uint8_t kCommitBlock2 = 0x04;
constexpr uint8_t kCommitBlock3 = 0x08;
constexpr uint8_t kCommitExtBlock = 0x20;
constexpr uint8_t kCommitLuid = 0x80;

// Device string numbers of 0x8C 0x04 k i.
constexpr uint8_t kStringSerialNumber = 2;
constexpr uint8_t kStringPlatformType = 3;
constexpr uint8_t kStringFullFwVersion = 4;
constexpr uint8_t kStringBuildDate = 5;
constexpr uint8_t kStringCopyright = 6;
constexpr uint8_t kStringFwFilename = 7;
constexpr uint8_t kStringCpuInfo = 8;

// Stored configuration sets of a multi-configuration reader (block move).
constexpr int16_t kSetWorking = 1;
constexpr int16_t kSetUserDefaults = 2;
constexpr int16_t kSetFactoryDefaults = 3;

// ---------------------------------------------------------------------------
// Serial frames: class byte and INS
// ---------------------------------------------------------------------------

constexpr uint8_t kSerialClass = 0xFA;
constexpr uint8_t kSerialStatusOk1 = 0x90;
constexpr uint8_t kSerialStatusOk2 = 0x00;

constexpr uint8_t kInsActiveId = 0x00;      // 0x00 0 0 36 / 0x00 0 0 12
constexpr uint8_t kInsReadBlock = 0x01;     // 0x01 k 0 8
constexpr uint8_t kInsCommit = 0x02;        // 0x02 m 0 0
constexpr uint8_t kInsFactoryReset = 0x03;  // 0x03 0 0 0
constexpr uint8_t kInsReadLuid = 0x04;      // 0x04 0 0 4; presence 0x04 0xED 0xED 4
constexpr uint8_t kInsWriteLuid = 0x06;     // 0x06 0 0 2
constexpr uint8_t kInsPlus = 0x09;          // 0x09 sub ...; also the extended block read
constexpr uint8_t kInsExtRead = 0x0A;       // extended block read with extended output
constexpr uint8_t kInsInfo = 0x0C;          // 0x0C sub ...
constexpr uint8_t kInsBaud = 0x0D;          // 0x0D 0x01 / 0x0D 0x81 b
constexpr uint8_t kInsWriteBlock = 0x81;    // 0x81 k 0 8; card type 0x81 4 0 8
constexpr uint8_t kInsExtWrite = 0x8A;      // 0x8A 0 s n
constexpr uint8_t kPresenceParam = 0xED;    // P1 and P2 of the presence check
constexpr uint8_t kBaudRead = 0x01;
constexpr uint8_t kBaudWrite = 0x81;

}  // namespace kaveno::cmd
