// Whether a file is a trace file registry, before the manager is given it (the manager rewrites
// its registry file at exit, and reads anything else as an empty registry), and what a registry
// file on disk lists.
#pragma once

#include <string>
#include <vector>

namespace tracectl {

/// What the start of a file says about it.
enum class E_RegistryText {
    Missing,  ///< no such file, or it cannot be opened
    Empty,    ///< nothing but blanks: an empty registry
    Registry, ///< it opens with the registry's <fifo> element
    Other     ///< anything else
};

E_RegistryText InspectRegistryFile(const std::string& i_sPath);

/// The paths that the registry file lists now, oldest first, read as the trace manager reads it
/// (an entry whose file is gone is dropped); none when it cannot be read. The file is neither
/// changed nor locked, and the process's own manager and its registry are left alone.
std::vector<std::string> RegistryFileEntries(const std::string& i_sPath);

} // namespace tracectl
