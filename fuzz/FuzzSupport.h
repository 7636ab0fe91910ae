// Helpers of the fuzz targets: a scratch directory per process and the split of one input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

/// The separator between the parts of one input; seed files stay readable text.
constexpr const char* kPartSeparator = "\n----8<----\n";

/// Splits the input at the separator into exactly i_uiParts parts: missing parts are empty,
/// the last part keeps any further separators.
std::vector<std::string> SplitInput(const std::uint8_t* i_pData, std::size_t i_uiSize,
                                    std::size_t i_uiParts);

/// A directory of this process under $TMPDIR, made on the first call, removed at exit.
const std::string& ScratchDir();

/// Writes the bytes, replacing the file; aborts when that fails, since every later step of
/// the target would then test nothing.
void WriteFile(const std::string& i_sPath, const std::string& i_sContent);
std::string ReadFile(const std::string& i_sPath);

/// A property of the target does not hold: says which on standard error and aborts, so that
/// libFuzzer keeps the input.
[[noreturn]] void Fail(const char* i_sWhat, const std::string& i_sDetail = std::string());

} // namespace fuzzsupport
