#pragma once

#include <string>

namespace tavrosk {

// Whole decodes of the content's pictures and sounds, for the content check: a file that merely
// exists may still be no picture at all, or end halfway through. Each answers an empty text when
// the file decodes to its end, else what is wrong with it, for a content author to read.
namespace media_decode {

// A PNG, every row of it, as the window would draw it.
std::string png_problem(const std::string& path);

// An Ogg Vorbis file, every packet of it, as the sound player would play it; a sound too quiet
// to hear is named too.
std::string ogg_vorbis_problem(const std::string& path);

// Pictures beyond this in either direction are refused before decoding: no screen draws them,
// and decoding one would take gigabytes.
inline constexpr unsigned max_picture_side = 8192;

// A sound whose loudest sample stays below this share of full scale (40 dB down) is named as
// almost silent: spoken words and animal calls peak far above it.
inline constexpr double min_sound_peak = 0.01;

} // namespace media_decode
} // namespace tavrosk
