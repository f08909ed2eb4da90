#ifndef KESHTOOL_ICOMMAND_H
#define KESHTOOL_ICOMMAND_H

#include <cstdint>

// One resolved command, ready to run. Result: 1 done, 0 failed.
class ICommand {
public:
    virtual ~ICommand() = default;
    virtual int16_t execute() = 0;
};

#endif
