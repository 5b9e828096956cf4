// Must not compile: Ё (U+0401) has no glyph in Font16x16. The test that
// compiles this file passes when the compiler's message names the character.
#include "drivers/tft/cp1251.h"

constexpr auto kText = cp1251::text<u8"Ёлка">();

int main() { return kText.data[0]; }
