// The publication and upload callbacks of tracectl.
#include "HostCallbacks.h"

#include <filesystem>

namespace tracectl {

HandOver& CurrentHandOver() {
    static HandOver s_oHandOver;
    return s_oHandOver;
}

void PublishLastTraceFile(const std::string& i_sAbsolutePath) {
    CurrentHandOver().m_sPublished = i_sAbsolutePath;
}

void UploadTraceFile(const std::string& i_sLocalPath, const std::string& i_sUploadName,
                     int& o_iStatus) {
    HandOver& oHandOver = CurrentHandOver();
    // The upload name has no extension; the copy gets one so that it opens as the XML it is.
    const std::filesystem::path oTarget =
        std::filesystem::path(oHandOver.m_sUploadDir) / (i_sUploadName + ".xml");
    std::error_code oError;
    std::filesystem::copy_file(i_sLocalPath, oTarget,
                               std::filesystem::copy_options::overwrite_existing, oError);
    if (oError) {
        oHandOver.m_sUploadError =
            "cannot copy " + i_sLocalPath + " to " + oTarget.string() + ": " + oError.message();
        o_iStatus = -1;
        return;
    }
    oHandOver.m_sUploaded = oTarget.string();
    o_iStatus = 0;
}

} // namespace tracectl
