#include "ReceivingThreadStopped.h"

void receivingThreadStopped(std::uint16_t) {}
