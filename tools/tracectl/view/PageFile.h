// Where a page goes: standard output, or a temporary file beside its name that is renamed onto
// it once the page is complete, so that a failure never leaves half a page.
#pragma once

#include <cstdio>
#include <string>

namespace tracectl {

class PageFile {
public:
    PageFile() = default;
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;
    /// Removes the temporary file unless Commit succeeded.
    ~PageFile();

    /// i_sPage "-" is standard output.
    bool Open(const std::string& i_sPage, std::string& o_sError);
    std::FILE* File() const { return m_pFile; }
    /// Closes the page and puts it in place.
    bool Commit(std::string& o_sError);

private:
    std::string m_sPage;
    std::string m_sTemporary;
    std::FILE* m_pFile = nullptr;
};

} // namespace tracectl
