// Writes a whole small file in one system call, with the platform's own file functions.
#include "finalisation/WrapperFileWriter.h"

#if defined(_WIN32)
#include "core/TextConversion.h"
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tracemanager {

#if defined(_WIN32)

bool WriteWholeFile(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength) {
    const std::wstring sPath = NarrowToWide(i_sPath);
    HANDLE hFile = CreateFileW(sPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD uiWritten = 0;
    const BOOL bWritten =
        WriteFile(hFile, i_pData, static_cast<DWORD>(i_uiLength), &uiWritten, nullptr);
    const BOOL bClosed = CloseHandle(hFile);
    return bWritten && bClosed && uiWritten == i_uiLength;
}

#else

bool WriteWholeFile(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength) {
    const int iFile = ::open(i_sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (iFile < 0) {
        return false;
    }
    const ssize_t iWritten = ::write(iFile, i_pData, i_uiLength);
    const int iClosed = ::close(iFile);
    // A short write is a failure: a wrapper document cut short cannot be resolved.
    return iWritten >= 0 && static_cast<std::size_t>(iWritten) == i_uiLength && iClosed == 0;
}

#endif

} // namespace tracemanager
