#include "reset.h"

#include "IKaVenoSDK.h"
#include "Logger.h"
#include "errorCodes.h"

Reset::Reset(IKaVenoSDK* sdk) : sdk(sdk), logger(Logger::getLoggerInstance()) {}

bool Reset::resetFactoryDefaults() {
    bool restored = false;
    if (sdk->kvGetMaxConfig() == 0) {
        // One configuration: the reader resets itself.
        restored = sdk->kvResetFactoryDefaults();
    } else {
        // Several configurations: the library restores the defaults, then the
        // configuration is read back and written to the reader. Those two
        // results are not part of the outcome.
        restored = sdk->kaVenoPlusDflts();
        sdk->kvReadCfg();
        sdk->kvWriteCfg();
    }
    if (restored) {
        logger->printInfo("Your operation is successfully executed");
    } else {
        logger->errorQueue.push(ErrorCode::ResetFailed);
    }
    return restored;
}
