// The modem panel's button.
#include "modem/controls/xmmv_btn.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

XMMVBtn::XMMVBtn(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void XMMVBtn::setCaption(const QString& caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  update();
}

void XMMVBtn::setValue(int value) {
  if (value == m_value) return;
  m_value = value;
  update();
}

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
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    leftClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void XMMVBtn::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton opt;
  opt.initFrom(this);
  opt.text = m_caption;
  const bool down = m_value != 0 || m_mouseDown;
  opt.state |= down ? QStyle::State_Sunken | QStyle::State_On : QStyle::State_Raised;
  if (hasFocus()) opt.state |= QStyle::State_HasFocus;
  style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  QRect r = rect();
  if (down) r.translate(1, 1);
  p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}
