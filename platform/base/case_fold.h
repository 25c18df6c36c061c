// Letters compared without their case, as the desktop compares them in every
// script: the simple case folding of the Unicode character database (one
// character for one character; 'ẞ' folds to 'ß', 'Σ' and 'ς' to 'σ').
#pragma once

namespace plat {

// The character c folds to; c itself when it has no case.
char32_t FoldCase(char32_t c);

} // namespace plat
