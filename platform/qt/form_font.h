#pragma once
// The windows' font. The forms were laid out for "MS Sans Serif", which Linux
// does not have; Liberation Sans (fonts-liberation2, installed by
// scripts/setup.sh) stands in for it everywhere, at the character height the
// forms give in pixels, so every caption fits where the form places it (its
// metrics are those of the sans serif the forms' captions were measured in:
// "The configured serial port is not valid." is 183 pixels wide at 11).

#include <QFont>

namespace vk::platform {

// Character heights of "MS Sans Serif" at 96 dots per inch.
inline constexpr int kFormFont8Point = 11;
inline constexpr int kFormFont10Point = 13;

// The form font at `pixelHeight`; where Liberation Sans is missing, the
// fonts with its metrics (Arimo, Arial), then the system's sans serif.
QFont FormFont(int pixelHeight);

}  // namespace vk::platform
