// The level meter of the modem panel.
#include "modem/controls/xmmv_lvl.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr float kYellowBelowOverloadDb = 12.0f;
const QColor kBackground(10, 14, 24);
const QColor kGreen(60, 210, 90);
const QColor kYellow(250, 210, 40);
const QColor kRed(250, 50, 40);
const QColor kMark(255, 90, 60);
}  // namespace

XMMVLvl::XMMVLvl(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void XMMVLvl::DrawLevel(std::int32_t& handle, std::int16_t) {
  DisplaySource* source = DisplayRegistry::find(handle);
  if (!source) return;
  source->snapshot(m_snap);
  // A level that is not a number shows as silence, an overload point that is not one at 0 dBFS.
  m_levelDb = m_snap.levelDb > kFloorDb - 100.0f ? std::min(m_snap.levelDb, 100.0f) : kFloorDb - 100.0f;
  m_overloadDb = std::isfinite(m_snap.overloadDb) ? std::clamp(m_snap.overloadDb, kFloorDb, kTopDb) : kTopDb;
  m_peakDb = std::max(m_levelDb, m_peakDb - kPeakFallDb);
  if (m_levelDb >= m_overloadDb) m_overloadFrames = kOverloadHoldFrames;
  else if (m_overloadFrames > 0) --m_overloadFrames;
  update();
}

int XMMVLvl::levelY(float db) const {
  const float f = std::clamp((db - kFloorDb) / (kTopDb - kFloorDb), 0.0f, 1.0f);
  const int scaleTop = kLampHeight + 1;
  return scaleTop + int(std::lround((1.0f - f) * float(height() - scaleTop)));
}

// Both pictures of the meter: the lamp, segments of 2 pixels with 1-pixel gaps, a tick every
// 10 dB on the left, and the overload mark across the full width.
void XMMVLvl::updateImages() {
  const double dpr = std::max(1.0, devicePixelRatioF());
  const QSize size(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
  if (m_dark.size() == size && m_imagesOverloadDb == m_overloadDb && m_imagesDpr == dpr) return;
  m_imagesOverloadDb = m_overloadDb;
  m_imagesDpr = dpr;
  const int w = width(), h = height();
  const int mark = levelY(m_overloadDb);
  const int yellow = levelY(m_overloadDb - kYellowBelowOverloadDb);
  for (int lit = 0; lit < 2; ++lit) {
    QImage image(size, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, w, h), kBackground);
    p.fillRect(QRect(2, 0, w - 3, kLampHeight), lit ? kRed : kRed.darker(420));
    for (int y = h - 2; y > kLampHeight; y -= 3) {
      const QColor zone = y < mark ? kRed : y < yellow ? kYellow : kGreen;
      p.fillRect(QRect(3, y, w - 4, 2), lit ? zone : zone.darker(420));
    }
    p.setPen(QColor(120, 128, 140));
    for (float db = kTopDb - 10.0f; db > kFloorDb; db -= 10.0f) {
      const int y = levelY(db);
      p.drawLine(0, y, int(db) % 20 == 0 ? 1 : 0, y);
    }
    p.fillRect(QRect(0, mark - 1, w, 2), kMark);
    (lit ? m_lit : m_dark) = image;
  }
}

void XMMVLvl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  updateImages();
  p.drawImage(QPoint(0, 0), m_dark);
  const double dpr = m_dark.devicePixelRatio();
  const int top = levelY(m_levelDb);
  auto lightFrom = [&](int y0, int y1) {  // rows y0..y1 (exclusive) of the lit picture
    if (y1 <= y0) return;
    p.drawImage(QRectF(0, y0, width(), y1 - y0), m_lit, QRectF(0, y0 * dpr, m_lit.width(), (y1 - y0) * dpr));
  };
  if (m_levelDb > kFloorDb) lightFrom(std::max(top, kLampHeight + 1), height());
  if (m_overloadFrames > 0) lightFrom(0, kLampHeight);
  // The held peak.
  const int peak = levelY(m_peakDb);
  if (m_peakDb > kFloorDb && peak < top - 1) {
    p.fillRect(QRect(3, peak, width() - 4, 1), QColor(230, 235, 240));
  }
}
