// STUB
#include "C_Trace_Alert.h"
C_Trace_Alert::~C_Trace_Alert() = default;
void C_Trace_Alert::log(const std::string&) {}
