#pragma once

// PNG files are read and written by the io layer; the desktop backends name them as their own.
#include "platform/io/png_file.h"

namespace tavrosk::sdl {
using tavrosk::Image;
using tavrosk::read_png;
using tavrosk::write_png;
} // namespace tavrosk::sdl
