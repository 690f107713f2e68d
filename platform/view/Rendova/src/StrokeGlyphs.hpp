#pragma once
// The built-in stroke font: each glyph a few polylines on a grid of 5 by 9 points, x from 0 to 4,
// baseline at y = 2, lower case up to y = 6, capitals and digits up to y = 8, descenders down to 0.

namespace Wizt {
namespace StrokeGlyphs {

constexpr int Baseline = 2;
constexpr int CapHeight = 6; // grid units above the baseline
constexpr int Width = 4;     // of a glyph's cell
constexpr int Advance = 6;   // from one character to the next

// The glyph's polylines: pairs of digits "xy", polylines separated by a blank; null for a
// character without a glyph, an empty text for the blank.
const char* strokes(unsigned char c);

} // namespace StrokeGlyphs
} // namespace Wizt
