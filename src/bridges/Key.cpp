// The key block of every cipher call; its bytes are a build setting (see cmake/TraceManagerKey).
#include "C_TraceManager.h"

const unsigned char KEY[32] = {
#include "TraceManagerKey.inc"
};
