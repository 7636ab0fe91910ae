// The words of a record's text as the catalogue indexes them, one rule for both backends.
#pragma once

#include <string>
#include <vector>

namespace tracectl {

/// The words of i_sText as SQLite's unicode61 tokenizer cuts them, the one the SQLite
/// catalogue's full-text index uses: runs of letters and digits (any script), folded to lower
/// case and without diacritics ("Café" gives "cafe"); everything else separates, a hyphen of
/// any kind included ("foo‐bar" gives "foo" and "bar"). Empty when the tokenizer cannot start.
std::vector<std::string> TextWords(const std::string& i_sText);

} // namespace tracectl
