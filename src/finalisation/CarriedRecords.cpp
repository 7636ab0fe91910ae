// The names of the carried copies of log files that finalisations of earlier versions made.
#include "finalisation/CarriedRecords.h"

namespace tracemanager {

namespace {

const char kCarriedHeader[] = "Carried_Header_";
const char kCarriedContent[] = "Carried_Content_";
const char kCarriedWrapper[] = "Carried_Wrapper_";
const char kCarriedExtension[] = ".xml";

} // namespace

bool IsCarriedCopyName(const std::string& i_sName) {
    const std::string sExtension = kCarriedExtension;
    if (i_sName.size() < sExtension.size() ||
        i_sName.compare(i_sName.size() - sExtension.size(), sExtension.size(), sExtension) != 0) {
        return false;
    }
    for (const char* sPrefix : {kCarriedHeader, kCarriedContent, kCarriedWrapper}) {
        if (i_sName.rfind(sPrefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace tracemanager
