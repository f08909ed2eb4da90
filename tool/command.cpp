/*
 * Each execute passes the command's stored location to the matching SecureHwg or IniConfiguration
 * operation and returns that result unchanged; display passes no location.
 */
#include "command.h"

#include "iniConfiguration.h"
#include "secureHwg.h"

int16_t LoadHwgCommand::execute() { return worker->loadHwgFile(fileLocation); }

int16_t SaveHwgCommand::execute() { return worker->saveHwgFile(fileLocation); }

int16_t DisplayHwgCommand::execute() { return worker->displayHwgFile(); }

int16_t LoadBleHwgCommand::execute() { return worker->loadBleHwgFile(fileLocation); }

int16_t LoadIniCommand::execute() { return worker->loadIniFile(fileLocation); }
