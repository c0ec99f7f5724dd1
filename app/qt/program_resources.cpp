#include "app/qt/program_resources.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <array>
#include <memory>

// The program's resources (app.qrc) live in a static library: referencing
// their initialiser keeps them in every program that links it.
static void InitialiseProgramResources() { Q_INIT_RESOURCE(app); }

namespace vk::app::qt {

namespace {

void EnsureResources() {
  static const bool initialised = (InitialiseProgramResources(), true);
  (void)initialised;
}

// Renders the SVG afresh for every size and scale: no bitmap is ever scaled.
class TSvgIconEngine final : public QIconEngine {
 public:
  explicit TSvgIconEngine(const QString& path) : path_(path), renderer_(std::make_shared<QSvgRenderer>(path)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    renderer_->render(painter, QRectF(rect));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // Qt asks with the size in device pixels (the logical size times `scale`).
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer_->render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    if (mode == QIcon::Disabled) Grey(image);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new TSvgIconEngine(*this); }
  QString key() const override { return QStringLiteral("vomblik7-svg"); }
  bool isNull() override { return !renderer_->isValid(); }

 private:
  // A disabled picture: its grey levels, lighter, on the same transparency.
  static void Grey(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int alpha = qAlpha(line[x]);
        const int grey = (qGray(line[x]) + alpha) / 2;  // premultiplied: stays <= alpha
        line[x] = qRgba(grey, grey, grey, alpha);
      }
    }
  }

  QString path_;
  std::shared_ptr<QSvgRenderer> renderer_;  // shared by the copies
};

constexpr std::array<const char*, kImageCount> kImageFiles = {
    ":/vomblik7/images/tests.svg", ":/vomblik7/images/clear.svg", ":/vomblik7/images/capture-off.svg",
    ":/vomblik7/images/capture-on.svg", ":/vomblik7/images/exit.svg"};

}  // namespace

QIcon SvgIcon(const QString& path) {
  EnsureResources();
  return QIcon(new TSvgIconEngine(path));
}

QIcon ListImage(int index) {
  if (index < 0 || index >= kImageCount) return QIcon();
  return SvgIcon(QString::fromLatin1(kImageFiles[static_cast<std::size_t>(index)]));
}

QIcon ProgramIcon() { return SvgIcon(QStringLiteral(":/vomblik7/images/vomblik7.svg")); }

QByteArray SampleKeyMap() {
  EnsureResources();
  QFile file(QStringLiteral(":/vomblik7/AWKEYBRD.INI"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace vk::app::qt
