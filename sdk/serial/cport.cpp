#include "serial/cport.h"

struct CPort {
    int portNumber = 0;
};

void CPort_Init() {}

int CPort_GetPortNumber(const CPort* port) { return port ? port->portNumber : 0; }

void CPort_Delete(CPort* port) { delete port; }
