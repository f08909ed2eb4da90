#ifndef KESHTOOL_COMMAND_H
#define KESHTOOL_COMMAND_H

#include "ICommand.h"

class SecureHwg;
class IniConfiguration;

// A command bound to the object that does the work and to the file location
// it works on (owned by the parser that joined it).
template <typename Worker>
class FileCommand : public ICommand {
public:
    explicit FileCommand(Worker* worker) : worker(worker) {}
    void setFileCommand(const char* location) { fileLocation = location; }

protected:
    Worker* worker;
    const char* fileLocation = "";
};

class LoadHwgCommand : public FileCommand<SecureHwg> {
public:
    using FileCommand::FileCommand;
    int16_t execute() override;
};

class SaveHwgCommand : public FileCommand<SecureHwg> {
public:
    using FileCommand::FileCommand;
    int16_t execute() override;
};

// Prints the reader's configuration; the location is not used.
class DisplayHwgCommand : public FileCommand<SecureHwg> {
public:
    using FileCommand::FileCommand;
    int16_t execute() override;
};

class LoadBleHwgCommand : public FileCommand<SecureHwg> {
public:
    using FileCommand::FileCommand;
    int16_t execute() override;
};

class LoadIniCommand : public FileCommand<IniConfiguration> {
public:
    using FileCommand::FileCommand;
    int16_t execute() override;
};

#endif
