#include "txlog/espelho.h"

void EspelhaLog(int, int, const char*, const char*, const char*, const void*, const void*) {}
