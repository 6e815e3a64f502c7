// The modem panel's button.
#include "modem/controls/xmmv_btn.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double kMinCaptionPoints = 6.0;  // smallest size a caption shrinks to

/// What a screen reader learns of a panel button: a button (a toggle button when it latches, with
/// its pressed state), its accessible name (the caption when none is set), the caption as its
/// description when the name is another (TX's caption tells its state: "RX", "ReqRX"), and a
/// press action that clicks it.
class XMMVBtnAccessible : public QAccessibleWidget {
 public:
  explicit XMMVBtnAccessible(XMMVBtn* b) : QAccessibleWidget(b, QAccessible::Button) {
    addControllingSignal(QStringLiteral("Click()"));
  }
  XMMVBtn* button() const { return static_cast<XMMVBtn*>(widget()); }

  QString text(QAccessible::Text t) const override {
    const QString caption = button()->Caption();
    const QString name = widget()->accessibleName();
    if (t == QAccessible::Name) return name.isEmpty() ? caption : name;
    if (t == QAccessible::Description) {
      const QString d = widget()->accessibleDescription();
      if (!d.isEmpty()) return d;
      return name.isEmpty() || name == caption ? QString() : caption;
    }
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (button()->kind() == XMMVBtn::Kind::Latching) {
      s.checkable = true;
      s.checked = button()->Value() != 0;
    }
    s.pressed = button()->isDown();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction() && widget()->isEnabled()) button()->accessiblePress();
  }
};

QAccessibleInterface* accessibleButton(const QString& className, QObject* object) {
  if (className == QLatin1String("XMMVBtn") && object && object->isWidgetType())
    return new XMMVBtnAccessible(static_cast<XMMVBtn*>(object));
  return nullptr;
}

}  // namespace

XMMVBtn::XMMVBtn(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
  // Tab reaches it, a click does not take the focus: the operator clicks TX and goes on typing,
  // and the next Space or Enter goes to the text, not to the button.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(accessibleButton);
    return true;
  }();
  (void)factoryInstalled;
}

void XMMVBtn::setCaption(const QString& caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  update();
  if (QAccessible::isActive()) {
    QAccessibleEvent e(this, accessibleName().isEmpty() ? QAccessible::NameChanged : QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&e);
  }
}

void XMMVBtn::setValue(int value) {
  if (value == m_value) return;
  const bool wasDown = m_value != 0;
  m_value = value;
  update();
  if (QAccessible::isActive() && wasDown != (value != 0)) {
    QAccessible::State changed;
    changed.checked = true;
    changed.pressed = true;
    QAccessibleStateChangeEvent e(this, changed);
    QAccessible::updateAccessibility(&e);
  }
}

void XMMVBtn::accessiblePress() { leftClick(); }

void XMMVBtn::setBold(bool bold) {
  QFont f = font();
  f.setBold(bold);
  setFont(f);
}

QSize XMMVBtn::sizeHint() const { return {69, 21}; }

void XMMVBtn::leftClick() {
  if (m_kind == Kind::Latching) setValue(m_value != 0 ? 0 : 1);
  emit Click();
}

void XMMVBtn::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_mouseDown = true;
    update();
  } else if (event->button() == Qt::RightButton) {
    emit AltClick();
  }
}

void XMMVBtn::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_mouseDown) return;
  m_mouseDown = false;
  update();
  if (rect().contains(event->position().toPoint())) leftClick();
}

void XMMVBtn::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    leftClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void XMMVBtn::enterEvent(QEnterEvent*) { update(); }

void XMMVBtn::leaveEvent(QEvent*) { update(); }

// Drawn by hand rather than by the style, so that pressed and released differ at a glance on
// every platform and scale: released is a light raised face, pressed a blue sunken face with
// its caption moved down by a pixel. All lines are in logical pixels, so a high-density screen
// gets the same picture at its finer resolution.
void XMMVBtn::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool down = isDown();
  const bool hover = underMouse() && isEnabled() && !down;
  const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  constexpr double kRadius = 2.5;

  QLinearGradient fill(face.topLeft(), face.bottomLeft());
  if (down) {
    fill.setColorAt(0.0, QColor(118, 160, 214));
    fill.setColorAt(0.35, QColor(150, 188, 236));
    fill.setColorAt(1.0, QColor(178, 208, 244));
  } else {
    fill.setColorAt(0.0, hover ? QColor(255, 255, 255) : QColor(250, 251, 252));
    fill.setColorAt(1.0, hover ? QColor(226, 232, 240) : QColor(214, 219, 226));
  }
  p.setPen(QPen(down ? QColor(40, 80, 140) : QColor(120, 127, 137), 1.0));
  p.setBrush(fill);
  p.drawRoundedRect(face, kRadius, kRadius);

  // A highlight under the top edge when raised, a shadow when sunk.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(down ? QColor(70, 110, 170, 170) : QColor(255, 255, 255, 200), 1.0));
  p.drawLine(QPointF(face.left() + 2, face.top() + 1), QPointF(face.right() - 2, face.top() + 1));
  if (down) p.drawLine(QPointF(face.left() + 1, face.top() + 2), QPointF(face.left() + 1, face.bottom() - 2));

  if (hasFocus()) {  // a ring inside the edge, clear of the caption even on the small buttons
    p.setPen(QPen(QColor(30, 100, 230, 190), 1.0));
    p.drawRoundedRect(face.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor text = !isEnabled() ? QColor(140, 144, 150) : down ? QColor(8, 28, 60) : QColor(20, 24, 30);
  p.setPen(text);
  QRectF r = QRectF(rect()).adjusted(1, 0, -1, 0);
  if (down) r.translate(1, 1);
  // A caption wider than a small button is drawn a little smaller rather than cut short, so
  // that "W.F." or "WAV" stays readable on the narrow view buttons.
  QFont f = font();
  QString caption = m_caption;
  for (double size = f.pointSizeF(); size > kMinCaptionPoints; size -= 0.5) {
    if (QFontMetricsF(f).horizontalAdvance(caption) <= r.width()) break;
    f.setPointSizeF(size - 0.5);
  }
  if (QFontMetricsF(f).horizontalAdvance(caption) > r.width())
    caption = QFontMetrics(f).elidedText(caption, Qt::ElideRight, int(r.width()));
  p.setFont(f);
  p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, caption);
}
