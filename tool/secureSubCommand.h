/*
 * Declares the secure sub-command parser. Its worker is held by unique_ptr over a forward-declared
 * SecureHwg, so the destructor is defined out of line.
 */
#ifndef KESHTOOL_SECURESUBCOMMAND_H
#define KESHTOOL_SECURESUBCOMMAND_H

#include "fileSubCommand.h"

class SecureHwg;

// Parser of the "-s" line: loadhwg, savehwg, displayhwg, loadblehwg.
class SecureSubCommand : public FileSubCommand {
public:
    SecureSubCommand(ICheckCommand* checker, IKaVenoSDK* sdk, Utility* utility);
    ~SecureSubCommand() override;

    ICommand* createSubCommandInstance(int count, char** items) override;
    ICommand* resolveSubCommand(int16_t number) override;

private:
    std::unique_ptr<SecureHwg> worker;
};

#endif
