/*
 * Runs one command line end to end. runKeshTool takes the logger and utility singletons and builds
 * a KeshTool. KeshTool picks the SDK, builds the USB reader connection, answers help and version
 * without a reader, and otherwise connects the reader and passes the arguments to the Invoker to
 * parse and run. Components record failures by pushing codes on the logger's shared queue. Only
 * the earliest queued code is printed at the end.
 */
#include "KeshTool.h"

#include "IReaderConnection.h"
#include "Logger.h"
#include "errorCodes.h"
#include "invoker.h"
#include "kaVenoSDK.h"
#include "usbReaderConnection.h"
#include "utility.h"

#include <string>

KeshTool::KeshTool(ILogger* logger, Utility* utility, IKaVenoSDK* sdk)
    : utility(utility), logger(logger), substituteSdk(sdk) {}

KeshTool::~KeshTool() = default;

IKaVenoSDK* KeshTool::createSDKInstance() {
    if (substituteSdk != nullptr) {
        return substituteSdk;
    }
    return KaVenoSDK::getKaVenoInstance();
}

IReaderConnection* KeshTool::createReaderConnectionInstance() {
    return new USBReaderConnection(sdk);
}

Invoker* KeshTool::createInvokerInstance() { return new Invoker(utility, sdk); }

int16_t KeshTool::optionNotRequireReaderConnection(const std::string& option) {
    const std::string upper = utility->convertToUppercase(option);
    if (upper == "-HELP") {
        utility->helpCommandMenu();
        return 1;
    }
    if (upper == "-VERSION") {
        utility->applicationVerison();
        return 1;
    }
    if (upper == "-S" || upper == "-I" || upper == "-ABOUT" || upper == "-RESET") {
        return 0;
    }
    // Unknown: the reader is still connected and tested, but this code comes
    // first in the queue.
    logger->errorQueue.push(ErrorCode::WrongMainCommand);
    return 0;
}

int KeshTool::executingCommand(int count, char** arguments) {
    // This must come first: the reader connection and the Invoker are built from the member sdk,
    // which is null until this assignment.
    sdk = createSDKInstance();
    readerConnection.reset(createReaderConnectionInstance());

    const std::string option =
        (count > 0 && arguments != nullptr && arguments[0] != nullptr) ? arguments[0] : "";
    // Only -help and -version return nonzero. The other known options, and unknown ones, go on to
    // connect the reader.
    if (optionNotRequireReaderConnection(option) != 0) {
        return Result::Finished;
    }
    if (readerConnection->connectingReader() != 1) {
        return Result::Failed;
    }
    logger->printDebugInfo("ZARN reader has successfully connected");

    invoker.reset(createInvokerInstance());
    const int16_t parsed = invoker->isCommandCorrect(count, arguments);
    if (parsed == Result::Done) {
        logger->printDebugInfo("Command has successfully parsed..");
        return invoker->processRequest();
    }
    if (parsed == Result::Finished) {
        return Result::Finished;
    }
    // This code is pushed after any code the checker already pushed, so the checker's more
    // specific code stays at the front and is the one printed.
    logger->errorQueue.push(ErrorCode::WrongMainCommand);
    return parsed;
}

int runKeshTool(int argc, char** argv, IKaVenoSDK* sdk) {
    ILogger* logger = Logger::getLoggerInstance();
    if (argc < 2) {
        logger->printError("Please enter the command");
        return 0;
    }
    Utility* utility = Utility::getUtilityInstance(logger);
    KeshTool tool(logger, utility, sdk);
    // Drops the program name, so arguments[0] is the main option.
    const int result = tool.executingCommand(argc - 1, argv + 1);

    // The front entry is the first failure recorded during the run, whether it came from the
    // connection, the checkers or the command itself.
    if (!logger->errorQueue.empty()) {
        const int code = logger->errorQueue.front();
        const std::string line = std::to_string(code) + ":- " + utility->getErrorMessage(code);
        logger->printError(line.c_str());
    } else if (result != Result::Finished) {
        logger->printInfo("Your operation is successfully executed");
    }
    return 0;
}
