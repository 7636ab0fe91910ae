// STUB: translator, to be written.
#include "xml/C_Parser.h"
int parse_and_translate(const char*, const char*) { return XML_RETOUR_NOK; }
