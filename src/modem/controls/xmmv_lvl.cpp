// The level meter of the modem panel.
#include "modem/controls/xmmv_lvl.h"

#include <QPainter>
#include <algorithm>

#include "modem/display_data.h"

namespace {
constexpr float kFloorDb = -80.0f;  // bottom of the scale [dBFS]
}

XMMVLvl::XMMVLvl(QWidget* parent) : QWidget(parent) {}

void XMMVLvl::DrawLevel(std::int32_t& handle, std::int16_t) {
  DisplaySource* source = DisplayRegistry::find(handle);
  if (!source) return;
  DisplaySnapshot s;
  source->snapshot(s);
  m_levelDb = s.levelDb;
  m_overloadDb = s.overloadDb;
  update();
}

void XMMVLvl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  auto yOf = [this](float db) {
    const float f = std::clamp((db - kFloorDb) / (0.0f - kFloorDb), 0.0f, 1.0f);
    return int((1.0f - f) * float(height() - 1));
  };
  const int top = yOf(m_levelDb);
  const bool over = m_levelDb >= m_overloadDb;
  p.fillRect(QRect(2, top, width() - 4, height() - top), over ? QColor(230, 40, 40) : QColor(60, 200, 80));
  p.setPen(QPen(QColor(255, 200, 0), 1));
  const int yo = yOf(m_overloadDb);
  p.drawLine(0, yo, width(), yo);
}
