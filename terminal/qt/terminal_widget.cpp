/*
 * A Qt widget that is both host and control of the terminal window. The window drives it through
 * host calls for invalidating, scrolling, the caret, the scroll bars and fonts. In return it
 * forwards Qt events to the window as messages through Send, which does nothing until AttachWindow
 * supplies a handle. A single-shot frame timer paces the repaints: the first change paints at once
 * and starts the timer, and later changes gather in pending_ or pendingAll_ until EndFrame.
 * paintEvent fills the background, then sends one WM_PAINT for each rectangle of the update
 * region, with a QtCellPainter that draws text runs from glyph masks or through QPainter. It draws
 * the XOR caret last.
 */
#include "terminal/qt/terminal_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <memory>
#include <vector>

#include "platform/window.h"
#include "platform/window_messages.h"

namespace vk::qt {

using namespace platform;

namespace {

// The terminal's own font on this platform: Terminus, a bitmap font whose
// 12-pixel size has a 6 x 12 cell (as "Terminal" 9 point had).
constexpr const char* kTerminalFamily = "Terminus";
// Applied both to "Terminal" fonts and to the constructor's system font.
constexpr int kTerminalPixelSize = 12;
// One frame of a 60 Hz screen: changes within it are painted together.
constexpr int kFrameMilliseconds = 16;

QColor ColorOf(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

// How many pixels the text lights in the font.
int InkOf(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  // Two pixels of padding on each side keep overhanging glyph parts inside the image.
  QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(2, 2 + metrics.ascent()), text);
  painter.end();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != 0xFF000000;
  return ink;
}

// A bitmap font's bold face may have the regular glyphs (Terminus at 12
// pixels has).
bool BoldIsNotBolder(const QFont& font) {
  // Regular faces never get masks.
  if (!font.bold()) return false;
  QFont regular = font;
  regular.setBold(false);
  const QString sample = QStringLiteral("HMWmw#08");
  // If the bold face lights no more pixels than the regular one for the same sample, it is taken
  // to draw the regular glyphs.
  return InkOf(font, sample) <= InkOf(regular, sample);
}

// Emboldened glyphs: every lit pixel also lights its right neighbour in the
// cell, unless that would close a one-pixel gap (so m and w stay readable in
// a 6-pixel cell).
std::unique_ptr<TGlyphMasks> EmboldenedGlyphs(const QFont& font) {
  const QFontMetrics metrics(font);
  auto masks = std::make_unique<TGlyphMasks>();
  // Width is the 'M' advance, the same cell width that FontMetrics reports for a fixed-pitch font.
  masks->Width = metrics.horizontalAdvance(QLatin1Char('M'));
  masks->Height = metrics.height();
  // Room for 256 glyphs; codes 0-31 are never drawn and stay unlit.
  masks->Bits.assign(static_cast<std::size_t>(256 * masks->Width * masks->Height), 0);
  QImage glyph(masks->Width, masks->Height, QImage::Format_RGB32);
  for (int ch = 32; ch < 256; ++ch) {
    glyph.fill(Qt::black);
    QPainter painter(&glyph);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Drawn at the ascent baseline, as TextRun's fallback draws text.
    painter.drawText(QPoint(0, metrics.ascent()), QString(QChar(ch)));
    painter.end();
    for (int row = 0; row < masks->Height; ++row) {
      std::uint8_t* bits = masks->Bits.data() + (ch * masks->Height + row) * masks->Width;
      for (int col = 0; col < masks->Width; ++col) bits[col] = glyph.pixel(col, row) != 0xFF000000;
      // Trace of a 3-wide row "1 0 0": col 1 is unlit; col 0 is lit, col 1 is empty and col 2 is
      // empty, so col 1 is set. For "1 0 1", col 2 is lit, so the gap stays. A pixel in the last
      // column never spreads out of the cell.
      for (int col = masks->Width - 2; col >= 0; --col) {
        const bool gap = col + 2 < masks->Width && bits[col + 2];
        if (bits[col] && !bits[col + 1] && !gap) bits[col + 1] = 2;  // 2: added, not a gap closer for col - 1
      }
    }
  }
  return masks;
}

// TRect's Right and Bottom are exclusive, while QRect's point form is inclusive. E.g. {0, 0, 6,
// 12} becomes a 6 x 12 QRect at 0,0.
QRect ToQRect(const TRect& r) { return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)); }

// Draws the window's text runs with QPainter.
class QtCellPainter final : public TCellPainter {
 public:
  QtCellPainter(QPainter& painter, const QFont& font, const TGlyphMasks* masks, QImage& scratch, int cellWidth,
                int cellHeight)
      : painter_(painter), masks_(masks), scratch_(scratch), cellWidth_(cellWidth), cellHeight_(cellHeight) {
    painter_.setFont(font);
    // Ascent is measured once, for the baseline of every drawText.
    ascent_ = QFontMetrics(font).ascent();
  }
  void TextRun(std::int32_t x, std::int32_t y, const std::uint8_t* chars, std::size_t count, std::uint32_t fore,
               std::uint32_t back) override {
    const int width = static_cast<int>(count) * cellWidth_;
    // Masks are used only when their size equals the buffer's cell size; any other cell size falls
    // back to QPainter text.
    if (masks_ != nullptr && masks_->Width == cellWidth_ && masks_->Height == cellHeight_) {
      // The top byte is forced to 0xFF so the colours written into the RGB32 scanlines are opaque.
      DrawMasked(x, y, chars, count, static_cast<QRgb>(fore | 0xFF000000u), static_cast<QRgb>(back | 0xFF000000u));
      return;
    }
    painter_.fillRect(x, y, width, cellHeight_, ColorOf(back));
    painter_.setPen(ColorOf(fore));
    // One Latin-1 character per byte.
    painter_.drawText(QPoint(x, y + ascent_),
                      QString::fromLatin1(reinterpret_cast<const char*>(chars), static_cast<qsizetype>(count)));
  }
  void Fill(const TRect& rect, std::uint32_t color) override { painter_.fillRect(ToQRect(rect), ColorOf(color)); }

 private:
  // The run from the glyph masks, as one image.
  void DrawMasked(int x, int y, const std::uint8_t* chars, std::size_t count, QRgb fore, QRgb back) {
    const int width = static_cast<int>(count) * cellWidth_;
    // The scratch image only grows and is reused across runs and paints; its height is the cell
    // height.
    if (scratch_.width() < width || scratch_.height() < cellHeight_) {
      scratch_ = QImage(std::max(width, scratch_.width()), cellHeight_, QImage::Format_RGB32);
    }
    for (int row = 0; row < cellHeight_; ++row) {
      auto* line = reinterpret_cast<QRgb*>(scratch_.scanLine(row));
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* bits = masks_->Row(chars[i], row);
        // line runs on across the cells of one row, so cell i fills columns i * cellWidth_ onward.
        for (int col = 0; col < cellWidth_; ++col) *line++ = bits[col] ? fore : back;
      }
    }
    // Only the run's part of the scratch image is drawn.
    painter_.drawImage(QPoint(x, y), scratch_, QRect(0, 0, width, cellHeight_));
  }

  // References to the paint event's painter and the widget's scratch image: a QtCellPainter must
  // not outlive the paintEvent that made it.
  QPainter& painter_;
  const TGlyphMasks* masks_;
  QImage& scratch_;
  int cellWidth_, cellHeight_;
  int ascent_ = 0;
};

}  // namespace

TerminalWidget::TerminalWidget(QWidget* parent)
    : QWidget(parent),
      vertical_(new QScrollBar(Qt::Vertical, this)),
      horizontal_(new QScrollBar(Qt::Horizontal, this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: scrolls move pixels
  // Single-shot: the frame ends once, and Invalidate, ScrollWindow or EndFrame starts it again.
  frame_.setSingleShot(true);
  frame_.setInterval(kFrameMilliseconds);
  connect(&frame_, &QTimer::timeout, this, &TerminalWidget::EndFrame);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  // Hidden until SetStyle asks for them.
  vertical_->hide();
  horizontal_->hide();
  // actionTriggered comes before Qt applies the slider's new value, which lets OnScrollAction put
  // the value back.
  connect(vertical_, &QScrollBar::actionTriggered, this, [this](int action) { OnScrollAction(SB_VERT, action); });
  connect(horizontal_, &QScrollBar::actionTriggered, this, [this](int action) { OnScrollAction(SB_HORZ, action); });
  QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  system.setPixelSize(kTerminalPixelSize);
  // fonts_ and masks_ grow in step, so index h - 1 of each belongs to handle h.
  fonts_.push_back(system);  // kSystemFixedFont
  masks_.push_back(nullptr);
  component_ = std::make_unique<TApdTerminal>(*this);
}

// component_ is declared first and would otherwise be destroyed last; resetting it here removes it
// while the other members still exist.
TerminalWidget::~TerminalWidget() { component_.reset(); }

LRESULT TerminalWidget::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Before AttachWindow every message is dropped and returns 0, so e.g. WM_GETDLGCODE wants no
  // tabs.
  if (hwnd_ == 0) return 0;
  return SendMessage(hwnd_, msg, wParam, lParam);
}

void TerminalWidget::AttachWindow(HWND window) {
  hwnd_ = window;
  // A new window starts with no caret.
  caretExists_ = caretShown_ = false;
}

// ---- Fonts

HFONT TerminalWidget::MakeFont(const TTerminalFont& font) {
  QFont made;
  // The name "Terminal" ignores Height and Size and always gets 12 pixels.
  if (font.Name == "Terminal") {
    if (QFontDatabase::families().contains(kTerminalFamily)) {
      made = QFont(kTerminalFamily);
    } else {
      made = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    made.setPixelSize(kTerminalPixelSize);
  } else {
    made = QFont(QString::fromStdString(font.Name));
    if (font.Height != 0) {
      // A negative height gives the same pixel size as a positive one.
      made.setPixelSize(std::abs(font.Height));
    } else {
      made.setPointSize(font.Size);
    }
  }
  made.setBold(font.Bold);
  made.setFixedPitch(font.FixedPitch);
  // Without antialiasing pixels are on or off, which the ink count and the masks rely on.
  made.setStyleStrategy(QFont::NoAntialias);
  // An equal font returns its existing handle i + 1, including handle 1 for the system font. A new
  // font's handle is the size after the push, e.g. 2 for the first one made.
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i] == made) return i + 1;
  }
  fonts_.push_back(made);
  masks_.push_back(BoldIsNotBolder(made) ? EmboldenedGlyphs(made) : nullptr);
  return fonts_.size();
}

QFont TerminalWidget::FontOf(HFONT handle) const {
  // A handle of 0 or one out of range falls back to the system font, while FontMetrics returns
  // false for it.
  if (handle == 0 || handle > fonts_.size()) return fonts_.front();
  return fonts_[handle - 1];
}

bool TerminalWidget::FontMetrics(HFONT font, TFontMetrics& metrics) {
  if (font == 0 || font > fonts_.size()) return false;
  const QFont& f = fonts_[font - 1];
  const QFontMetrics fm(f);
  metrics.Height = fm.height();
  metrics.VariablePitch = !QFontInfo(f).fixedPitch();
  // For a fixed-pitch font the cell width is the 'M' advance.
  metrics.AveCharWidth = metrics.VariablePitch ? fm.averageCharWidth() : fm.horizontalAdvance(QLatin1Char('M'));
  return true;
}

// ---- Pixels

// A stream arrives in many batches a frame, and painting after each would
// cost more than taking them in: the first change after a quiet frame is
// painted at once (a typed key's echo shows without delay), and what changes
// while that frame runs is gathered and painted together when it ends.
void TerminalWidget::InvalidateRect(const TRect* rect, bool) {
  // Every paint fills what the cells do not cover, so an erase needs nothing more.
  if (rect == nullptr) {
    // A null QRect stands for the whole widget.
    Invalidate(QRect());
  } else if (rect->Right > rect->Left && rect->Bottom > rect->Top) {
    Invalidate(ToQRect(*rect));
  }
}

void TerminalWidget::ScrollWindow(std::int32_t dx, std::int32_t dy, const TRect& clip) {
  std::int32_t width = 0, height = 0;
  GetClientSize(width, height);
  // Clipped to the client area, which leaves out the scroll bars.
  const QRect area = ToQRect(clip).intersected(QRect(0, 0, width, height));
  if (area.isEmpty()) return;
  if (frame_.isActive()) {
    // Moving pixels that the frame's end paints anew anyway would be wasted:
    // the whole window is painted then, from the cells as they are.
    pendingAll_ = true;
    return;
  }
  // Moves the existing pixels, and Qt repaints the strip that is uncovered. The frame it starts
  // makes later changes wait.
  scroll(dx, dy, area);
  frame_.start();
}

void TerminalWidget::Invalidate(const QRect& area) {
  if (frame_.isActive()) {
    // A null area means everything; pendingAll_ then outweighs any gathered region.
    if (area.isNull()) {
      pendingAll_ = true;
    } else {
      pending_ += area;
    }
    return;
  }
  if (area.isNull()) {
    update();
  } else {
    update(area);
  }
  // After this paint request, changes in the next 16 ms are gathered instead.
  frame_.start();
}

void TerminalWidget::InvalidateCaret() {
  if (!caret_.isEmpty()) Invalidate(caret_);
}

void TerminalWidget::EndFrame() {
  if (!pendingAll_ && pending_.isEmpty()) return;  // a quiet frame: the next change paints at once
  if (pendingAll_) {
    update();
  } else {
    update(pending_);
  }
  pendingAll_ = false;
  pending_ = QRegion();
  // Restarted only while changes keep coming, so pacing goes on through a stream.
  frame_.start();
}

void TerminalWidget::paintEvent(QPaintEvent* event) {
  ++repaints_;
  QPainter painter(this);
  TTerminal* terminal = Window();
  // The background is the palette entry in BackColor's low four bits.
  const QColor background = terminal ? ColorOf(terminal->Buffer.Palette[terminal->Buffer.BackColor & 0x0F])
                                     : QColor(Qt::black);
  painter.fillRect(event->rect(), background);  // the area the cells do not cover
  if (terminal == nullptr) return;
  const TGlyphMasks* masks =
      terminal->Font >= 1 && terminal->Font <= masks_.size() ? masks_[terminal->Font - 1].get() : nullptr;
  QtCellPainter cells(painter, FontOf(terminal->Font), masks, scratch_, terminal->Buffer.CharWidth,
                      terminal->Buffer.CharHeight);
  for (const QRect& rect : event->region()) {
    // QRect's inclusive right and bottom become TRect's exclusive ones again.
    TPaintRequest request{{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1}, &cells};
    // The request lives on the stack, so the window must use it before Send returns.
    Send(WM_PAINT, 0, reinterpret_cast<LPARAM>(&request));
  }
  if (caretExists_ && caretShown_ && event->rect().intersects(caret_)) {
    // XOR with white inverts the cells already painted under the caret.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(caret_, Qt::white);
  }
}

// ---- Caret

QRect TerminalWidget::CaretRect() const { return caret_; }

void TerminalWidget::CreateCaret(std::int32_t width, std::int32_t height) {
  // The old caret area is repainted to erase it, and the new caret starts hidden.
  if (caretShown_) InvalidateCaret();
  caretExists_ = true;
  caretShown_ = false;
  caret_.setSize(QSize(width, height));
}

void TerminalWidget::SetCaretPos(std::int32_t x, std::int32_t y) {
  // An unchanged position does nothing; otherwise the old and new positions are both repainted.
  if (caret_.topLeft() == QPoint(x, y)) return;
  if (caretShown_) InvalidateCaret();
  caret_.moveTopLeft(QPoint(x, y));
  if (caretShown_) InvalidateCaret();
}

void TerminalWidget::ShowCaret() {
  // ShowCaret without CreateCaret is ignored.
  if (!caretExists_) return;
  caretShown_ = true;
  InvalidateCaret();
}

void TerminalWidget::HideCaret() {
  if (caretShown_) InvalidateCaret();
  caretShown_ = false;
}

void TerminalWidget::DestroyCaret() {
  HideCaret();
  caretExists_ = false;
}

// ---- Scroll bars

void TerminalWidget::SetScrollRange(int bar, std::int32_t min, std::int32_t max, bool) {
  QScrollBar* scrollBar = Bar(bar);
  // The bar's signals are blocked while the window's side sets it.
  const QSignalBlocker block(scrollBar);
  scrollBar->setRange(min, max);
}

void TerminalWidget::GetScrollRange(int bar, std::int32_t& min, std::int32_t& max) const {
  min = Bar(bar)->minimum();
  max = Bar(bar)->maximum();
}

void TerminalWidget::SetScrollPos(int bar, std::int32_t pos, bool) {
  QScrollBar* scrollBar = Bar(bar);
  const QSignalBlocker block(scrollBar);
  scrollBar->setValue(pos);
}

void TerminalWidget::OnScrollAction(int bar, int action) {
  QScrollBar* scrollBar = Bar(bar);
  int request = -1;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: request = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: request = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: request = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: request = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: request = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: request = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: request = SB_THUMBTRACK; break;
    default: return;
  }
  // The request goes in the low word and the position in the high word, cut to 16 bits: 70000 is
  // sent as 4464.
  const WPARAM position = static_cast<WPARAM>(scrollBar->sliderPosition() & 0xFFFF);
  Send(bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(request) | (position << 16));
  // The window set the position it wants; Qt applies the slider's afterwards.
  scrollBar->setSliderPosition(scrollBar->value());
}

void TerminalWidget::SetStyle(std::uint32_t style) {
  style_ = style;
  LayoutScrollBars();
}

void TerminalWidget::LayoutScrollBars() {
  const bool vertical = (style_ & WS_VSCROLL) != 0;
  const bool horizontal = (style_ & WS_HSCROLL) != 0;
  const int extent = QWidget::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The bars take the right and bottom strips: with width 200 and extent 16, the vertical bar
  // starts at x 184.
  const int clientWidth = width() - (vertical ? extent : 0);
  const int clientHeight = height() - (horizontal ? extent : 0);
  vertical_->setVisible(vertical);
  horizontal_->setVisible(horizontal);
  if (vertical) vertical_->setGeometry(clientWidth, 0, extent, clientHeight);
  if (horizontal) horizontal_->setGeometry(0, clientHeight, clientWidth, extent);
}

// ---- Size

void TerminalWidget::GetClientSize(std::int32_t& width, std::int32_t& height) const {
  const int extent = QWidget::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Clamped at 0 for a widget smaller than its bars.
  width = std::max(0, this->width() - ((style_ & WS_VSCROLL) ? extent : 0));
  height = std::max(0, this->height() - ((style_ & WS_HSCROLL) ? extent : 0));
}

void TerminalWidget::SetClientSize(std::int32_t width, std::int32_t height) {
  const int extent = QWidget::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The inverse of GetClientSize: the bars' extents are added back.
  resize(width + ((style_ & WS_VSCROLL) ? extent : 0), height + ((style_ & WS_HSCROLL) ? extent : 0));
}

TFrameMetrics TerminalWidget::FrameMetrics() const {
  TFrameMetrics frame;  // a child widget has no frame or caption of its own
  if (const QScreen* s = screen()) {
    frame.ScreenWidth = s->size().width();
    frame.ScreenHeight = s->size().height();
  }
  frame.HorzScrollBarHeight = frame.VertScrollBarWidth = QWidget::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return frame;
}

void TerminalWidget::resizeEvent(QResizeEvent*) {
  LayoutScrollBars();
  std::int32_t width = 0, height = 0;
  GetClientSize(width, height);
  // The window is told the client size without the bars.
  Send(WM_SIZE, isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED, MakeLParam(width, height));
}

// ---- Input

void TerminalWidget::GetKeyboardState(std::uint8_t state[256]) const {
  // The state that key events keep through UpdateKeyboardState.
  std::copy(keyState_.begin(), keyState_.end(), state);
}

void TerminalWidget::GetCursorPos(std::int32_t& x, std::int32_t& y) const {
  x = mouse_.x();
  y = mouse_.y();
}

bool TerminalWidget::SetClipboardText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  // Each byte becomes one Latin-1 character.
  clipboard->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  return true;
}

bool TerminalWidget::event(QEvent* event) {
  // Tab and Backtab are the terminal's when the window wants tabs.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Qt would use Tab to move the focus before keyPressEvent; taking it here lets the terminal
    // receive it.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (Send(WM_GETDLGCODE) & DLGC_WANTTAB)) {
      keyPressEvent(static_cast<QKeyEvent*>(event));
      return true;
    }
  }
  return QWidget::event(event);
}

void TerminalWidget::keyPressEvent(QKeyEvent* event) {
  const std::uint16_t key = UpdateKeyboardState(keyState_, event->key(), event->modifiers(),
                                                event->nativeVirtualKey(), true);
  // The keyboard state is updated first, but Ctrl+Insert sends no KeyDown or KeyPress.
  if (event->key() == Qt::Key_Insert && (event->modifiers() & Qt::ControlModifier)) {
    Send(WM_COPY);
    return;
  }
  std::uint16_t shift = 0;
  // Each modifier that is absent sets its NotHeld flag.
  if (!(event->modifiers() & Qt::ShiftModifier)) shift |= kShiftNotHeld;
  if (!(event->modifiers() & Qt::ControlModifier)) shift |= kCtrlNotHeld;
  if (!(event->modifiers() & Qt::AltModifier)) shift |= kAltNotHeld;
  if (key != 0) component_->KeyDown(key, shift);
  const QString text = event->text();
  // Only the first character is passed on, and only in the Latin-1 range.
  if (!text.isEmpty() && text.at(0).unicode() < 256) component_->KeyPress(static_cast<char>(text.at(0).unicode()));
}

void TerminalWidget::keyReleaseEvent(QKeyEvent* event) {
  const std::uint16_t key = UpdateKeyboardState(keyState_, event->key(), event->modifiers(),
                                                event->nativeVirtualKey(), false);
  // Key-ups always carry a shift value of 0.
  if (key != 0) component_->KeyUp(key, 0);
}

WPARAM TerminalWidget::MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const {
  WPARAM keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

void TerminalWidget::mousePressEvent(QMouseEvent* event) {
  // Only the left button is passed on.
  if (event->button() != Qt::LeftButton) return;
  mouse_ = event->position().toPoint();
  Send(WM_MOUSEACTIVATE);
  Send(WM_LBUTTONDOWN, MouseKeys(event->buttons(), event->modifiers()), MakeLParam(mouse_.x(), mouse_.y()));
}

void TerminalWidget::mouseMoveEvent(QMouseEvent* event) {
  mouse_ = event->position().toPoint();
  // With mouse tracking off, Qt reports moves only while a button is held.
  Send(WM_MOUSEMOVE, MouseKeys(event->buttons(), event->modifiers()), MakeLParam(mouse_.x(), mouse_.y()));
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouse_ = event->position().toPoint();
  Send(WM_LBUTTONUP, MouseKeys(event->buttons(), event->modifiers()), MakeLParam(mouse_.x(), mouse_.y()));
}

void TerminalWidget::focusInEvent(QFocusEvent*) { Send(WM_SETFOCUS); }

void TerminalWidget::focusOutEvent(QFocusEvent*) { Send(WM_KILLFOCUS); }

void TerminalWidget::changeEvent(QEvent* event) {
  // The window gets 1 for enabled and 0 for disabled.
  if (event->type() == QEvent::EnabledChange) Send(WM_ENABLE, isEnabled() ? 1 : 0);
  QWidget::changeEvent(event);
}

}  // namespace vk::qt
