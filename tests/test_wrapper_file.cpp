// The wrapper document is written beside the log files without following a link at its name.
#include "TestSupport.h"

#include <Poco/File.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TestManager;
using testsupport::WriteFile;

namespace {

// Checks what CreateWrapperFile leaves at the wrapper path when a link, an older file or a
// directory already stands there. Each test prepares that path in its own temporary directory,
// calls Write() and inspects the result.
const char kWrapper[] =
    "<!DOCTYPE Trace [<!ENTITY data1 SYSTEM \"EngineLog_Header.xml\">]><Trace/>";

// lstat describes the link itself where stat would follow it, so a link to a regular file gives
// false, as does a missing path.
bool IsRegularFile(const std::string& i_sPath) {
    struct stat oStat {};
    return lstat(i_sPath.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode);
}

class WrapperFile : public ::testing::Test {
protected:
    bool Write() {
        m_oManager.m_sWrapperFileName = m_sWrapper;
        m_oManager.m_sWrapperContent = kWrapper;
        return m_oManager.CreateWrapperFile();
    }

    TempDir m_oDir;
    // Initialised from m_oDir, so it must stay declared after it.
    std::string m_sWrapper = m_oDir.file("EngineLog_Wrapper.xml");
    TestManager m_oManager;
};

TEST_F(WrapperFile, ALinkAtItsNameIsReplacedAndItsTargetLeftAlone) {
    const std::string sVictim = m_oDir.file("victim.txt");
    WriteFile(sVictim, "precious");
    // The second target does not exist: writing through that link would create missing.txt.
    for (const std::string& sTarget : {sVictim, m_oDir.file("missing.txt")}) {
        SCOPED_TRACE(sTarget);
        ASSERT_EQ(0, symlink(sTarget.c_str(), m_sWrapper.c_str()));
        EXPECT_TRUE(Write());
        EXPECT_TRUE(IsRegularFile(m_sWrapper));
        EXPECT_EQ(kWrapper, ReadFile(m_sWrapper));
        EXPECT_EQ("precious", ReadFile(sVictim));
        EXPECT_FALSE(Poco::File(m_oDir.file("missing.txt")).exists());
        // symlink fails on a name already taken, so the next pass needs it free.
        Poco::File(m_sWrapper).remove();
    }
}

TEST_F(WrapperFile, ReplacesAnOlderWrapperAndLeavesNoTemporaryFile) {
    // Longer than kWrapper, so overwriting without truncating would leave trailing x's.
    WriteFile(m_sWrapper, std::string(10000, 'x'));
    EXPECT_TRUE(Write());
    EXPECT_EQ(kWrapper, ReadFile(m_sWrapper));
    EXPECT_EQ(std::vector<std::string>{"EngineLog_Wrapper.xml"}, ListDir(m_oDir.path()));
}

TEST_F(WrapperFile, ADirectoryAtItsNameFailsAndStays) {
    // The child directory would reveal a recursive delete.
    Poco::File(m_sWrapper + "/inside").createDirectories();
    EXPECT_FALSE(Write());
    EXPECT_TRUE(Poco::File(m_sWrapper + "/inside").isDirectory());
    EXPECT_EQ(std::vector<std::string>{"EngineLog_Wrapper.xml"}, ListDir(m_oDir.path()));
}

} // namespace
