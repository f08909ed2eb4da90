// Identity and firmware information against simulated readers: version
// words and the version table, chunked text queries, ESN, exported getters.
#include "usb_sim_env.h"

#include "protocol/identity.h"
#include "sim/zarn_reader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kaveno::sim::Match;
using kaveno::sim::Report;
using kaveno::test::UsbSimEnv;

// Each test builds a fresh simulation from a comma-separated list of reader models. connect
// requires the connection call to return 1.
struct IdentityTest : ::testing::Test {
    std::unique_ptr<UsbSimEnv> env;
    void connect(const std::string& models) {
        env = std::make_unique<UsbSimEnv>(models);
        ASSERT_EQ(env->connectAndForget(), 1);
    }
    kaveno::sim::KaVenoReader& reader(size_t i = 0) { return env->reader(i); }
    // Model 0 seen as a ZarnReader, so tests can set and read firmware words directly on the
    // simulated reader.
    kaveno::sim::ZarnReader& zarn() { return env->sim->model<kaveno::sim::ZarnReader>(0); }
    void TearDown() override { env.reset(); }
};

TEST_F(IdentityTest, VersionWordIsTheFourAnswerBytesAfterTheEcho) {
    connect("zarn");
    zarn().setFirmwareWord(1, 2, 0x01020304);
    // The request carries row 1 and word 2 in bytes 2 and 3. The four answer bytes after the echo
    // give 0x01020304, which is returned and also stored in the version table.
    EXPECT_EQ(kaveno_SendGetFirmwareVersion(1, 2), 0x01020304u);
    EXPECT_EQ(DevDat[0].iFWVersion[1][2], 0x01020304);
    const std::vector<Report> asked = reader().requests(0x89, 0x03);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (Report{0x89, 0x03, 1, 2, 0, 0, 0, 0}));
}

TEST_F(IdentityTest, VersionAnswerWithoutEchoYieldsZeroAndEndsTheRow) {
    connect("zarn");
    // Only the first version answer of this request lacks its echo. That breaks row 0 after its
    // first word, while row 1 is still read normally.
    reader().breakEchoes(1, Match::request(0x89, 0x03));
    EXPECT_EQ(SendGetFWVersion(), 1);
    EXPECT_EQ(GetFirmwareVersion(0, 0), 0);
    EXPECT_EQ(GetFirmwareVersion(0, 1), 0);
    EXPECT_EQ(static_cast<uint32_t>(GetFirmwareVersion(1, 0)), zarn().firmwareWord(1, 0));
    // Row 0 stopped after its first word; rows 1 and 2 stop at their first 0.
    size_t row0 = 0;
    // Byte 2 of each request is the row, so this counts the requests made for row 0.
    for (const Report& r : reader().requests(0x89, 0x03)) row0 += r[2] == 0;
    EXPECT_EQ(row0, 1u);
}

TEST_F(IdentityTest, DroppedVersionAnswerSetsTheQueryBit) {
    connect("zarn");
    DevDat[0].lLastLibErr = 0;
    reader().refuseAnswers(1, Match::request(0x89, 0x03));
    // A dropped answer makes the query return 0 and sets KV_ERR_COMMAND_FAILED in the device's
    // error word.
    EXPECT_EQ(kaveno_SendGetFirmwareVersion(0, 0), 0u);
    EXPECT_EQ(DevDat[0].lLastLibErr, KV_ERR_COMMAND_FAILED);
    // A refused request sets no bit.
    DevDat[0].lLastLibErr = 0;
    // Six refused requests make the send fail before any answer arrives. In that case the error
    // word stays 0.
    reader().refuseRequests(6, Match::request(0x89, 0x03));
    EXPECT_EQ(kaveno_SendGetFirmwareVersion(0, 0), 0u);
    EXPECT_EQ(DevDat[0].lLastLibErr, 0);
}

TEST_F(IdentityTest, VersionArgumentsOutsideTheTable) {
    connect("zarn");
    // Each pair lies outside the table in turn: row 3, word 5, a negative row and a negative word.
    // GetFirmwareVersion returns 0 for each.
    for (auto [p, i] : {std::pair{3, 0}, std::pair{0, 5}, std::pair{-1, 0}, std::pair{0, -1}})
        EXPECT_EQ(GetFirmwareVersion(static_cast<int16_t>(p), static_cast<int16_t>(i)), 0)
            << p << i;
    // Asking with arguments outside the table stores within it, at the row
    // and word that the arguments give modulo the table's size.
    reader().answerWith({0x89, 0x03, 0xFE, 0x07, 0, 0, 0, 9}, 1, Match::request(0x89, 0x03));
    // The table has 3 rows of 5 words. Row -2 and word 7 land in slot [1][2], and the 9 from the
    // last answer byte is both returned and stored there.
    EXPECT_EQ(kaveno_SendGetFirmwareVersion(-2, 7), 9u);
    EXPECT_EQ(DevDat[0].iFWVersion[1][2], 9);
}

TEST_F(IdentityTest, SingleConfigurationReaderHasNoVersionTable) {
    connect("legacy");
    // A single-configuration reader still reports success here. It is sent no 0x89 request, and
    // every version word stays 0.
    EXPECT_EQ(SendGetFWVersion(), 1);
    EXPECT_TRUE(reader().requests(0x89).empty());
    EXPECT_EQ(GetFirmwareVersion(0, 0), 0);
    for (const auto& row : DevDat[0].iFWVersion)
        for (int w = 0; w < 5; ++w) EXPECT_EQ(row[w], 0);
}

TEST_F(IdentityTest, VersionTablesOfEveryDeviceAreRefreshed) {
    connect("zarn,legacy");
    zarn().setFirmwareWord(2, 0, 0x0A0B0C0D);
    SetActDev(1);
    // The call refreshes the tables of both devices. It is called with device 1 active and leaves
    // device 0 active afterwards.
    EXPECT_EQ(SendGetFWVersion(), 1);
    EXPECT_EQ(GetActDev(), 0);
    EXPECT_EQ(GetFirmwareVersion(2, 0), 0x0A0B0C0D);
}

TEST_F(IdentityTest, TextQueriesFailAsAWhole) {
    struct Case {
        const char* name;
        char* (*query)();
        int sub;
        bool clearsError;
        int64_t bit;
    };
    // The file-name and full-version queries clear the error word before setting their bit. The
    // part-number and serial-number queries OR their bit into what is already there. For the part
    // number the expected word is 0x1 | KV_ERR_READ_FAILED.
    const Case cases[] = {
        {"file name", kaveno_GetFWFilename, 0x04, true, KV_ERR_FW_FILENAME},
        {"full version", kaveno_GetFullFWVersion, 0x04, true, KV_ERR_FULL_FW_VERSION},
        {"part number", kaveno_getPartNumberString, 0x01, false, KV_ERR_READ_FAILED},
        {"serial number", [] { return kaveno_getStrings(2); }, 0x04, false, KV_ERR_READ_FAILED},
    };
    connect("zarn");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The query must first succeed, showing that only the refused answer below makes it fail.
        ASSERT_NE(c.query(), nullptr);
        DevDat[0].lLastLibErr = 0x1;
        reader().refuseAnswers(1, Match::request(0x8C, c.sub));
        EXPECT_EQ(c.query(), nullptr);
        EXPECT_EQ(DevDat[0].lLastLibErr, (c.clearsError ? 0 : 0x1) | c.bit);
    }
}

TEST_F(IdentityTest, TextQueriesSendTheirChunkRequests) {
    connect("zarn");
    // The file name takes eight requests of 0x8C 0x04, each with string number 7 in byte 2 and
    // chunk index 0 to 7 in byte 3.
    ASSERT_STREQ(kaveno_GetFWFilename(), "Z2KV0251.bin");
    std::vector<Report> asked = reader().requests(0x8C, 0x04);
    ASSERT_EQ(asked.size(), 8u);
    for (size_t c = 0; c < 8; ++c)
        EXPECT_EQ(asked[c], (Report{0x8C, 0x04, 0x07, static_cast<uint8_t>(c)}));
    reader().clearTraffic();
    // The part number takes three 0x8C 0x01 requests, and the third carries 2 in byte 2.
    ASSERT_STREQ(kaveno_getPartNumberString(), "KVZ2-4000-U1");
    asked = reader().requests(0x8C, 0x01);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], (Report{0x8C, 0x01, 2, 0}));
}

TEST_F(IdentityTest, FileNameOfSixtyFourCharactersStaysTerminated) {
    connect("zarn");
    // A name filling all 64 characters must still come back terminated, with a length of exactly
    // 64.
    reader().setDeviceString(7, std::string(64, 'N'));
    // A reader answering non-text bytes in every chunk.
    reader().answerWith({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3,
                        Match::request(0x8C, 0x01));
    const char* name = kaveno_GetFWFilename();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::strlen(name), 64u);
    const char* part = kaveno_getPartNumberString();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::strlen(part), 24u);
}

TEST_F(IdentityTest, DeviceStringGettersGiveTextOrEmpty) {
    connect("zarn");
    EXPECT_STREQ(GetSerialNumber(), "ZS21000473");
    EXPECT_STREQ(GetPlatformType(), "Zarn KV-4000");
    EXPECT_STREQ(GetBuildDate(), "2024-03-18");
    EXPECT_STREQ(GetCopyrightInfo(), "(c) Velotra");
    EXPECT_STREQ(GetCPUInfo(), "CPU0 M4F CPU1 M0+");
    // Each getter asks 0x8C 0x04 for its own string number, starting at chunk 0 in byte 3. In call
    // order these are 2, 3, 5, 6 and 8.
    std::vector<int> numbers;
    for (const Report& r : reader().requests(0x8C, 0x04))
        if (r[3] == 0) numbers.push_back(r[2]);
    EXPECT_EQ(numbers, (std::vector<int>{2, 3, 5, 6, 8}));
    // With a silent reader each getter returns an empty string, never a null pointer.
    reader().setSilent(true);
    for (char* (*getter)() :
         {GetSerialNumber, GetPlatformType, GetBuildDate, GetCopyrightInfo, GetCPUInfo}) {
        const char* text = getter();
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
}

TEST_F(IdentityTest, StoredTextsNeedAValidActiveDevice) {
    connect("zarn");
    EXPECT_STREQ(GetFWFilename(), "Z2KV0251.bin");
    // Index 3 lies outside a one-device table, so the stored-text getters return nullptr. It is
    // reset to 0 before the test ends.
    iActDev = 3;
    EXPECT_EQ(GetFWFilename(), nullptr);
    EXPECT_EQ(GetFullFWVersion(), nullptr);
    EXPECT_EQ(getPartNumberString(), nullptr);
    iActDev = 0;
}

TEST_F(IdentityTest, PartNumberCharacterByCharacter) {
    connect("zarn");
    const std::string part = "KVZ2-4000-U1";
    std::string built;
    for (int16_t i = 0; i < static_cast<int16_t>(part.size()); ++i)
        built += getPartNumberString_char(i);
    EXPECT_EQ(built, part);
    // The index equal to the text's length returns the terminator. Larger and negative indexes
    // also return 0.
    EXPECT_EQ(getPartNumberString_char(static_cast<int16_t>(part.size())), 0);
    EXPECT_EQ(getPartNumberString_char(100), 0);
    EXPECT_EQ(getPartNumberString_char(-1), 0);
    // A device without a part number: index 0 empties the copy.
    DevDat[0].szPartNumber[0] = '\0';
    EXPECT_EQ(getPartNumberString_char(0), 0);
    EXPECT_EQ(getPartNumberString_char(1), 0);
}

TEST_F(IdentityTest, EsnOfANewerUsbReader) {
    connect("zarn");
    const char* esn = getESN();
    ASSERT_NE(esn, nullptr);
    EXPECT_STREQ(esn, "5A52000173E94C1D");
    // The ESN comes from four 0x8C 0x05 requests and is returned as sixteen hex characters.
    EXPECT_EQ(reader().requests(0x8C, 0x05).size(), 4u);
    reader().refuseAnswers(1, Match::request(0x8C, 0x05));
    EXPECT_EQ(getESN(), nullptr);
    EXPECT_EQ(GetLastLibErr(), KV_ERR_COMMAND_FAILED);
}

TEST_F(IdentityTest, EsnOnlyForNewerUsbReadersOfTheFamily) {
    connect("legacy");
    // An older reader: the beeper-volume query is refused, one configuration.
    EXPECT_EQ(getESN(), nullptr);
    EXPECT_TRUE(reader().requests(0x8C, 0x05).empty());
    reader().clearTraffic();
    DevDat[0].iDevType = 1;
    EXPECT_EQ(getESN(), nullptr);
    EXPECT_TRUE(reader().traffic().empty());
    DevDat[0].iDevType = 0;
    DevDat[0].iProduct = KAVENO_PRODUCT_LUMARO;
    EXPECT_EQ(getESN(), nullptr);
    DevDat[0].iProduct = KAVENO_PRODUCT_KAVENO;
}

TEST(IdentityOnSerial, QueriesFailWithoutAPort) {
    kaveno::test::TableGuard table;
    tsDevDat& dev = kaveno::test::addDevice(KAVENO_PRODUCT_KAVENO, 2, 3);
    // iDevType 1 with no port open makes the queries fail while leaving the error word at 0. The
    // serial-number getter returns an empty string.
    dev.iDevType = 1;
    EXPECT_EQ(kaveno_SendGetFirmwareVersion(0, 0), 0u);
    EXPECT_EQ(kaveno_GetFWFilename(), nullptr);
    EXPECT_EQ(dev.lLastLibErr, 0);
    EXPECT_STREQ(GetSerialNumber(), "");
}

}  // namespace
