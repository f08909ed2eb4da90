// Factory reset: which library calls, in which order, and the outcome.
#include "errorCodes.h"
#include "reset.h"
#include "tool_test_support.h"
#include "utility.h"

using namespace toolTest;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;

class ResetTest : public ToolStateTest {};

// Index 0 selects kvResetFactoryDefaults alone; the strict mock and InSequence together reject any
// other call or any other order.
TEST_F(ResetTest, SingleConfigurationUsesOnlyTheFactoryReset) {
    for (bool outcome : {true, false}) {
        SCOPED_TRACE(outcome);
        resetState();
        StrictMock<MockKaVenoSDK> sdk;
        {
            InSequence order;
            EXPECT_CALL(sdk, kvGetMaxConfig()).WillOnce(Return(0));
            EXPECT_CALL(sdk, kvResetFactoryDefaults()).WillOnce(Return(outcome));
        }
        Reset reset(&sdk);
        // Starts opposite to the expected value, so the check below can pass only if
        // resetFactoryDefaults assigned the result.
        bool result = !outcome;
        const std::string out = captureStdout([&] { result = reset.resetFactoryDefaults(); });
        EXPECT_EQ(result, outcome);
        // The reset prints the success line itself, once on success and not at all on failure, and
        // ResetFailed is the only code queued on failure.
        EXPECT_EQ(countOf(out, kSuccessLine), outcome ? 1 : 0);
        EXPECT_EQ(queuedCodes(),
                  outcome ? std::vector<int>{} : std::vector<int>{ErrorCode::ResetFailed});
    }
}

TEST_F(ResetTest, SeveralConfigurationsRestoreThenReadThenWriteWhateverTheOutcome) {
    for (bool outcome : {true, false}) {
        SCOPED_TRACE(outcome);
        resetState();
        StrictMock<MockKaVenoSDK> sdk;
        {
            InSequence order;
            // A nonzero index takes the other path: kaVenoPlusDflts, then kvReadCfg, then
            // kvWriteCfg, and the last two are made even when the defaults call fails.
            EXPECT_CALL(sdk, kvGetMaxConfig()).WillOnce(Return(3));
            EXPECT_CALL(sdk, kaVenoPlusDflts()).WillOnce(Return(outcome));
            // Read-back and write-back results do not change the outcome.
            EXPECT_CALL(sdk, kvReadCfg()).WillOnce(Return(0));
            EXPECT_CALL(sdk, kvWriteCfg()).WillOnce(Return(0));
        }
        Reset reset(&sdk);
        bool result = !outcome;
        const std::string out = captureStdout([&] { result = reset.resetFactoryDefaults(); });
        EXPECT_EQ(result, outcome);
        EXPECT_EQ(countOf(out, kSuccessLine), outcome ? 1 : 0);
        EXPECT_EQ(queuedCodes(),
                  outcome ? std::vector<int>{} : std::vector<int>{ErrorCode::ResetFailed});
    }
}

// No InSequence here; the strict mock alone confirms the utility entry makes no call beyond the
// reset, and index 1 is enough to take the several-configuration path.
TEST_F(ResetTest, UtilityEntryRunsTheReset) {
    StrictMock<MockKaVenoSDK> sdk;
    EXPECT_CALL(sdk, kvGetMaxConfig()).WillOnce(Return(1));
    EXPECT_CALL(sdk, kaVenoPlusDflts()).WillOnce(Return(true));
    EXPECT_CALL(sdk, kvReadCfg()).WillOnce(Return(1));
    EXPECT_CALL(sdk, kvWriteCfg()).WillOnce(Return(1));
    bool result = false;
    captureStdout([&] {
        result = Utility::getUtilityInstance(Logger::getLoggerInstance())
                     ->resetReaderToFactoryDefaults(&sdk);
    });
    EXPECT_TRUE(result);
}
