// The 8x16 code-page-437 glyphs, generated at build time from Debian's
// console font. Row 0 is the top; bit 7 is the leftmost pixel.
#pragma once

namespace flagpatch {

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;
extern const unsigned char CP437_GLYPHS[256][16];

}  // namespace flagpatch
