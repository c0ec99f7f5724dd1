/*
 * Stacks controls in bands down the bar. AddBand takes a band's top from the bands before it,
 * Place fits its control right of the grip, and resizeEvent re-places every band at the new width.
 * paintEvent draws each band's etched line and grip.
 */
#include "app/qt/cool_bar.h"

#include <QPainter>

namespace vk::app::qt {

TCoolBar::TCoolBar(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

int TCoolBar::BandsHeight() const {
  // Each band takes kBandEdge plus its height: bands of 30 and 25 get tops 0 and 32, for a total
  // of 59.
  return bands_.empty() ? 0 : bands_.back().top + kBandEdge + bands_.back().height;
}

void TCoolBar::AddBand(QWidget* control, int height) {
  control->setParent(this);
  // BandsHeight is read before the push, so it gives the new band's top.
  bands_.push_back({control, BandsHeight(), height});
  Place(bands_.back());
  control->show();
}

void TCoolBar::Place(const TBand& band) {
  band.control->setGeometry(kGripWidth, band.top + kBandEdge, std::max(0, width() - kGripWidth), band.height);
}

void TCoolBar::resizeEvent(QResizeEvent*) {
  for (const TBand& band : bands_) Place(band);
}

void TCoolBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor light = palette().color(QPalette::Light);
  const QColor dark = palette().color(QPalette::Dark);
  for (const TBand& band : bands_) {
    // The etched line: a dark line over a light one.
    painter.setPen(dark);
    painter.drawLine(0, band.top, width() - 1, band.top);
    painter.setPen(light);
    painter.drawLine(0, band.top + 1, width() - 1, band.top + 1);
    // The grip: a raised ridge, light on the left, dark on the right.
    const int top = band.top + kBandEdge + 2;
    // For a 30-pixel band at top 0, the grip runs from row 4 to row 29.
    const int bottom = band.top + kBandEdge + band.height - 3;
    painter.setPen(light);
    painter.drawLine(3, top, 3, bottom);
    painter.drawLine(3, top, 4, top);
    painter.setPen(dark);
    painter.drawLine(5, top, 5, bottom);
    painter.drawLine(3, bottom, 5, bottom);
  }
}

}  // namespace vk::app::qt
