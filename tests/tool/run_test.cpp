// Whole runs through the program entry with a substitute library: the
// command grammar, the outcome line, and the codes a malformed line leaves.
#include "KeshTool.h"
#include "errorCodes.h"
#include "invoker.h"
#include "tool_test_support.h"
#include "utility.h"

#include <regex>

using namespace toolTest;
using ::testing::_;
using ::testing::AnyNumber;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::StrictMock;

namespace {

// Everything one run leaves behind; status starts at -1, so a check for 0 passes only once
// runKeshTool has returned it.
struct RunOutcome {
    std::string out;
    std::vector<int> codes;
    int status = -1;
};

// CommandLine prepends the program name, so words holds only the arguments; codes are read after
// the run, so they are everything the run queued.
RunOutcome run(IKaVenoSDK* sdk, const std::vector<std::string>& words) {
    CommandLine line(words);
    RunOutcome outcome;
    outcome.out =
        captureStdout([&] { outcome.status = runKeshTool(line.argc(), line.argv(), sdk); });
    outcome.codes = queuedCodes();
    return outcome;
}

// The error text as logged for code: the number, ":- ", then the message Utility holds for it.
std::string errorLine(int code) {
    return std::to_string(code) + ":- " +
           Utility::getUtilityInstance(Logger::getLoggerInstance())->getErrorMessage(code);
}

// The console error block for `code`: empty line, error line, hint.
::testing::Matcher<std::string> endsWithError(int code) {
    // Anchored at the end only, because the timestamp before "[error]" changes from run to run.
    return ::testing::EndsWith("] [error] " + errorLine(code) + "\n" + kHint);
}

const char kHelpStart[] = "\n\t-version   : Display Version of the Application";

}  // namespace

// dir is a member, so each test runs in a fresh temporary working directory that exists before
// SetUp and is removed after TearDown; files from writeFile land there.
class RunTest : public ToolStateTest {
protected:
    ScopedWorkDir dir;
};

TEST_F(RunTest, NoCommandAsksForOneWithoutTouchingTheReader) {
    // A strict mock with no expectations: any library call at all fails the test.
    StrictMock<MockKaVenoSDK> sdk;
    const RunOutcome outcome = run(&sdk, {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, ::testing::StartsWith("\n["));
    EXPECT_THAT(outcome.out,
                ::testing::EndsWith("] [error] Please enter the command\n" + std::string(kHint)));
    EXPECT_TRUE(outcome.codes.empty());
}

TEST_F(RunTest, HelpAndVersionNeedNoReaderInAnyLetterCase) {
    // Letter case of the option does not matter and words after it are ignored; "-VERSION -about"
    // prints only the version.
    const struct {
        std::vector<std::string> words;
        bool help;
    } cases[] = {
        {{"-help"}, true},
        {{"-HELP"}, true},
        {{"-Help", "-s", "extra"}, true},
        {{"-version"}, false},
        {{"-VERSION", "-about"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        resetState();
        StrictMock<MockKaVenoSDK> sdk;
        const RunOutcome outcome = run(&sdk, c.words);
        if (c.help) {
            EXPECT_THAT(outcome.out, ::testing::StartsWith(kHelpStart));
            EXPECT_THAT(outcome.out, ::testing::EndsWith(": Load a Ini file\n"));
        } else {
            EXPECT_EQ(outcome.out, "\nKESH Tool Version :- 2.1.0\n");
        }
        // Neither help nor version prints the success line or queues a code.
        EXPECT_EQ(outcome.out.find(kSuccessLine), std::string::npos);
        EXPECT_TRUE(outcome.codes.empty());
        EXPECT_EQ(outcome.status, 0);
    }
}

TEST_F(RunTest, UnknownOptionReportsCode1EvenWithoutAReader) {
    // The unknown option is reported as code 1 with or without a reader; only the first code is
    // checked, so later codes may follow it.
    for (const ReaderModel& model : {noReader(), zarnReader()}) {
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, model);
        // An expectation with any count and no action keeps attachReader's answer while leaving
        // open whether the run connects at all.
        EXPECT_CALL(sdk, kvUsbConnect()).Times(AnyNumber());
        const RunOutcome outcome = run(&sdk, {"-bogus"});
        ASSERT_FALSE(outcome.codes.empty());
        EXPECT_EQ(outcome.codes.front(), ErrorCode::WrongMainCommand);
        EXPECT_THAT(outcome.out, endsWithError(1));
        EXPECT_EQ(outcome.status, 0);
    }
}

TEST_F(RunTest, WithoutAReaderEveryReaderCommandReportsCode2BeforeItsArguments) {
    // Each line has a reader command with missing, wrong or correct arguments, and all give
    // exactly code 2, so the reader is checked before sub-commands and file arguments are parsed.
    const std::vector<std::vector<std::string>> lines = {{"-about"},         {"-reset"},
                                                         {"-s", "-wrong"},   {"-s"},
                                                         {"-i", "-loadini"}, {"-S", "-DISPLAYHWG"}};
    for (const auto& words : lines) {
        SCOPED_TRACE(::testing::PrintToString(words));
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, noReader());
        const RunOutcome outcome = run(&sdk, words);
        EXPECT_EQ(outcome.codes, std::vector<int>{ErrorCode::ReaderNotConnected});
        EXPECT_THAT(outcome.out, endsWithError(2));
        EXPECT_EQ(outcome.out.find(kSuccessLine), std::string::npos);
    }
}

TEST_F(RunTest, RefusedReadersReportTheirCode) {
    ReaderModel two = zarnReader();
    two.deviceCount = 2;
    ReaderModel unsupported = zarnReader();
    unsupported.firmwareFileName = "";
    // Each pair is a refused reader and the single code it must leave: two devices, or a Zarn
    // reader whose file name is empty.
    const std::pair<ReaderModel, int> cases[] = {{two, 6}, {unsupported, 4}};
    for (const auto& [model, code] : cases) {
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, model);
        // Times(0) shows a refused reader stops the run before the -about query reaches the
        // library.
        EXPECT_CALL(sdk, kvGetPartNumberString()).Times(0);
        const RunOutcome outcome = run(&sdk, {"-about"});
        EXPECT_EQ(outcome.codes, std::vector<int>{code});
        EXPECT_THAT(outcome.out, endsWithError(code));
    }
}

TEST_F(RunTest, GrammarReachesTheRightOperation) {
    // The load cases below need these files to exist in the working directory.
    writeFile("config.hwg+", "protected configuration\n");
    writeFile("My Config.HWG+", "protected configuration\n");
    writeFile("ble.hwg+", "1\n2\n3\n4\n5\n6\n7\n8\nBEGIN sFldBleData1\n");
    writeFile("blobs.ini", "[blobs]\n");
    struct Case {
        std::vector<std::string> words;
        std::function<void(MockKaVenoSDK&)> expect;
        bool successLine;
    };
    // Each case: the words, the library call it must reach, and whether the success line must
    // appear exactly once.
    const Case cases[] = {
        {{"-about"},
         [](MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kvGetPartNumberString()).WillOnce(Return("PN"));
         },
         false},
        {{"-RESET"},
         [](MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kaVenoPlusDflts()).WillOnce(Return(true));
             // With the default model's index 3 the reset takes the kaVenoPlusDflts path; read and
             // write return the mock's default of 0.
             EXPECT_CALL(sdk, kvReadCfg());
             EXPECT_CALL(sdk, kvWriteCfg());
         },
         true},  // printed by the reset itself
        {{"-s", "-displayhwg"},
         [](MockKaVenoSDK& sdk) {
             // The tool hands the library a path; the mock writes the template there for the tool
             // to print.
             EXPECT_CALL(sdk, kvWriteDevCfgToFile(_)).WillOnce([](const char* path) {
                 writeFile(path, "template text\n");
                 return int16_t{1};
             });
         },
         true},
        {{"-s", "-DisplayHwg", "-f", "[missing.hwg+]"},
         [](MockKaVenoSDK& sdk) {
             // A -f argument naming a missing file does not stop the display, which still
             // succeeds.
             EXPECT_CALL(sdk, kvWriteDevCfgToFile(_)).WillOnce([](const char* path) {
                 writeFile(path, "template text\n");
                 return int16_t{1};
             });
         },
         true},
        {{"-s", "-savehwg", "-f", "[new.hwg+]"},
         [](MockKaVenoSDK& sdk) {
             // The library must receive the path inside the private save folder, not new.hwg+
             // itself.
             EXPECT_CALL(sdk, kvWriteDevCfgToSecureFile(savedInPrivateFolder("new.hwg+")))
                 .WillOnce(writesSavedFile);
         },
         true},
        {{"-S", "-LoadHWG", "-F", "[config.hwg+]", "ignored"},
         [](MockKaVenoSDK& sdk) {
             // The brackets are stripped and the word after the closing bracket is ignored.
             EXPECT_CALL(sdk, kvReadDevCfgFromSecureFile(StrEq("config.hwg+"))).WillOnce(Return(1));
         },
         true},
        {{"-s", "-loadhwg", "-f", "[My", "Config.HWG+]"},
         [](MockKaVenoSDK& sdk) {
             // A bracketed name split across two words is joined again with one space.
             EXPECT_CALL(sdk, kvReadDevCfgFromSecureFile(StrEq("My Config.HWG+")))
                 .WillOnce(Return(1));
         },
         true},
        {{"-s", "-loadblehwg", "-f", "[ble.hwg+]"},
         [](MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kvWriteBLEDataToReader(StrEq("ble.hwg+"))).WillOnce(Return(1));
         },
         true},
        {{"-i", "-loadini", "-f", "[blobs.ini]"},
         [](MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kvLoadIniFile(StrEq("blobs.ini"))).WillOnce(Return(1));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, zarnReader());
        // Gives the vendor-name query a non-null answer; a NiceMock otherwise returns a null
        // pointer.
        ON_CALL(sdk, kvGetVidPidVendorName()).WillByDefault(Return("Vendor"));
        c.expect(sdk);
        const RunOutcome outcome = run(&sdk, c.words);
        // Prints the unexpected codes when the check fails.
        EXPECT_TRUE(outcome.codes.empty()) << ::testing::PrintToString(outcome.codes);
        EXPECT_EQ(countOf(outcome.out, kSuccessLine), c.successLine ? 1 : 0);
        EXPECT_EQ(outcome.status, 0);
    }
}

TEST_F(RunTest, DisplayPrintsTheTemplateThenTheSuccessLine) {
    NiceMock<MockKaVenoSDK> sdk;
    attachReader(sdk, zarnReader());
    EXPECT_CALL(sdk, kvWriteDevCfgToFile(_)).WillOnce([](const char* path) {
        writeFile(path, "[Configuration 1]\nkey = 1\n");
        return int16_t{1};
    });
    const RunOutcome outcome = run(&sdk, {"-s", "-displayhwg"});
    // The output is the template verbatim followed by one timestamped info line, with nothing
    // before the template.
    EXPECT_THAT(outcome.out, ::testing::MatchesRegex(
                                 "\\[Configuration 1\\]\nkey = 1\n\\[[-0-9 :.]+\\] \\[info\\] "
                                 "Your operation is successfully executed\n"));
    // entries() also lists hidden names, so an empty folder means the run left nothing in the
    // working directory.
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(RunTest, IniLoadOnASingleBandReaderIsRefusedWithOrWithoutTheFile) {
    writeFile("blobs.ini", "[blobs]\n");
    // The file exists, is missing, or has the wrong extension, and the result is code 307 every
    // time, so the single-band refusal comes before any file check.
    for (const char* location : {"[blobs.ini]", "[missing.ini]", "[wrong.txt]"}) {
        SCOPED_TRACE(location);
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, singleBandReader());
        EXPECT_CALL(sdk, kvLoadIniFile(_)).Times(0);
        const RunOutcome outcome = run(&sdk, {"-i", "-loadini", "-f", location});
        EXPECT_EQ(outcome.codes, std::vector<int>{ErrorCode::IniRefusedSingleBand});
        EXPECT_THAT(outcome.out, endsWithError(307));
    }
}

// The single-band refusal does not extend to -s: a save still succeeds and prints the success line
// once.
TEST_F(RunTest, SecureCommandsStillWorkOnASingleBandReader) {
    NiceMock<MockKaVenoSDK> sdk;
    attachReader(sdk, singleBandReader());
    EXPECT_CALL(sdk, kvWriteDevCfgToSecureFile(savedInPrivateFolder("single.hwg+")))
        .WillOnce(writesSavedFile);
    const RunOutcome outcome = run(&sdk, {"-s", "-savehwg", "-f", "[single.hwg+]"});
    EXPECT_TRUE(outcome.codes.empty());
    EXPECT_EQ(countOf(outcome.out, kSuccessLine), 1);
}

TEST_F(RunTest, FailedOperationsReportTheirFirstCode) {
    writeFile("config.hwg+", "protected configuration\n");
    // Each case makes one library call fail and names the first code it must queue: a false reset
    // gives 7, a null part number 500, a load returning 0 with the last-library-error value below
    // 11, and a display returning -1 gives 99.
    const struct {
        std::vector<std::string> words;
        std::function<void(MockKaVenoSDK&)> expect;
        int code;
    } cases[] = {
        {{"-reset"},
         [](MockKaVenoSDK& sdk) { EXPECT_CALL(sdk, kaVenoPlusDflts()).WillOnce(Return(false)); },
         7},
        {{"-about"},
         [](MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kvGetPartNumberString()).WillOnce(Return(nullptr));
         },
         500},
        {{"-s", "-loadhwg", "-f", "[config.hwg+]"},
         [](MockKaVenoSDK& sdk) {
             EXPECT_CALL(sdk, kvReadDevCfgFromSecureFile(_)).WillOnce(Return(0));
             EXPECT_CALL(sdk, kvGetLastLibErr()).WillOnce(Return(0x91000000LL));
         },
         11},
        {{"-s", "-displayhwg"},
         [](MockKaVenoSDK& sdk) { EXPECT_CALL(sdk, kvWriteDevCfgToFile(_)).WillOnce(Return(-1)); },
         99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, zarnReader());
        // String queries a case does not override answer with text rather than a null pointer.
        ON_CALL(sdk, kvGetPartNumberString()).WillByDefault(Return("PN"));
        ON_CALL(sdk, kvGetVidPidVendorName()).WillByDefault(Return("Vendor"));
        c.expect(sdk);
        const RunOutcome outcome = run(&sdk, c.words);
        // ASSERT ends the whole test on an empty queue, since calling front() on it would be
        // invalid.
        ASSERT_FALSE(outcome.codes.empty());
        EXPECT_EQ(outcome.codes.front(), c.code);
        EXPECT_THAT(outcome.out, endsWithError(c.code));
        EXPECT_EQ(outcome.out.find(kSuccessLine), std::string::npos);
        EXPECT_EQ(outcome.status, 0);
    }
}

namespace {

// A malformed line after the main command, and every code it leaves queued
// (the first is the one reported).
struct ParseCase {
    // The words after the main command, where EXT and SUB are replaced per family.
    std::vector<std::string> rest;
    std::vector<int> secureCodes;  // after "-s"; empty: not applicable
    std::vector<int> iniCodes;     // after "-i"; empty: not applicable
};

// Replaces the first "EXT" in each word with ext; "[a.EXT.bak]" becomes "[a.hwg+.bak]" after -s,
// whose extension after the last dot is still bak.
std::vector<std::string> withExtension(const std::vector<std::string>& rest,
                                       const std::string& ext) {
    std::vector<std::string> words;
    // word is a copy, so rest itself is never changed.
    for (std::string word : rest) {
        const auto at = word.find("EXT");
        if (at != std::string::npos) {
            word.replace(at, 3, ext);
        }
        words.push_back(word);
    }
    return words;
}

}  // namespace

// The whole queue is compared, not just its first code: an empty rest after -s leaves 1, 101, 1,
// 1, while "-bogus" after -s leaves 101, 1, 1.
TEST_F(RunTest, MalformedSubCommandLinesLeaveTheirCodes) {
    writeFile("exists.hwg+", "x\n");
    writeFile("exists.ini", "x\n");
    // EXT stands for the family's extension: "hwg+" after -s, "ini" after -i;
    // SUB for its load sub-command.
    const ParseCase cases[] = {
        {{}, {1, 101, 1, 1}, {1, 301, 1, 1}},
        {{"-bogus"}, {101, 1, 1}, {301, 1, 1}},
        {{"SUB"}, {1, 102, 1, 1}, {1, 302, 1, 1}},
        {{"SUB", "-x"}, {102, 1, 1}, {302, 1, 1}},
        {{"SUB", "f", "[exists.EXT]"}, {102, 1, 1}, {302, 1, 1}},
        {{"SUB", "-f"}, {1, 106, 1, 1}, {1, 306, 1, 1}},
        {{"SUB", "-f", "exists.EXT"}, {106, 1, 1}, {306, 1, 1}},
        {{"SUB", "-f", "[exists.EXT"}, {106, 1, 1}, {306, 1, 1}},
        {{"SUB", "-f", "[exists", "EXT"}, {106, 1, 1}, {306, 1, 1}},
        {{"SUB", "-f", "[exists.txt]"}, {104, 1, 1}, {304, 1, 1}},
        {{"SUB", "-f", "[]"}, {104, 1, 1}, {304, 1, 1}},
        {{"SUB", "-f", "[a.EXT.bak]"}, {104, 1, 1}, {304, 1, 1}},
        {{"SUB", "-f", "[missing.EXT]"}, {103, 1, 1}, {303, 1, 1}},
        {{"SUB", "-f", "[EXT]"}, {103, 1, 1}, {303, 1, 1}},
        {{"SUB", "-f", "[My", "missing.EXT]"}, {103, 1, 1}, {303, 1, 1}},
        {{"-savehwg", "-f", "[exists.hwg+]"}, {100, 103, 1, 1}, {}},
        {{"-savehwg"}, {1, 102, 1, 1}, {}},
        {{"-loadblehwg", "-f", "[missing.hwg+]"}, {103, 1, 1}, {}},
        {{"-loadini", "-f", "[exists.ini]"}, {101, 1, 1}, {}},
        {{"-loadhwg", "-f", "[exists.hwg+]"}, {}, {301, 1, 1}},
        {{"-displayhwg"}, {}, {301, 1, 1}},
    };
    const struct {
        const char* main;
        const char* sub;
        const char* ext;
        bool secure;
    } families[] = {{"-s", "-loadhwg", "hwg+", true}, {"-i", "-loadini", "ini", false}};
    for (const auto& family : families) {
        for (const ParseCase& c : cases) {
            const std::vector<int>& expected = family.secure ? c.secureCodes : c.iniCodes;
            // Cases tied to one family, such as -loadhwg after -i, are skipped for the other
            // family.
            if (expected.empty()) {
                continue;
            }
            std::vector<std::string> words = {family.main};
            for (std::string word : withExtension(c.rest, family.ext)) {
                // SUB becomes the family's load sub-command; every other word is kept as it is
                // after EXT substitution.
                words.push_back(word == "SUB" ? family.sub : word);
            }
            SCOPED_TRACE(::testing::PrintToString(words));
            resetState();
            // Strict mock: only the connection queries allowed below may be called, each returning
            // the answers attachReader installed.
            StrictMock<MockKaVenoSDK> sdk;
            attachReader(sdk, zarnReader());
            EXPECT_CALL(sdk, kvSetDevTypeSrch(_)).Times(AnyNumber());
            EXPECT_CALL(sdk, kvUsbConnect()).Times(AnyNumber());
            EXPECT_CALL(sdk, kvGetDevCnt()).Times(AnyNumber());
            EXPECT_CALL(sdk, kvGetDevType()).Times(AnyNumber());
            EXPECT_CALL(sdk, kvGetDeviceID()).Times(AnyNumber());
            EXPECT_CALL(sdk, kvGetMaxConfig()).Times(AnyNumber());
            EXPECT_CALL(sdk, kvGetFWFilename()).Times(AnyNumber());
            // No file operation reaches the library.
            const RunOutcome outcome = run(&sdk, words);
            EXPECT_EQ(outcome.codes, expected);
            // The reported error is the first queued code.
            EXPECT_THAT(outcome.out, endsWithError(expected.front()));
        }
    }
}

TEST_F(RunTest, ExtensionTestIgnoresLetterCaseAndLooksAfterTheLastDot) {
    // "a.ini.hwg+" is accepted because only the part after the last dot counts, and letter case is
    // ignored in the extension.
    const char* accepted[] = {"a.HWG+", "a.Hwg+", "a.ini.hwg+"};
    for (const char* name : accepted) {
        SCOPED_TRACE(name);
        writeFile(name, "x\n");
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, zarnReader());
        EXPECT_CALL(sdk, kvReadDevCfgFromSecureFile(StrEq(name))).WillOnce(Return(1));
        const RunOutcome outcome =
            run(&sdk, {"-s", "-loadhwg", "-f", "[" + std::string(name) + "]"});
        EXPECT_TRUE(outcome.codes.empty());
    }
    // The -i family also accepts upper-case command, flag and extension.
    writeFile("b.INI", "x\n");
    resetState();
    NiceMock<MockKaVenoSDK> sdk;
    attachReader(sdk, zarnReader());
    EXPECT_CALL(sdk, kvLoadIniFile(StrEq("b.INI"))).WillOnce(Return(1));
    EXPECT_TRUE(run(&sdk, {"-I", "-LOADINI", "-F", "[b.INI]"}).codes.empty());
}

TEST_F(RunTest, SaveNeverReplacesAnythingAlreadyAtThePath) {
    // A link to nowhere is not readable, yet something is there.
    std::filesystem::create_symlink("nowhere.hwg+", "link.hwg+");
    std::filesystem::create_directory("folder.hwg+");
    for (const char* name : {"link.hwg+", "folder.hwg+"}) {
        SCOPED_TRACE(name);
        resetState();
        NiceMock<MockKaVenoSDK> sdk;
        attachReader(sdk, zarnReader());
        // Neither a dangling link nor a directory reaches the library; both give the same codes as
        // saving over an existing file.
        EXPECT_CALL(sdk, kvWriteDevCfgToSecureFile(_)).Times(0);
        const RunOutcome outcome =
            run(&sdk, {"-s", "-savehwg", "-f", "[" + std::string(name) + "]"});
        EXPECT_EQ(outcome.codes, (std::vector<int>{100, 103, 1, 1}));
    }
}

TEST_F(RunTest, InvokerNumbersMainCommands) {
    NiceMock<MockKaVenoSDK> sdk;
    Invoker invoker(Utility::getUtilityInstance(Logger::getLoggerInstance()), &sdk);
    // The upper-case spellings map to their commands, while lower-case "-s" and "-HELP" give None
    // and queue code 1 each.
    EXPECT_EQ(invoker.checkMainCommand("-S"), MainCommand::Secure);
    EXPECT_EQ(invoker.checkMainCommand("-I"), MainCommand::Ini);
    EXPECT_EQ(invoker.checkMainCommand("-ABOUT"), MainCommand::About);
    EXPECT_EQ(invoker.checkMainCommand("-RESET"), MainCommand::Reset);
    EXPECT_TRUE(queuedCodes().empty());
    EXPECT_EQ(invoker.checkMainCommand("-s"), MainCommand::None);
    EXPECT_EQ(invoker.checkMainCommand("-HELP"), MainCommand::None);
    EXPECT_EQ(queuedCodes(), (std::vector<int>{1, 1}));
    // Empties the queue so the next check sees only the platform code.
    clearQueue();
    // Secure is refused here with a return of 0 and NotSupportedOnPlatform queued.
    EXPECT_EQ(invoker.checkCommandForLinuxMac(MainCommand::Secure), 0);
    EXPECT_EQ(queuedCodes(), std::vector<int>{ErrorCode::NotSupportedOnPlatform});
}
