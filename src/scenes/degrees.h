// Angles in the scenes are degrees; this is the one conversion they share (division first,
// then the double-precision 2 pi).
#pragma once

inline double degrees_to_radians(double degrees) { return degrees / 360 * 6.283185307179586; }
