// The host's publication and upload services as tracectl plays them: the finished file's path
// is noted, and an upload is a copy into a local directory.
#pragma once

#include <string>

namespace tracectl {

/// What the manager handed to the host during the trace.
struct HandOver {
    std::string m_sPublished;   ///< absolute path given to the publication callback
    std::string m_sUploadDir;   ///< where uploads are copied; empty: no upload callback
    std::string m_sUploaded;    ///< path of the uploaded copy
    std::string m_sUploadError; ///< why the upload copy failed
};

/// The one hand-over of the process: the callbacks are plain functions without context.
HandOver& CurrentHandOver();

/// Publication callback: notes the path.
void PublishLastTraceFile(const std::string& i_sAbsolutePath);

/// Upload callback: copies the file into the upload directory as "<upload name>.xml";
/// o_iStatus is 0 on success, -1 on failure.
void UploadTraceFile(const std::string& i_sLocalPath, const std::string& i_sUploadName,
                     int& o_iStatus);

} // namespace tracectl
