// The names of the carried copies of log files that finalisations of earlier versions made.
#include "finalisation/CarriedRecords.h"

#include "core/FileSystem.h"

namespace tracemanager {

namespace {

const char kCarriedHeader[] = "Carried_Header_";
const char kCarriedContent[] = "Carried_Content_";
const char kCarriedWrapper[] = "Carried_Wrapper_";
const char kCarriedExtension[] = ".xml";

} // namespace

bool IsCarriedCopyName(const std::string& i_sName) {
    // Exactly the names a copy gets: a prefix, the random part and ".xml", nothing else of a
    // user's that only begins the same way.
    const std::string sExtension = kCarriedExtension;
    for (const std::string sPrefix : {kCarriedHeader, kCarriedContent, kCarriedWrapper}) {
        if (i_sName.size() > sPrefix.size() + sExtension.size() &&
            i_sName.compare(0, sPrefix.size(), sPrefix) == 0 &&
            i_sName.compare(i_sName.size() - sExtension.size(), sExtension.size(), sExtension) ==
                0 &&
            fs::IsUniquePart(i_sName, sPrefix.size(),
                             i_sName.size() - sPrefix.size() - sExtension.size())) {
            return true;
        }
    }
    return false;
}

} // namespace tracemanager
