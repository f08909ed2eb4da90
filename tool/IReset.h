#ifndef KESHTOOL_IRESET_H
#define KESHTOOL_IRESET_H

// Returns the connected reader to its factory defaults.
class IReset {
public:
    virtual ~IReset() = default;
    virtual bool resetFactoryDefaults() = 0;
};

#endif
