#pragma once

// The firmware this build carries. The definitions come from a source that the
// build generates from the image file and the descriptor values configured for
// it (cmake/Firmware.cmake), after checking the image; the program reads no
// files at run time.

#include <cstdint>

namespace firmware::embedded
{
/** Product name, UTF-8. */
extern const char productName[];
/** Firmware version text, UTF-8. */
extern const char firmwareVersion[];
/** The SVN number that the pedal reports once this firmware runs on it. */
extern const std::int32_t firmwareId;
/** Length of imageData in bytes; never 0. */
extern const std::uint32_t imageSize;
/** True when the image is the generated placeholder, recognised by its content. */
extern const bool isPlaceholder;
/** The image: complete SysEx messages back to back, the erase command first. */
extern const unsigned char imageData[];
} // namespace firmware::embedded
