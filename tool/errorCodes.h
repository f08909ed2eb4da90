#ifndef KESHTOOL_ERROR_CODES_H
#define KESHTOOL_ERROR_CODES_H

#include <cstdint>

// Result values of the tool's operations.
namespace Result {
constexpr int16_t Failed = 0;             // failed; as a rule a code was pushed
constexpr int16_t Done = 1;               // done, or go on with the next step
constexpr int16_t Finished = 2;           // nothing more to do, no success line
constexpr int16_t SingleBandRefused = 3;  // INI update refused for a single-band reader
}  // namespace Result

// Error codes pushed onto ILogger::errorQueue; their texts live in Utility.
namespace ErrorCode {
constexpr int WrongMainCommand = 1;
constexpr int ReaderNotConnected = 2;
constexpr int ReaderNotSupported = 4;
constexpr int NotSupportedOnPlatform = 5;
constexpr int MultipleReaders = 6;
constexpr int ResetFailed = 7;
constexpr int FileTampered = 11;
constexpr int DisplayFailed = 99;
constexpr int SecureFileExists = 100;
constexpr int SecureSubCommand = 101;
constexpr int SecureFileCommand = 102;
constexpr int SecureFileLocation = 103;
constexpr int SecureExtension = 104;
constexpr int SecureApiFailed = 105;
constexpr int SecureBrackets = 106;
constexpr int IniSubCommand = 301;
constexpr int IniFileCommand = 302;
constexpr int IniFileLocation = 303;
constexpr int IniExtension = 304;
constexpr int IniApiFailed = 305;
constexpr int IniBrackets = 306;
constexpr int IniRefusedSingleBand = 307;
constexpr int FileKindNotSupported = 308;
constexpr int AboutApiFailed = 500;
}  // namespace ErrorCode

// The library's error word after a file whose checksum trailer did not match.
constexpr int64_t kTamperedFileLibErr = 0x91000000LL;

#endif
