#include "serial/cport.h"

int32_t baudrate = 9600;
int32_t defaultbaudrate = 9600;

struct CPort {
    int portNumber = 0;
};

void CPort_Init() {}

int CPort_GetPortNumber(const CPort* port) { return port ? port->portNumber : 0; }

void CPort_Delete(CPort* port) { delete port; }

void kaveno_SetBaudRate(int32_t rate) { defaultbaudrate = rate; }
