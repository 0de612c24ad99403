#pragma once
// The menus' rectangles mix whole-number division of the screen size
// (truncated, then taken as a float) with single-precision division of it.
namespace shiver::layout {

inline float part(int size, int divisor) { return static_cast<float>(size / divisor); }
inline float ratio(int size, float divisor) { return static_cast<float>(size) / divisor; }

}  // namespace shiver::layout
