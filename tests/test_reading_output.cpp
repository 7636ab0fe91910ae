// The reading library's output writer: a regular file replaced whole, a device or FIFO written
// into and never replaced, a closed pipe told apart from a failure.
#include "OutputWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

namespace tracectl {
namespace {

ino_t Inode(const std::string& i_sPath) {
    struct stat oStat {};
    return ::stat(i_sPath.c_str(), &oStat) == 0 ? oStat.st_ino : 0;
}

TEST(ReadingOutput, RegularFileReplacedWholeOnCommitOnly) {
    testsupport::TempDir oDir;
    const std::string sPath = oDir.file("out.txt");
    testsupport::WriteFile(sPath, "old");
    const ino_t uiOld = Inode(sPath);
    std::string sError;
    {
        C_OutputWriter oOut;
        ASSERT_TRUE(oOut.Open(sPath, sError)) << sError;
        oOut.Write("half");
    }
    EXPECT_EQ("old", testsupport::ReadFile(sPath)) << "an output not committed replaced the file";
    EXPECT_FALSE(testsupport::HoldsTemporaryFile(oDir.path()));
    C_OutputWriter oOut;
    ASSERT_TRUE(oOut.Open(sPath, sError)) << sError;
    oOut.Write("new");
    ASSERT_TRUE(oOut.Commit(sError)) << sError;
    EXPECT_EQ("new", testsupport::ReadFile(sPath));
    EXPECT_NE(uiOld, Inode(sPath));
    EXPECT_EQ(1u, testsupport::ListDir(oDir.path()).size());
}

TEST(ReadingOutput, FifoAndDeviceWrittenIntoNeverReplaced) {
    testsupport::TempDir oDir;
    const std::string sFifo = oDir.file("out.fifo");
    ASSERT_EQ(0, ::mkfifo(sFifo.c_str(), 0600));
    std::string sRead;
    std::thread oReader([&] { sRead = testsupport::ReadFile(sFifo); });
    std::string sError;
    {
        C_OutputWriter oOut;
        ASSERT_TRUE(oOut.Open(sFifo, sError)) << sError;
        oOut.Write("through the pipe");
        EXPECT_TRUE(oOut.Commit(sError)) << sError;
    }
    oReader.join();
    EXPECT_EQ("through the pipe", sRead);
    struct stat oStat {};
    ASSERT_EQ(0, ::stat(sFifo.c_str(), &oStat));
    EXPECT_TRUE(S_ISFIFO(oStat.st_mode));
    EXPECT_EQ(1u, testsupport::ListDir(oDir.path()).size());

    // A device: a private node of /dev/null's device where the test may make one, never
    // /dev/null itself, which a writer that replaced its outputs would replace for everyone.
    const std::string sDevice = oDir.file("null.dev");
    if (::mknod(sDevice.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        C_OutputWriter oNull;
        ASSERT_TRUE(oNull.Open(sDevice, sError)) << sError;
        oNull.Write("nothing");
        EXPECT_TRUE(oNull.Commit(sError)) << sError;
        ASSERT_EQ(0, ::stat(sDevice.c_str(), &oStat));
        EXPECT_TRUE(S_ISCHR(oStat.st_mode));
    }

    C_OutputWriter oDirectory;
    EXPECT_FALSE(oDirectory.Open(oDir.path(), sError));
    EXPECT_EQ("cannot write " + oDir.path() + ": Is a directory", sError);
}

TEST(ReadingOutput, ClosedPipeIsToldApart) {
    std::signal(SIGPIPE, SIG_IGN);
    testsupport::TempDir oDir;
    const std::string sFifo = oDir.file("out.fifo");
    ASSERT_EQ(0, ::mkfifo(sFifo.c_str(), 0600));
    // A reader that opens the pipe and goes away at once, as `head` does once it has enough.
    std::thread oReader([&] { ::close(::open(sFifo.c_str(), O_RDONLY)); });
    std::string sError;
    C_OutputWriter oOut;
    ASSERT_TRUE(oOut.Open(sFifo, sError)) << sError;
    oReader.join();
    const std::string sChunk(1 << 20, 'x');
    oOut.Write(sChunk);
    EXPECT_FALSE(oOut.Commit(sError));
    EXPECT_TRUE(oOut.PipeClosed()) << sError;
}

} // namespace
} // namespace tracectl
