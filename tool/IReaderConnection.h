#ifndef KESHTOOL_IREADERCONNECTION_H
#define KESHTOOL_IREADERCONNECTION_H

#include <cstdint>

// Connects the single attached reader and decides whether the tool may work
// with it. Results: 1 yes, 0 no.
class IReaderConnection {
public:
    virtual ~IReaderConnection() = default;
    virtual int16_t connectingReader() = 0;
    virtual int16_t checkLowFrequencyReader() = 0;
};

#endif
