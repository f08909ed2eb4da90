#ifndef KESHTOOL_ISUBCOMMAND_H
#define KESHTOOL_ISUBCOMMAND_H

class ICommand;

// Parses what follows a main command (item 0 is the sub-command) and yields
// the command object, or null after a refusal.
class ISubCommand {
public:
    virtual ~ISubCommand() = default;
    virtual ICommand* createSubCommandInstance(int count, char** items) = 0;
};

#endif
