/*
 * Factory reset for IReset, bound to one library instance and the shared logger.
 */
#ifndef KESHTOOL_RESET_H
#define KESHTOOL_RESET_H

#include "IReset.h"

class IKaVenoSDK;
class ILogger;

class Reset : public IReset {
public:
    explicit Reset(IKaVenoSDK* sdk);
    bool resetFactoryDefaults() override;

private:
    IKaVenoSDK* sdk;
    ILogger* logger;
};

#endif
