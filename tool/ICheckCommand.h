#ifndef KESHTOOL_ICHECKCOMMAND_H
#define KESHTOOL_ICHECKCOMMAND_H

#include <cstdint>

// Tests one argument of a sub-command line each. Results: 1 accepted,
// 0 refused (a refusal pushes its own code where noted by the checker).
class ICheckCommand {
public:
    virtual ~ICheckCommand() = default;
    virtual int16_t checkExtension(const char* location) = 0;
    virtual int16_t validateSubCommand(const char* word) = 0;
    virtual int16_t validateFileCommand(const char* word) = 0;
    virtual int16_t validateFileLocation(const char* location) = 0;
};

#endif
