// Must not compile: Ё (U+0401), € (U+20AC), { (U+007B) and } (U+007D), most
// of them twice, have no glyph in Font16x16. The test that compiles this
// file passes when the one message names all four, each once, in the order
// they come.
#include "drivers/tft/cp1251.h"

constexpr auto kText = cp1251::text<u8"Ёлка € {x} Ё€{">();

int main() { return kText.data[0]; }
