/*
 * Builds the forms' font from a family fallback list, a sans-serif hint and a pixel size.
 */
#include "platform/qt/form_font.h"

#include <QStringList>

namespace vk::platform {

QFont FormFont(int pixelHeight) {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  return font;
}

}  // namespace vk::platform
