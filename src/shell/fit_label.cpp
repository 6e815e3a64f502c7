// A small label that shrinks its font, when it must, so that its whole text shows.
#include "shell/fit_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

FitLabel::FitLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

QFont FitLabel::fittedFont() const {
  const int room = contentsRect().width();
  if (m_fittedWidth == room && m_fittedText == text()) return m_fitted;
  QFont f = font();
  // Steps of a quarter point: the readings change by a character or two, so a few steps do.
  while (QFontMetricsF(f).horizontalAdvance(text()) > room && f.pointSizeF() - 0.25 >= kMinPoints)
    f.setPointSizeF(f.pointSizeF() - 0.25);
  m_fitted = f;
  m_fittedText = text();
  m_fittedWidth = room;
  return f;
}

void FitLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(fittedFont());
  p.setPen(palette().color(foregroundRole()));
  p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
}

void FitLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) m_fittedWidth = -1;  // find the size anew
  QLabel::changeEvent(event);
}
