// The diff of tracectl diff on its own, over two text files of one record per line, as GNU diff
// -u compares them: the lines hashed in a first reading, the edit found on the hashes, and the
// unified diff written in a second reading of both files, so that no line is held.
//
//   bench_linediff OLD NEW [CONTEXT]
//
// Exits 0 when the files are equal, 1 when they differ, 2 when one cannot be read.
#include "LineDiff.h"
#include "UnifiedDiff.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool Hashes(const char* i_pPath, std::vector<std::uint64_t>& o_vecHashes) {
    std::ifstream oFile(i_pPath);
    std::string sLine;
    while (std::getline(oFile, sLine)) {
        o_vecHashes.push_back(tracectl::LineHash(sLine));
    }
    return oFile.eof() && !oFile.bad();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_linediff OLD NEW [CONTEXT]\n", stderr);
        return 2;
    }
    std::vector<std::uint64_t> vecOld;
    std::vector<std::uint64_t> vecNew;
    if (!Hashes(argv[1], vecOld) || !Hashes(argv[2], vecNew)) {
        std::fputs("bench_linediff: cannot read the files\n", stderr);
        return 2;
    }
    const std::vector<tracectl::E_EDIT> vecEdits = tracectl::ShortestEdit(vecOld, vecNew);
    std::ifstream oOld(argv[1]);
    std::ifstream oNew(argv[2]);
    const auto Source = [](std::ifstream& io_oFile) {
        return [&io_oFile](std::string& o_sLine) {
            return static_cast<bool>(std::getline(io_oFile, o_sLine));
        };
    };
    std::ios::sync_with_stdio(false);
    bool bDiffer = false;
    const tracectl::C_DiffLayout oLayout{argv[1], argv[2],
                                         argc > 3 ? std::stoul(argv[3]) : std::size_t{3}};
    if (!tracectl::WriteUnifiedDiff(vecEdits, Source(oOld), Source(oNew), oLayout, std::cout,
                                    bDiffer) ||
        !std::cout.flush()) {
        std::fputs("bench_linediff: the files changed while they were read\n", stderr);
        return 2;
    }
    return bDiffer ? 1 : 0;
}
