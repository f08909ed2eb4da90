#ifndef KESHTOOL_KESHTOOL_H
#define KESHTOOL_KESHTOOL_H

#include <memory>
#include <string>

class IKaVenoSDK;
class ILogger;
class IReaderConnection;
class Invoker;
class Utility;

// One run of the tool: answers help and version at once; for every other
// command connects and tests the reader first, then hands the line to the
// Invoker.
class KeshTool {
public:
    // `sdk` replaces the library facade (a substitute in checks); null means
    // the library itself.
    KeshTool(ILogger* logger, Utility* utility, IKaVenoSDK* sdk = nullptr);
    ~KeshTool();

    IKaVenoSDK* createSDKInstance();
    IReaderConnection* createReaderConnectionInstance();
    Invoker* createInvokerInstance();
    int16_t optionNotRequireReaderConnection(const std::string& option);
    int executingCommand(int count, char** arguments);

private:
    std::unique_ptr<IReaderConnection> readerConnection;
    Utility* utility;
    std::unique_ptr<Invoker> invoker;
    ILogger* logger;
    IKaVenoSDK* sdk = nullptr;
    IKaVenoSDK* substituteSdk;
};

// The program: runs the command on the line (argv[1] on) and prints the first
// queued error with its message, or the success line. Always returns 0.
int runKeshTool(int argc, char** argv, IKaVenoSDK* sdk = nullptr);

#endif
