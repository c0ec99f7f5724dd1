#pragma once
// Captions a window cuts off, for the window tests: every visible label,
// button and combo box item is measured in the control's own font and
// compared with the room the control gives it, and every control with text
// must lie inside the window, inside each parent, and inside the inner area of
// any framed box (a bevel) it overlaps. Render the window (show, or grab)
// first, so the layout is final. Header-only; include by path.

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QWidget>

namespace vk::test {

// The text as drawn: "&&" shows one "&", a lone "&" marks the accelerator.
inline QString DrawnText(const QString& caption) {
  QString drawn;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    drawn += caption[i];
  }
  return drawn;
}

inline QString Describe(const QWidget* control) {
  return control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                         : control->objectName();
}

// Where `control` is clipped: by the window, a parent, or a framed sibling
// box it overlaps. Empty when it lies inside all of them.
inline QString ClippedBy(const QWidget* control, const QWidget* window) {
  const QRect own(control->mapTo(window, QPoint(0, 0)), control->size());
  if (!window->rect().contains(own)) return QStringLiteral("the window");
  for (const QWidget* parent = control->parentWidget(); parent != nullptr && parent != window;
       parent = parent->parentWidget()) {
    const QRect area(parent->mapTo(window, QPoint(0, 0)), parent->size());
    if (!area.contains(own)) return QStringLiteral("its parent ") + Describe(parent);
  }
  if (control->parentWidget() == nullptr) return {};
  for (const QObject* child : control->parentWidget()->children()) {
    const auto* box = qobject_cast<const QFrame*>(child);
    if (box == nullptr || box == control || box->frameShape() == QFrame::NoFrame || !box->isVisible()) continue;
    if (qobject_cast<const QLabel*>(box) != nullptr) continue;  // a label is no box
    const QRect outer = box->geometry();
    const QRect inner = box->contentsRect().translated(outer.topLeft());
    if (outer.intersects(control->geometry()) && !inner.contains(control->geometry())) {
      return QStringLiteral("the frame of ") + Describe(box);
    }
  }
  return {};
}

// One line per caption that does not show in full; empty when all do.
inline QStringList CutCaptions(const QWidget& window) {
  QStringList cut;
  auto report = [&](const QWidget* control, const QString& text, const QString& why) {
    cut << QStringLiteral("%1 \"%2\": %3").arg(Describe(control), text, why);
  };
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&window)) continue;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
      if (label->text().isEmpty()) continue;
      const int needed = label->fontMetrics().horizontalAdvance(DrawnText(label->text()));
      if (needed > label->contentsRect().width()) {
        report(label, label->text(), QStringLiteral("needs %1 pixels, has %2").arg(needed).arg(label->contentsRect().width()));
      }
      if (const QString where = ClippedBy(label, &window); !where.isEmpty()) report(label, label->text(), "cut by " + where);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
      if (button->text().isEmpty()) continue;
      int room = button->contentsRect().width() - 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
      if (const auto* tool = qobject_cast<const QToolButton*>(button);
          tool != nullptr && tool->popupMode() == QToolButton::MenuButtonPopup) {
        room -= button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
      }
      const int needed = button->fontMetrics().horizontalAdvance(DrawnText(button->text()));
      if (needed > room) report(button, button->text(), QStringLiteral("needs %1 pixels, has %2").arg(needed).arg(room));
      if (const QString where = ClippedBy(button, &window); !where.isEmpty()) report(button, button->text(), "cut by " + where);
    } else if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
      QStyleOptionComboBox option;
      option.initFrom(combo);
      option.editable = combo->isEditable();
      const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      for (int i = 0; i < combo->count(); ++i) {
        const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
        if (needed > field.width()) {
          report(combo, combo->itemText(i), QStringLiteral("needs %1 pixels, the field has %2").arg(needed).arg(field.width()));
        }
      }
      if (const QString where = ClippedBy(combo, &window); !where.isEmpty()) report(combo, combo->currentText(), "cut by " + where);
    }
  }
  return cut;
}

}  // namespace vk::test
