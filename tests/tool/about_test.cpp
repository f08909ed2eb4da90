// The "-about" report: row values and formats, rows left out, code 500.
#include "about.h"
#include "errorCodes.h"
#include "tool_test_support.h"
#include "utility.h"

#include <map>
#include <utility>

using namespace toolTest;
using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;

namespace {

// A reader as the report sees it; version words per (CPU, image kind).
struct ReportReader {
    // The defaults describe the reader of the first report test: 3 is printed as "Maximum
    // Configuration:- 4", and with this value the report has the ESN, filename and full-version
    // rows and a build number after the CPU0 version, while the tests with 0 and 65535 expect
    // those rows and the build number left out.
    uint16_t maxConfig = 3;
    const char* partNumber = "PN-4711";
    const char* fileName = "Z2AB0100";
    uint16_t firmwareWord = 0x0A13;
    const char* fullVersion = "1.2.3.4-5678";
    const char* vendor = "Velotra";
    const char* esn = "E0001234";
    // Printed as decimal, a slash, then four upper-case hex digits: 171 gives "171/0x00AB". Unlike
    // a zero firmware word, a zero LUID still prints ("0/0x0000").
    uint16_t luid = 171;
    std::map<std::pair<int, int>, int64_t> versions = {
        {{0, 0}, 0x01020304},
        {{2, 0}, 0x00010203},
        {{2, 1}, 0x00000001},
    };
};

// ON_CALL on a NiceMock only sets default answers, so the report may call these getters any number
// of times and in any order, and a getter not listed here does not fail the test.
void install(NiceMock<MockKaVenoSDK>& sdk, const ReportReader& reader) {
    ON_CALL(sdk, kvGetMaxConfig()).WillByDefault(Return(reader.maxConfig));
    ON_CALL(sdk, kvGetPartNumberString()).WillByDefault(Return(reader.partNumber));
    // The three out-parameters are filled with 7, 7 and 2, which the report joins with dots into
    // "7.7.2". The 1 is the call's own result.
    ON_CALL(sdk, kvGetLibVersion(_, _, _))
        .WillByDefault(DoAll(SetArgPointee<0>(int16_t{7}), SetArgPointee<1>(int16_t{7}),
                             SetArgPointee<2>(int16_t{2}), Return(1)));
    // An empty suffix leaves the SDK version bare. LibraryVersionCarriesItsSuffix shows that a
    // non-empty suffix is appended and that null is treated like empty.
    ON_CALL(sdk, kvgetLibraryVersion_Beta()).WillByDefault(Return(""));
    ON_CALL(sdk, kvGetFWFilename()).WillByDefault(Return(reader.fileName));
    ON_CALL(sdk, kvGetDeviceID()).WillByDefault(Return(static_cast<int16_t>(reader.firmwareWord)));
    ON_CALL(sdk, kvGetFullFWVersion()).WillByDefault(Return(reader.fullVersion));
    ON_CALL(sdk, kvGetVidPidVendorName()).WillByDefault(Return(reader.vendor));
    ON_CALL(sdk, kvGetESN()).WillByDefault(Return(reader.esn));
    ON_CALL(sdk, kvGetLUID()).WillByDefault(Return(static_cast<int16_t>(reader.luid)));
    // The map is copied into the action so that the action does not depend on the reader outliving
    // install. LibraryVersionCarriesItsSuffix passes a temporary reader that ends before the mock
    // is used.
    const auto versions = reader.versions;
    ON_CALL(sdk, kvGetFirmwareVersion(_, _)).WillByDefault([versions](int16_t cpu, int16_t kind) {
        auto found = versions.find({cpu, kind});
        return found == versions.end() ? int64_t{0} : found->second;
    });
}

// The three things a report run leaves: what went to stdout, the lines the logger wrote to its
// main file, and the error codes queued during the run.
struct Report {
    std::string out;
    std::vector<std::string> fileLines;
    std::vector<int> codes;
};

// Each run gets a fresh mock and logger, so neither codes nor file lines carry over from another
// test.
Report runReport(const ReportReader& reader) {
    NiceMock<MockKaVenoSDK> sdk;
    install(sdk, reader);
    RecordingLogger logger;
    Utility utility(&logger);
    Report report;
    report.out = captureStdout([&] { utility.displayAboutMenu(&sdk); });
    report.fileLines = logger.fileLines;
    // drain empties the queue into a vector, so the codes are compared in the order they were
    // pushed.
    report.codes = drain(logger.errorQueue);
    return report;
}

}  // namespace

TEST(AboutReport, ZarnFissReaderShowsEveryRowItHas) {
    const Report report = runReport(ReportReader{});
    // The CPU0 build number "5678" is the part of fullVersion after its single hyphen, placed
    // after a space. Both CPU2 rows come from the {2,0} and {2,1} words.
    EXPECT_EQ(report.out,
              "\nAbout Information:-\n"
              "Part-Number          :- PN-4711\n"
              "SDK-Version          :- 7.7.2\n"
              "Firmware Filename    :- Z2AB0100\n"
              "USB-Firmware         :- 0.10.1.3\n"
              "Maximum Configuration:- 4\n"
              "CPU0-Application     :- 1.2.3.4 5678\n"
              "CPU2-Application     :- 0.1.515\n"
              "CPU2-Boot Loader     :- 0.0.1\n"
              "Full Firmware Version:- 1.2.3.4-5678\n"
              "Vendor Name          :- Velotra\n"
              "ESN                  :- E0001234\n"
              "LUID                 :- 171/0x00AB\n");
    EXPECT_TRUE(report.codes.empty());
    // Every printed row is also in the main log, without its line end.
    ASSERT_EQ(report.fileLines.size(), 12u);
    EXPECT_EQ(report.fileLines.front(), "Part-Number          :- PN-4711");
    EXPECT_EQ(report.fileLines.back(), "LUID                 :- 171/0x00AB");
}

TEST(AboutReport, SingleBandReaderHasNoZarnRowsAndABlankAfterItsVersion) {
    ReportReader reader;
    reader.maxConfig = 0;
    reader.firmwareWord = 0x0813;
    reader.luid = 0;
    reader.versions = {{{0, 0}, 0x00080103}, {{1, 2}, 0x01000000}};
    const Report report = runReport(reader);
    EXPECT_EQ(report.out,
              "\nAbout Information:-\n"
              "Part-Number          :- PN-4711\n"
              "SDK-Version          :- 7.7.2\n"
              "USB-Firmware         :- 0.8.1.3\n"
              "Maximum Configuration:- 1\n"
              "CPU0-Application     :- 0.8.1.3 \n"
              "CPU1-RF Modem        :- 1.0.0.0\n"
              "Vendor Name          :- Velotra\n"
              "LUID                 :- 0/0x0000\n");
    EXPECT_TRUE(report.codes.empty());
}

// A null part number, an empty vendor name and a zero firmware word each push one 500 and drop
// their own row. The rows that do not depend on them still print.
TEST(AboutReport, MissingRequiredValuesPush500EachButTheRestPrints) {
    ReportReader reader;
    reader.partNumber = nullptr;
    reader.vendor = "";
    reader.firmwareWord = 0;
    const Report report = runReport(reader);
    EXPECT_EQ(report.codes, (std::vector<int>{500, 500, 500}));
    EXPECT_EQ(report.out.find("Part-Number"), std::string::npos);
    EXPECT_EQ(report.out.find("USB-Firmware"), std::string::npos);
    EXPECT_EQ(report.out.find("Vendor Name"), std::string::npos);
    EXPECT_NE(report.out.find("SDK-Version          :- 7.7.2\n"), std::string::npos);
    EXPECT_NE(report.out.find("LUID                 :- 171/0x00AB\n"), std::string::npos);
}

TEST(AboutReport, MaximumConfigurationIsTheUnsignedIndexPlusOne) {
    ReportReader reader;
    // The value is read unsigned before one is added: 65535 + 1 = 65536. A signed 16-bit reading
    // would have given 0.
    reader.maxConfig = 65535;
    const Report report = runReport(reader);
    EXPECT_NE(report.out.find("Maximum Configuration:- 65536\n"), std::string::npos);
    // Not a four-configuration reader: no Zarn/Fiss rows, no build number.
    EXPECT_EQ(report.out.find("ESN"), std::string::npos);
    EXPECT_NE(report.out.find("CPU0-Application     :- 1.2.3.4 \n"), std::string::npos);
}

TEST(AboutReport, LibraryVersionCarriesItsSuffix) {
    NiceMock<MockKaVenoSDK> sdk;
    install(sdk, ReportReader{});
    ON_CALL(sdk, kvgetLibraryVersion_Beta()).WillByDefault(Return("-beta"));
    About about(&sdk);
    EXPECT_EQ(about.getSdkVersion(), "7.7.2-beta");
    // A null suffix gives the same text as an empty one.
    ON_CALL(sdk, kvgetLibraryVersion_Beta()).WillByDefault(Return(nullptr));
    EXPECT_EQ(about.getSdkVersion(), "7.7.2");
}

// The expectations follow std::getline semantics. Empty input gives no parts. A trailing delimiter
// adds no empty last part ("a-" gives {"a"}), but a leading one gives an empty first part ("-a"
// gives {"", "a"}).
TEST(AboutFormats, SplitStringReadsLikeGetline) {
    NiceMock<MockKaVenoSDK> sdk;
    About about(&sdk);
    using Parts = std::vector<std::string>;
    EXPECT_EQ(about.splitString("", '-'), Parts{});
    EXPECT_EQ(about.splitString("a", '-'), Parts{"a"});
    EXPECT_EQ(about.splitString("a-b", '-'), (Parts{"a", "b"}));
    EXPECT_EQ(about.splitString("a-b-c", '-'), (Parts{"a", "b", "c"}));
    EXPECT_EQ(about.splitString("a-", '-'), Parts{"a"});
    EXPECT_EQ(about.splitString("-a", '-'), (Parts{"", "a"}));
}

TEST(AboutFormats, BuildNumberOnlyFromExactlyOneHyphen) {
    NiceMock<MockKaVenoSDK> sdk;
    About about(&sdk);
    // The second part is returned only when splitString yields exactly two parts. Otherwise the
    // input comes back unchanged. "1.2-" splits into one part and stays as it is, while "-5678"
    // splits into {"", "5678"} and gives "5678".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"1.2.3.4-5678", "5678"}, {"1.2.3.4", "1.2.3.4"},
        {"1-2-3", "1-2-3"}, {"1.2-", "1.2-"},  // one part only
        {"-5678", "5678"},                     // empty first part and the build number
    };
    for (const auto& [full, expected] : cases) {
        EXPECT_EQ(about.addSvnNumber(full), expected) << full;
    }
    // An empty version gives "" whatever the full string is. Otherwise the result is the version,
    // a space, then addSvnNumber of the full string: "x-99" adds "99", and "" adds nothing, which
    // leaves the trailing space.
    EXPECT_EQ(about.getCorrectVersion("", "1-2"), "");
    EXPECT_EQ(about.getCorrectVersion("1.2.3.4", ""), "1.2.3.4 ");
    EXPECT_EQ(about.getCorrectVersion("1.2.3.4", "x-99"), "1.2.3.4 99");
}

TEST(AboutFormats, VersionWords) {
    NiceMock<MockKaVenoSDK> sdk;
    About about(&sdk);
    // The map is captured by reference, so each later assignment changes what the mock answers
    // without setting the action again.
    std::map<std::pair<int, int>, int64_t> words;
    ON_CALL(sdk, kvGetFirmwareVersion(_, _)).WillByDefault([&words](int16_t cpu, int16_t kind) {
        auto found = words.find({cpu, kind});
        return found == words.end() ? int64_t{0} : found->second;
    });

    words = {{{0, 0}, 0x01020304}, {{1, 1}, 0xFFFEFDFC}};
    EXPECT_EQ(about.getFirmwareVersionAsString(0, 0), "1.2.3.4");
    EXPECT_EQ(about.getFirmwareVersionAsString(1, 1), "255.254.253.252");
    EXPECT_EQ(about.getFirmwareVersionAsString(0, 2), "0.0.0.0");
    EXPECT_EQ(about.getCpu0RfModem(), "");

    struct BleCase {
        int64_t application, bootLoader;
        int16_t kind;
        std::string expected;
    } bleCases[] = {
        {0x00010203, 0x00000001, 0, "0.1.515"},
        {0x00010203, 0, 0, "0.1.2.3"},
        {0x01020304, 0x00000007, 0, "1.2.772"},
        {0, 0x00000001, 1, "0.0.1"},
        {0, 0, 1, "0.0.0"},
        {0xAB12FFFF, 1, 0, "171.18.65535"},
    };
    // Kind 0 uses the three-field form (byte, byte, low 16 bits) only when the boot-loader word
    // {2,1} is non-zero: 0x01020304 with 7 gives 1.2.772, since 0x0304 = 772. With a zero
    // boot-loader word the same application word gives four byte fields. Kind 1 always uses three
    // fields, so 0 gives "0.0.0".
    for (const BleCase& c : bleCases) {
        words = {{{2, 0}, c.application}, {{2, 1}, c.bootLoader}};
        EXPECT_EQ(about.getBleFWVersionAsString(2, c.kind), c.expected)
            << std::hex << c.application << " " << c.bootLoader;
    }
    // The CPU2 boot-loader getter answers "" for a zero word but "0.0.1" for 1, unlike
    // getBleFWVersionAsString, which prints "0.0.0" for zero.
    words = {{{2, 1}, 0}};
    EXPECT_EQ(about.getCpu2Bootloader(), "");
    words = {{{2, 1}, 1}};
    EXPECT_EQ(about.getCpu2Bootloader(), "0.0.1");
}

TEST(AboutFormats, UsbFirmwareAndLuid) {
    NiceMock<MockKaVenoSDK> sdk;
    About about(&sdk);
    const std::pair<uint16_t, std::string> words[] = {
        {0x0813, "0.8.1.3"}, {0x0A13, "0.10.1.3"}, {0xFFFF, "15.15.15.15"}, {0, ""}};
    for (const auto& [word, expected] : words) {
        // WillOnce inside the loop checks that each getUSBFirmware reads the device ID exactly
        // once.
        EXPECT_CALL(sdk, kvGetDeviceID()).WillOnce(Return(static_cast<int16_t>(word)));
        EXPECT_EQ(about.getUSBFirmware(), expected);
    }
    const std::pair<uint16_t, std::string> luids[] = {
        {0, "0/0x0000"}, {171, "171/0x00AB"}, {65535, "65535/0xFFFF"}, {0x8000, "32768/0x8000"}};
    for (const auto& [luid, expected] : luids) {
        EXPECT_CALL(sdk, kvGetLUID()).WillOnce(Return(static_cast<int16_t>(luid)));
        EXPECT_EQ(about.getLUID(), expected);
    }
}
