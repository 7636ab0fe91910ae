// Whether a file is a trace file registry, before the manager is given it: the manager
// rewrites its registry file at exit, and reads anything else as an empty registry.
#pragma once

#include <string>

namespace tracectl {

/// What the start of a file says about it.
enum class E_RegistryText {
    Missing,  ///< no such file, or it cannot be opened
    Empty,    ///< nothing but blanks: an empty registry
    Registry, ///< it opens with the registry's <fifo> element
    Other     ///< anything else
};

E_RegistryText InspectRegistryFile(const std::string& i_sPath);

} // namespace tracectl
