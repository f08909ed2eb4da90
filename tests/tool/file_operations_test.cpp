// Secure file commands (kinds by the ninth line, tamper and API codes, the
// display command's private template file) and the INI load.
#include "errorCodes.h"
#include "iniConfiguration.h"
#include "privateFolder.h"
#include "secureHwg.h"
#include "tool_test_support.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

using namespace toolTest;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::StrictMock;

namespace {

// A file of `lines` lines with `marker` on line `markerLine` (1-based).
std::string linesWithMarker(int lines, int markerLine, const std::string& marker) {
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        // A markerLine of 0 matches no line, which gives a file without a marker. The marker sits
        // inside the line, so the kind check must find it anywhere in the read, not only at its
        // start.
        text += i == markerLine ? "x " + marker + " y" : "line " + std::to_string(i);
        text += "\n";
    }
    return text;
}

// Which of these two markers the ninth read holds decides whether the file counts as BLE data, BLE
// key or configuration.
const std::string kData = "BEGIN sFldBleData1";
const std::string kKey = "BEGIN sFldBleData2";

}  // namespace

// Each test runs in its own scratch working directory with a recording logger, so relative names
// such as "kind.hwg+" land there.
class SecureHwgTest : public ToolStateTest {
protected:
    ScopedWorkDir dir;
    RecordingLogger logger;
};

TEST_F(SecureHwgTest, FileKindComesFromTheNinthRead) {
    const std::string longLine(200, 'a');  // read as two pieces of a 128-byte buffer
    const struct {
        const char* name;
        std::string content;
        int16_t kind;
    } cases[] = {
        {"data marker on line 9", linesWithMarker(12, 9, kData), HwgFileKind::BleData},
        {"key marker on line 9", linesWithMarker(12, 9, kKey), HwgFileKind::BleKey},
        {"both markers on line 9", "1\n2\n3\n4\n5\n6\n7\n8\n" + kKey + kData + "\n",
         HwgFileKind::BleData},
        {"marker on line 8", linesWithMarker(12, 8, kData), HwgFileKind::Configuration},
        {"marker on line 10", linesWithMarker(12, 10, kKey), HwgFileKind::Configuration},
        {"eight lines", linesWithMarker(8, 0, kData), HwgFileKind::Configuration},
        {"nine lines, last without line end", "1\n2\n3\n4\n5\n6\n7\n8\n" + kData,
         HwgFileKind::BleData},
        {"long first line shifts the count", longLine + "\n" + linesWithMarker(11, 7, kKey),
         HwgFileKind::BleKey},
        {"empty file", "", HwgFileKind::Configuration},
    };
    NiceMock<MockKaVenoSDK> sdk;
    SecureHwg secure(&sdk, &logger);
    for (const auto& c : cases) {
        writeFile("kind.hwg+", c.content);
        EXPECT_EQ(secure.validateBleHwgFile("kind.hwg+"), c.kind) << c.name;
    }
    // A file that cannot be opened is treated as a configuration file rather than an error.
    EXPECT_EQ(secure.validateBleHwgFile("missing.hwg+"), HwgFileKind::Configuration);
}

TEST_F(SecureHwgTest, LoadRefusesBleFilesWithoutCallingTheLibrary) {
    // StrictMock makes any library call fail the test, which proves that BLE files are refused
    // before the library is reached. Each refusal pushes one 308.
    StrictMock<MockKaVenoSDK> sdk;
    SecureHwg secure(&sdk, &logger);
    for (const std::string& marker : {kData, kKey}) {
        writeFile("ble.hwg+", linesWithMarker(10, 9, marker));
        EXPECT_EQ(secure.loadHwgFile("ble.hwg+"), 0);
    }
    EXPECT_EQ(drain(logger.errorQueue), (std::vector<int>{308, 308}));
}

TEST_F(SecureHwgTest, BleLoadPicksDataOrKeyAndRefusesConfigurationFiles) {
    writeFile("data.hwg+", linesWithMarker(10, 9, kData));
    writeFile("key.hwg+", linesWithMarker(10, 9, kKey));
    writeFile("config.hwg+", linesWithMarker(10, 0, kData));
    StrictMock<MockKaVenoSDK> sdk;
    SecureHwg secure(&sdk, &logger);

    EXPECT_CALL(sdk, kvWriteBLEDataToReader(StrEq("data.hwg+"))).WillOnce(Return(1));
    EXPECT_EQ(secure.loadBleHwgFile("data.hwg+"), 1);
    EXPECT_CALL(sdk, kvWriteBLEKeyToReader(StrEq("key.hwg+"))).WillOnce(Return(1));
    EXPECT_EQ(secure.loadBleHwgFile("key.hwg+"), 1);
    EXPECT_TRUE(logger.errorQueue.empty());

    // A configuration file and a missing file both get 308 from the BLE load, again without a
    // library call.
    EXPECT_EQ(secure.loadBleHwgFile("config.hwg+"), 0);
    EXPECT_EQ(secure.loadBleHwgFile("missing.hwg+"), 0);
    EXPECT_EQ(drain(logger.errorQueue), (std::vector<int>{308, 308}));
}

// Every operation's library call returns 0 here. The tool then reads the last library error once.
// Only the exact 64-bit word 0x91000000 maps to FileTampered. A neighbouring word, zero, and the
// same low 32 bits with the upper bits set all map to SecureApiFailed.
TEST_F(SecureHwgTest, FailedLibraryCallsMapToTamperedOrApiFailed) {
    writeFile("config.hwg+", linesWithMarker(10, 0, kData));
    writeFile("data.hwg+", linesWithMarker(10, 9, kData));
    writeFile("key.hwg+", linesWithMarker(10, 9, kKey));
    const struct {
        int64_t libErr;
        int code;
    } words[] = {
        {0x91000000LL, ErrorCode::FileTampered},
        {0x91000001LL, ErrorCode::SecureApiFailed},
        {0x01000000LL, ErrorCode::SecureApiFailed},
        {0, ErrorCode::SecureApiFailed},
        {static_cast<int64_t>(0xFFFFFFFF91000000ULL), ErrorCode::SecureApiFailed},
    };
    const struct {
        const char* name;
        std::function<int16_t(SecureHwg&, MockKaVenoSDK&)> run;
    } operations[] = {
        {"load",
         [](SecureHwg& s, MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kvReadDevCfgFromSecureFile(StrEq("config.hwg+"))).WillOnce(Return(0));
             return s.loadHwgFile("config.hwg+");
         }},
        {"save",
         [](SecureHwg& s, MockKaVenoSDK& sdk) {
             // The save hands the library a path inside a private folder (the savedInPrivateFolder
             // matcher), not the target name itself.
             EXPECT_CALL(sdk, kvWriteDevCfgToSecureFile(savedInPrivateFolder("new.hwg+")))
                 .WillOnce(Return(0));
             return s.saveHwgFile("new.hwg+");
         }},
        {"ble data",
         [](SecureHwg& s, MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kvWriteBLEDataToReader(_)).WillOnce(Return(0));
             return s.loadBleHwgFile("data.hwg+");
         }},
        {"ble key",
         [](SecureHwg& s, MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kvWriteBLEKeyToReader(_)).WillOnce(Return(0));
             return s.loadBleHwgFile("key.hwg+");
         }},
    };
    for (const auto& operation : operations) {
        for (const auto& word : words) {
            SCOPED_TRACE(std::string(operation.name) + " " + std::to_string(word.libErr));
            // A fresh strict mock and logger for each pair make the single-code expectation exact
            // for that pair alone.
            StrictMock<MockKaVenoSDK> sdk;
            EXPECT_CALL(sdk, kvGetLastLibErr()).WillOnce(Return(word.libErr));
            RecordingLogger local;
            SecureHwg secure(&sdk, &local);
            EXPECT_EQ(operation.run(secure, sdk), 0);
            EXPECT_EQ(drain(local.errorQueue), std::vector<int>{word.code});
        }
    }
}

TEST_F(SecureHwgTest, SaveNeverReplacesAFileThatAppearedDuringIt) {
    // The path was free when it was checked; another process puts a file
    // there while the library saves. That file stays, the save reports 105
    // and leaves nothing else behind.
    StrictMock<MockKaVenoSDK> sdk;
    SecureHwg secure(&sdk, &logger);
    // The action plays both parts. It creates "new.hwg+" as the other process would, then writes
    // the library's output at the given private path.
    EXPECT_CALL(sdk, kvWriteDevCfgToSecureFile(_)).WillOnce([](const char* path) {
        writeFile("new.hwg+", "another process's file\n");
        return writesSavedFile(path);
    });
    EXPECT_EQ(secure.saveHwgFile("new.hwg+"), 0);
    EXPECT_EQ(drain(logger.errorQueue), std::vector<int>{ErrorCode::SecureApiFailed});
    EXPECT_EQ(readFile("new.hwg+"), "another process's file\n");
    // Listing the directory checks that the private folder and the library's file are gone and
    // only the other process's file remains.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"new.hwg+"});
}

TEST_F(SecureHwgTest, AnyNonZeroLibraryResultIsSuccess) {
    writeFile("config.hwg+", linesWithMarker(10, 0, kData));
    StrictMock<MockKaVenoSDK> sdk;
    SecureHwg secure(&sdk, &logger);
    // Any non-zero result counts as success: -1 for the load and 2 for the save. The saved content
    // then appears at "out.hwg+".
    EXPECT_CALL(sdk, kvReadDevCfgFromSecureFile(_)).WillOnce(Return(-1));
    EXPECT_EQ(secure.loadHwgFile("config.hwg+"), 1);
    EXPECT_CALL(sdk, kvWriteDevCfgToSecureFile(savedInPrivateFolder("out.hwg+")))
        .WillOnce([](const char* path) {
            writesSavedFile(path);
            return int16_t{2};
        });
    EXPECT_EQ(secure.saveHwgFile("out.hwg+"), 1);
    EXPECT_TRUE(logger.errorQueue.empty());
    EXPECT_EQ(readFile("out.hwg+"), "saved\n");
}

namespace {

// The last line has no line end, and the display output is expected to add one.
const char kTemplate[] = "[Configuration 1]\nsCfgFlags.bFixLenDsp = 0\n\n; last line without end";

// Library stand-in that writes the template where it is told and reports
// `result`; records the path it was given.
auto writesTemplate(std::string& seenPath, int16_t result, const char* content = kTemplate) {
    return [&seenPath, result, content](const char* path) {
        seenPath = path;
        writeFile(path, content);
        return result;
    };
}

}  // namespace

TEST_F(SecureHwgTest, DisplayPrintsTheTemplateFromAPrivateFolderAndCleansUp) {
    writeFile("temporaryHwgFile.hwg", "user's own file");
    StrictMock<MockKaVenoSDK> sdk;
    std::string seenPath;
    std::string folderMode;
    // The folder's mode is read inside the call because the folder is removed before
    // displayHwgFile returns.
    EXPECT_CALL(sdk, kvWriteDevCfgToFile(_)).WillOnce([&](const char* path) {
        struct stat info {};
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (stat(folder.c_str(), &info) == 0) {
            folderMode = std::to_string(info.st_mode & 0777);
        }
        return writesTemplate(seenPath, 1)(path);
    });
    SecureHwg secure(&sdk, &logger);
    int16_t result = 0;
    const std::string out = captureStdout([&] { result = secure.displayHwgFile(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, std::string(kTemplate) + "\n");
    EXPECT_TRUE(logger.errorQueue.empty());

    // The template is written as "temporaryHwgFile.hwg" one folder below the working directory, in
    // a folder with mode 0700, so a file of that name in the working directory itself is never
    // touched.
    const std::filesystem::path written(seenPath);
    EXPECT_EQ(written.filename(), "temporaryHwgFile.hwg");
    EXPECT_TRUE(written.is_relative());
    EXPECT_EQ(written.parent_path().parent_path(), "");
    EXPECT_EQ(folderMode, std::to_string(0700));
    // Only the user's file is left, untouched.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"temporaryHwgFile.hwg"});
    EXPECT_EQ(readFile("temporaryHwgFile.hwg"), "user's own file");
}

TEST_F(SecureHwgTest, DisplayFailureGives99AndLeavesNothingBehind) {
    for (int16_t libraryResult : {0, -1, 2}) {
        SCOPED_TRACE(libraryResult);
        StrictMock<MockKaVenoSDK> sdk;
        std::string seenPath;
        EXPECT_CALL(sdk, kvWriteDevCfgToFile(_))
            .WillOnce(writesTemplate(seenPath, libraryResult, "partial"));
        RecordingLogger local;
        SecureHwg secure(&sdk, &local);
        int16_t result = 1;
        const std::string out = captureStdout([&] { result = secure.displayHwgFile(); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(drain(local.errorQueue), std::vector<int>{ErrorCode::DisplayFailed});
        EXPECT_TRUE(dir.entries().empty());
    }
}

// The private folder cannot be made, so display gives 99 before any library call, as the
// StrictMock with no expectations proves.
TEST_F(SecureHwgTest, DisplayInAWorkingDirectoryThatTakesNoFilesGives99) {
    // A removed working directory refuses every new entry, whoever runs this.
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(dir.get() / "gone");
    StrictMock<MockKaVenoSDK> sdk;
    SecureHwg secure(&sdk, &logger);
    int16_t result = 1;
    const std::string out = captureStdout([&] { result = secure.displayHwgFile(); });
    // The working directory is restored before the checks so that the rest of the test does not
    // run in a removed directory.
    std::filesystem::current_path(dir.get());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(drain(logger.errorQueue), std::vector<int>{ErrorCode::DisplayFailed});
}

class IniConfigurationTest : public ToolStateTest {};

// A non-zero load result (1 or -1) is success and no error is read. On 0 the last library error is
// read once: 0x91000000 gives FileTampered, and other words give IniApiFailed.
TEST_F(IniConfigurationTest, LoadResultAndFailureCodes) {
    const struct {
        int16_t result;
        int64_t libErr;
        int16_t expected;
        std::vector<int> codes;
    } cases[] = {
        {1, 0, 1, {}},
        {-1, 0, 1, {}},
        {0, 0x91000000LL, 0, {ErrorCode::FileTampered}},
        {0, 0x90000000LL, 0, {ErrorCode::IniApiFailed}},
        {0, 0, 0, {ErrorCode::IniApiFailed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        StrictMock<MockKaVenoSDK> sdk;
        EXPECT_CALL(sdk, kvLoadIniFile(StrEq("My Files/a.ini"))).WillOnce(Return(c.result));
        // The error word is expected only after a failed load. Under the StrictMock, an extra read
        // would fail the test.
        if (c.result == 0) {
            EXPECT_CALL(sdk, kvGetLastLibErr()).WillOnce(Return(c.libErr));
        }
        RecordingLogger logger;
        IniConfiguration ini(&sdk, &logger);
        EXPECT_EQ(ini.loadIniFile("My Files/a.ini"), c.expected);
        EXPECT_EQ(drain(logger.errorQueue), c.codes);
    }
}

// The moves are done inside a block so that the PrivateFolder's end of scope runs before the
// directory is listed.
TEST_F(SecureHwgTest, MoveOutOfThePrivateFolderNeverReplacesWhatIsAtTheName) {
    // Whatever is at the name (a file, a dangling link, a folder) stays, and
    // the saved file stays in the private folder until the folder goes.
    const struct {
        const char* name;
        std::function<void()> place;  // null: the name is free
    } cases[] = {
        {"free", nullptr},
        {"file", [] { writeFile("a.hwg+", "theirs\n"); }},
        {"dangling link", [] { std::filesystem::create_symlink("nowhere", "a.hwg+"); }},
        {"folder", [] { std::filesystem::create_directory("a.hwg+"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            PrivateFolder folder("", SecureHwg::kSaveFolderPrefix);
            ASSERT_TRUE(folder.made());
            writesSavedFile(folder.file("a.hwg+").c_str());
            if (c.place) {
                c.place();
                // errno is cleared first, so EEXIST can only come from this move.
                errno = 0;
                // Anything already at the name counts as taken, including a dangling link and a
                // folder. The move then gives -1 and leaves the saved file in the private folder.
                EXPECT_EQ(folder.moveToParentNoReplace("a.hwg+"), -1);
                EXPECT_EQ(errno, EEXIST);
            } else {
                EXPECT_EQ(folder.moveToParentNoReplace("a.hwg+"), 0);
                EXPECT_EQ(readFile("a.hwg+"), "saved\n");
            }
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"a.hwg+"}) << "the private folder is gone";
        if (std::string(c.name) == "file") {
            EXPECT_EQ(readFile("a.hwg+"), "theirs\n");
        }
        // The name is removed at the end of each case, so the next case starts from a free name.
        std::filesystem::remove("a.hwg+");
    }
}
