/*
 * Declares the INI parser, which owns the configuration worker that its returned commands reach
 * through raw pointers.
 */
#ifndef KESHTOOL_INISUBCOMMAND_H
#define KESHTOOL_INISUBCOMMAND_H

#include "fileSubCommand.h"

class IniConfiguration;

// Parser of the "-i" line: loadini.
class IniSubCommand : public FileSubCommand {
public:
    IniSubCommand(ICheckCommand* checker, IKaVenoSDK* sdk, Utility* utility);
    ~IniSubCommand() override;

    ICommand* createSubCommandInstance(int count, char** items) override;
    ICommand* resolveSubCommand(int16_t number) override;

private:
    std::unique_ptr<IniConfiguration> worker;
};

#endif
