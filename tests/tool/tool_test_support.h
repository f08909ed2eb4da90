/*
 * Shared helpers for the tool tests: a gmock substitute for the library facade, a ReaderModel of
 * connection answers, and utilities for logger state, output, files and command lines. A test
 * builds a mock, lets attachReader install the model's answers as defaults, runs the code under
 * test with that mock, then reads the logger's error queue through queuedCodes. ToolStateTest
 * clears that queue and the process-wide reader and command flags before and after each case, and
 * table-driven tests call resetState between rows. ScopedWorkDir moves the process into a fresh
 * temporary folder, so relative names such as those given to writeFile resolve there.
 */
#ifndef KESHTOOL_TEST_SUPPORT_H
#define KESHTOOL_TEST_SUPPORT_H

#include "IKaVenoSDK.h"
#include "ILogger.h"
#include "Logger.h"
#include "checkSecureCommand.h"
#include "usbReaderConnection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace toolTest {

// Substitute for the library facade.
class MockKaVenoSDK : public IKaVenoSDK {
public:
    // Each method is a gmock mock; without ON_CALL or EXPECT_CALL it returns the type's default
    // value: 0, false or a null pointer.
    MOCK_METHOD(int16_t, kvUsbConnect, (), (override));
    MOCK_METHOD(int16_t, kvUsbDisconnect, (), (override));
    MOCK_METHOD(int16_t, kvReadDevCfgFromSecureFile, (const char*), (override));
    MOCK_METHOD(int16_t, kvWriteBLEKeyToReader, (const char*), (override));
    MOCK_METHOD(int16_t, kvWriteBLEDataToReader, (const char*), (override));
    MOCK_METHOD(int64_t, kvGetLastLibErr, (), (override));
    MOCK_METHOD(int16_t, kvBeepNow, (uint8_t, int16_t), (override));
    MOCK_METHOD(int16_t, kvGetLibVersion, (int16_t*, int16_t*, int16_t*), (override));
    MOCK_METHOD(const char*, kvGetVidPidVendorName, (), (override));
    MOCK_METHOD(const char*, kvGetFullFWVersion, (), (override));
    MOCK_METHOD(int16_t, kvLoadIniFile, (const char*), (override));
    MOCK_METHOD(int16_t, kvSetDevTypeSrch, (int16_t), (override));
    MOCK_METHOD(const char*, kvgetLibraryVersion_Beta, (), (override));
    MOCK_METHOD(int16_t, kvGetDevCnt, (), (override));
    MOCK_METHOD(bool, kvResetFactoryDefaults, (), (override));
    MOCK_METHOD(bool, kaVenoPlusDflts, (), (override));
    MOCK_METHOD(int16_t, kvWriteCfg, (), (override));
    MOCK_METHOD(int16_t, kvReadCfg, (), (override));
    MOCK_METHOD(int16_t, kvGetLUID, (), (override));
    MOCK_METHOD(const char*, kvGetESN, (), (override));
    MOCK_METHOD(int16_t, kvWriteDevCfgToSecureFile, (const char*), (override));
    MOCK_METHOD(int16_t, kvWriteDevCfgToFile, (const char*), (override));
    MOCK_METHOD(int16_t, kvGetDeviceID, (), (override));
    MOCK_METHOD(uint16_t, kvGetMaxConfig, (), (override));
    MOCK_METHOD(int16_t, kvGetDevType, (), (override));
    MOCK_METHOD(const char*, kvGetFWFilename, (), (override));
    MOCK_METHOD(int64_t, kvGetFirmwareVersion, (int16_t, int16_t), (override));
    MOCK_METHOD(const char*, kvGetPartNumberString, (), (override));
};

// What the substitute reports about the attached reader.
struct ReaderModel {
    // Answer to kvSetDevTypeSrch; the fields below answer kvUsbConnect, kvGetDevCnt, kvGetDevType,
    // kvGetDeviceID, kvGetMaxConfig and kvGetFWFilename in that order.
    int16_t searchAccepted = 1;
    int16_t connectResult = 1;
    int16_t deviceCount = 1;
    int16_t deviceType = 0;
    uint16_t firmwareWord = 0x0200;
    uint16_t maxConfig = 3;
    // The defaults describe the Zarn reader the tests accept: one device of type 0, index 3 and a
    // name starting with Z and a letter or digit.
    const char* firmwareFileName = "Z2AB0100";
};

inline ReaderModel zarnReader() { return ReaderModel{}; }

// Firmware 0x0813 with index 0 is the reader the connection tests expect to set the single-band
// flag; the empty name shows no file name is needed for that.
inline ReaderModel singleBandReader() {
    ReaderModel model;
    model.firmwareWord = 0x0813;
    model.maxConfig = 0;
    model.firmwareFileName = "";
    return model;
}

// Connect returns 0 and the count is 0, so the connect step already refuses it.
inline ReaderModel noReader() {
    ReaderModel model;
    model.connectResult = 0;
    model.deviceCount = 0;
    return model;
}

// Default answers for the connection checks (calls stay uninteresting).
inline void attachReader(MockKaVenoSDK& sdk, const ReaderModel& model) {
    using ::testing::Return;
    // ON_CALL sets default answers only, with no expectation: a NiceMock accepts these calls
    // silently, while a StrictMock still needs an EXPECT_CALL, which then falls back to these
    // answers.
    ON_CALL(sdk, kvSetDevTypeSrch(::testing::_)).WillByDefault(Return(model.searchAccepted));
    ON_CALL(sdk, kvUsbConnect()).WillByDefault(Return(model.connectResult));
    ON_CALL(sdk, kvGetDevCnt()).WillByDefault(Return(model.deviceCount));
    ON_CALL(sdk, kvGetDevType()).WillByDefault(Return(model.deviceType));
    // kvGetDeviceID is the query that returns the firmware word.
    ON_CALL(sdk, kvGetDeviceID()).WillByDefault(Return(static_cast<int16_t>(model.firmwareWord)));
    ON_CALL(sdk, kvGetMaxConfig()).WillByDefault(Return(model.maxConfig));
    ON_CALL(sdk, kvGetFWFilename()).WillByDefault(Return(model.firmwareFileName));
}

// Logger that records what it is given instead of printing it.
class RecordingLogger : public ILogger {
public:
    // isLoggingEnabled reports false, and every print lands in one of the vectors below instead of
    // the console.
    void initFileLogger() override {}
    bool isLoggingEnabled() override { return false; }
    void printError(const char* text) override { errors.emplace_back(text); }
    void printInfo(const char* text) override { infos.emplace_back(text); }
    void printWarning(const char* text) override { warnings.emplace_back(text); }
    void printDebugInfo(const char* text) override { debugLines.emplace_back(text); }
    void printDebugInfo(int value) override { debugLines.push_back(std::to_string(value)); }
    void logIntoFile(const char* text) override { fileLines.emplace_back(text); }

    std::vector<std::string> errors, infos, warnings, debugLines, fileLines;
};

// The queue is taken by value, so this drains a copy and the logger's own queue keeps its codes.
inline std::vector<int> drain(std::queue<int> queue) {
    std::vector<int> codes;
    for (; !queue.empty(); queue.pop()) {
        codes.push_back(queue.front());
    }
    return codes;
}

inline std::vector<int> queuedCodes() { return drain(Logger::getLoggerInstance()->errorQueue); }

// Swapping with an empty temporary empties the queue in one step.
inline void clearQueue() { std::queue<int>().swap(Logger::getLoggerInstance()->errorQueue); }

// Standard output written while `action` runs.
inline std::string captureStdout(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

// A fresh folder that becomes the working directory for the object's life.
class ScopedWorkDir {
public:
    ScopedWorkDir() {
        previous = std::filesystem::current_path();
        // mkdtemp replaces the trailing XXXXXX in place, which needs the string's own writable
        // buffer.
        std::string name = (std::filesystem::temp_directory_path() / "kesh-test-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            // On failure path stays empty and the working directory is left unchanged.
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        path = name;
        std::filesystem::current_path(path);
    }
    ~ScopedWorkDir() {
        // The previous directory is restored before removal so the folder being removed is no
        // longer the working directory; errors from remove_all are ignored.
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Copying is deleted so two objects never restore and remove the same folder.
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    const std::filesystem::path& get() const { return path; }

    // Names of everything in the folder (not recursive).
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // directory_iterator skips "." and ".." but lists hidden names, such as a folder whose
        // name starts with a dot.
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    std::filesystem::path previous;
    std::filesystem::path path;
};

// Truncates any existing file; binary mode writes "\n" unchanged.
inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The location the library is given for a save of `name` in the working
// directory: the file in a private folder beside it, from which the tool
// moves it to the name once it is complete.
inline ::testing::Matcher<const char*> savedInPrivateFolder(const std::string& name) {
    std::string escaped;
    for (char c : name) {
        // Each regex metacharacter gets a backslash, so "new.hwg+" becomes new\.hwg\+.
        if (std::string(".+*?()[]{}|^$\\").find(c) != std::string::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    // MatchesRegex must match the whole string, so the path is exactly ".KeshToolSave.", six
    // lower-case letters or digits, a slash and the name, relative to the working directory.
    return ::testing::MatchesRegex("\\.KeshToolSave\\.[0-9a-z]{6}/" + escaped);
}

// A library save that writes the file it is given and succeeds.
inline int16_t writesSavedFile(const char* path) {
    // Creates the file at the given path so a later step finds it there.
    std::ofstream out(path, std::ios::binary);
    out << "saved\n";
    return 1;
}

inline std::string readFile(const std::string& path) {
    // A missing file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A command line as main receives it: argv[0] is the program name, and the
// vector ends with a null pointer.
class CommandLine {
public:
    CommandLine(std::initializer_list<std::string> list)
        : CommandLine(std::vector<std::string>(list)) {}
    // words is filled completely before any pointer is taken, because growing it afterwards could
    // move the strings' buffers; for {"-s"} argc is 2 and argv[2] is null.
    explicit CommandLine(const std::vector<std::string>& list) : words{"KeshTool"} {
        words.insert(words.end(), list.begin(), list.end());
        for (std::string& word : words) {
            pointers.push_back(word.data());
        }
        pointers.push_back(nullptr);
    }
    // Copying is deleted because a copy's pointers would still point into the original's strings.
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int argc() const { return static_cast<int>(words.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

// Clears the error queue and the process-wide flags around each case, so
// one case never sees another's state.
class ToolStateTest : public ::testing::Test {
protected:
    void SetUp() override { resetState(); }
    void TearDown() override { resetState(); }

    // Static so table-driven tests can call it between rows; it resets the logger queue, the
    // single-band flag, validateSaveCommand and validateDisplayCommand.
    static void resetState() {
        clearQueue();
        USBReaderConnection::isSingleBandReader = false;
        CheckSecureCommand::validateSaveCommand = false;
        CheckSecureCommand::validateDisplayCommand = false;
    }
};

// Expected once in the output of a successful operation and never after a failure.
constexpr const char* kSuccessLine = "Your operation is successfully executed";
constexpr const char* kHint =
    "\nPlease use -help command for help menu or contact Velotra tech support for more "
    "information...\n";

inline int countOf(const std::string& text, const std::string& needle) {
    int count = 0;
    // The search resumes one character past each match, so overlapping matches count:
    // countOf("aaa", "aa") is 2.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace toolTest

#endif
