// The library facade over the real library: one instance, and each result
// keeps the width and sign the tool's checks and report rely on.
#include "about.h"
#include "kaVenoSDK.h"

#include <kaVenoAPI.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Puts one connected multi-configuration kaVeno reader at entry 0 of the
// library's device table and puts the table back afterwards.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = std::make_unique<tsDevDat>(DevDat[0]);
        savedCount = iDevsFnd;
        savedActive = iActDev;
        savedUnsupported = GetUnsupportedProductErrorCode();
        DevDat[0] = tsDevDat{};
        iDevsFnd = 0;
        iActDev = 0;
    }
    void TearDown() override {
        DevDat[0] = *saved;
        iDevsFnd = savedCount;
        iActDev = savedActive;
        SetUnsupportedProductErrorCode(savedUnsupported);
    }

    tsDevDat& addPlusReader() {
        tsDevDat& entry = DevDat[0];
        entry.bInUse = 1;
        entry.iProduct = KAVENO_PRODUCT_KAVENO;
        entry.iPlusState = 2;
        iDevsFnd = 1;
        return entry;
    }

    IKaVenoSDK* sdk = KaVenoSDK::getKaVenoInstance();

private:
    std::unique_ptr<tsDevDat> saved;
    int16_t savedCount = 0;
    int16_t savedActive = 0;
    int16_t savedUnsupported = 0;
};

}  // namespace

TEST_F(FacadeTest, OneInstance) {
    EXPECT_EQ(KaVenoSDK::getKaVenoInstance(), KaVenoSDK::getKaVenoInstance());
    EXPECT_EQ(KaVenoSDK::kaVenoSDKInstance, KaVenoSDK::getKaVenoInstance());
}

TEST_F(FacadeTest, SixteenBitWordsKeepAllTheirBits) {
    tsDevDat& reader = addPlusReader();
    reader.iMaxConfig = 0xFFFF;
    reader.iLUID = 0xFFFF;
    reader.iDID = 0x0813;
    EXPECT_EQ(sdk->kvGetMaxConfig(), 65535);
    EXPECT_EQ(sdk->kvGetDevCnt(), 1);
    EXPECT_EQ(sdk->kvGetDeviceID(), 0x0813);
    About about(sdk);
    EXPECT_EQ(about.getMaximumConfiguartion(), 65536);
    EXPECT_EQ(about.getLUID(), "65535/0xFFFF");
    EXPECT_EQ(about.getUSBFirmware(), "0.8.1.3");
}

TEST_F(FacadeTest, VersionWordsAndErrorWordPassUnchanged) {
    tsDevDat& reader = addPlusReader();
    reader.iFWVersion[0][0] = static_cast<int32_t>(0xF1020304u);
    reader.lLastLibErr = 0x91000000LL;
    EXPECT_EQ(sdk->kvGetFirmwareVersion(0, 0), int64_t{0xF1020304});
    EXPECT_EQ(sdk->kvGetFirmwareVersion(0, 1), 0);
    EXPECT_EQ(sdk->kvGetLastLibErr(), 0x91000000LL);
    About about(sdk);
    EXPECT_EQ(about.getFirmwareVersionAsString(0, 0), "241.2.3.4");
}

TEST_F(FacadeTest, ResetResultsAreTrueForAnyNonZeroValue) {
    // Without a device both exports answer with the unsupported-product code.
    const struct {
        int16_t code;
        bool expected;
    } cases[] = {{0, false}, {1, true}, {-1, true}, {-32768, true}, {256, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SetUnsupportedProductErrorCode(c.code);
        EXPECT_EQ(sdk->kvResetFactoryDefaults(), c.expected);
        EXPECT_EQ(sdk->kaVenoPlusDflts(), c.expected);
    }
}
