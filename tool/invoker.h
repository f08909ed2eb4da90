#ifndef KESHTOOL_INVOKER_H
#define KESHTOOL_INVOKER_H

#include <cstdint>
#include <memory>
#include <string>

class ICheckCommand;
class ICommand;
class IKaVenoSDK;
class ILogger;
class ISubCommand;
class Utility;

// Main-command numbers.
namespace MainCommand {
constexpr int16_t None = 0;
constexpr int16_t Secure = 1;
constexpr int16_t Ini = 3;
constexpr int16_t About = 4;
constexpr int16_t Reset = 5;
}  // namespace MainCommand

// Resolves the main command once the reader was accepted: runs "-about" and
// "-reset" at once, or parses a secure or INI line into a command object and
// runs it.
class Invoker {
public:
    Invoker(Utility* utility, IKaVenoSDK* sdk);
    ~Invoker();

    int16_t checkMainCommand(const std::string& option);
    int16_t resolveMainCommand(const std::string& option);
    int16_t isCommandCorrect(int count, char** arguments);
    int16_t processRequest();
    int16_t checkCommandForLinuxMac(int16_t mainCommand);

private:
    std::unique_ptr<ICommand> command;
    std::unique_ptr<ISubCommand> subCommand;
    std::unique_ptr<ICheckCommand> checkCommand;
    Utility* utility;
    IKaVenoSDK* sdk;
    ILogger* logger;
};

#endif
