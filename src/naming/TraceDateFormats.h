// Date formats of trace file names and of the dates handed to the host.
#pragma once

namespace tracemanager {

/// Format of the fixed start and end dates, always in UTC; not configurable.
constexpr const char* kFixedDateFormat = "%Y-%m-%d_%Hh-%Mm-%Ss";
/// Format of the date part of an upload name, in UTC.
constexpr const char* kUploadDateFormat = "%Y_%m_%d_%H_%M_%S";

} // namespace tracemanager
