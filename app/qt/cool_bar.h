#pragma once
// CoolBar1: bands stacked from the top across the bar's width, each with a
// grip at its left edge and an etched line above it; a band's control sits
// right of the grip.

#include <QWidget>
#include <vector>

namespace vk::app::qt {

class TCoolBar : public QWidget {
 public:
  // Left of a band's control: the grip.
  static constexpr int kGripWidth = 10;
  // Above each band: the etched line.
  static constexpr int kBandEdge = 2;

  explicit TCoolBar(QWidget* parent = nullptr);

  // Appends a band `height` pixels high holding `control` (made a child of
  // the bar and placed in the band).
  void AddBand(QWidget* control, int height);
  // The height the bands take.
  int BandsHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct TBand {
    QWidget* control;
    int top;     // of its etched line
    int height;  // of its control
  };
  void Place(const TBand& band);

  std::vector<TBand> bands_;
};

}  // namespace vk::app::qt
