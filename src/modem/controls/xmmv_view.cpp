// The spectrum view and AFC level display of the modem panel.
#include "modem/controls/xmmv_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kBandTopHz = 3000.0;  // the view never shows more than 0..3000 Hz
constexpr float kDbFloor = -100.0f;
constexpr float kDbTop = -20.0f;
}  // namespace

XMMVView::XMMVView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
}

void XMMVView::setViewScale(int hz) {
  m_viewScale = std::clamp(hz, 1000, 3000);
  update();
}

void XMMVView::setViewType(int type) {
  m_viewType = type;
  update();
}

void XMMVView::setMarkFreq(int hz) {
  m_markFreq = hz;
  update();
}

double XMMVView::lowHz() const {
  if (m_viewScale >= 3000) return 0.0;
  const double low = m_snap.rxCarrierHz - m_viewScale / 2.0;
  return std::clamp(low, 0.0, kBandTopHz - m_viewScale);
}

double XMMVView::highHz() const { return lowHz() + std::min(m_viewScale, 3000); }

double XMMVView::xToHz(double x) const {
  const double w = std::max(1, width() - 1);
  return lowHz() + x / w * (highHz() - lowHz());
}

double XMMVView::hzToX(double hz) const {
  const double w = std::max(1, width() - 1);
  return (hz - lowHz()) / (highHz() - lowHz()) * w;
}

bool XMMVView::fetch(std::int32_t handle) {
  DisplaySource* source = DisplayRegistry::find(handle);
  if (!source) return false;
  source->snapshot(m_snap);
  m_haveData = true;
  return true;
}

void XMMVView::Draw(std::int32_t& handle) {
  if (!fetch(handle)) return;
  if (m_snap.frameSerial != m_lastSerial) {
    m_lastSerial = m_snap.frameSerial;
    addWaterfallLine();
  }
  update();
}

void XMMVView::DrawAlt(std::int32_t& handle) {
  fetch(handle);
  update();
}

void XMMVView::DrawAfcLevel(std::int32_t& handle, std::int16_t) {
  m_afcRole = true;
  fetch(handle);
  update();
}

void XMMVView::resizeEvent(QResizeEvent*) {
  m_waterfall = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  m_waterfall.fill(Qt::black);
  m_waterfallTop = 0;
}

void XMMVView::addWaterfallLine() {
  if (m_waterfall.isNull() || m_snap.spectrumDb.empty() || m_snap.binHz <= 0) return;
  m_waterfallTop = (m_waterfallTop + m_waterfall.height() - 1) % m_waterfall.height();
  auto* line = reinterpret_cast<QRgb*>(m_waterfall.scanLine(m_waterfallTop));
  const int n = int(m_snap.spectrumDb.size());
  for (int x = 0; x < m_waterfall.width(); ++x) {
    const int bin = std::clamp(int(std::lround(xToHz(x) / m_snap.binHz)), 0, n - 1);
    const float f = std::clamp((m_snap.spectrumDb[bin] - kDbFloor) / (kDbTop - kDbFloor), 0.0f, 1.0f);
    line[x] = qRgb(int(255 * std::sqrt(f)), int(255 * f * f), int(80 * f));
  }
}

void XMMVView::mousePressEvent(QMouseEvent* event) {
  if (m_afcRole || event->button() != Qt::LeftButton) return;
  const double x = event->position().x();
  m_notchHit = 0;
  double best = kNotchHitPixels + 1;
  for (std::size_t i = 0; i < m_snap.notchesHz.size(); ++i) {
    const double d = std::abs(hzToX(m_snap.notchesHz[i]) - x);
    if (d <= kNotchHitPixels && d < best) {
      best = d;
      m_notchHit = int(i) + 1;
    }
  }
  emit OnClickFreq(std::int16_t(std::lround(xToHz(x))));
}

void XMMVView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (m_afcRole) {
    paintAfc(p);
    return;
  }
  if (m_viewType == 1) {
    paintWaterfall(p);
  } else if (m_viewType >= 2 && m_snap.viewSelect == 2) {
    paintWaveform(p);
  } else if (m_viewType >= 2) {
    paintScope(p);
    return;
  } else {
    paintSpectrum(p);
  }
  paintMarkers(p);
}

void XMMVView::paintSpectrum(QPainter& p) {
  const auto& db = m_snap.spectrumDb;
  if (db.empty() || m_snap.binHz <= 0) return;
  p.setPen(QColor(0, 220, 255));
  QPointF prev;
  for (int x = 0; x < width(); ++x) {
    const int bin = std::clamp(int(std::lround(xToHz(x) / m_snap.binHz)), 0, int(db.size()) - 1);
    const float f = std::clamp((db[bin] - kDbFloor) / (kDbTop - kDbFloor), 0.0f, 1.0f);
    const QPointF pt(x, (1.0 - f) * (height() - 1));
    if (x > 0) p.drawLine(prev, pt);
    prev = pt;
  }
}

void XMMVView::paintWaterfall(QPainter& p) {
  if (m_waterfall.isNull()) return;
  const int h = m_waterfall.height() - m_waterfallTop;
  p.drawImage(QPoint(0, 0), m_waterfall, QRect(0, m_waterfallTop, m_waterfall.width(), h));
  if (m_waterfallTop > 0)
    p.drawImage(QPoint(0, h), m_waterfall, QRect(0, 0, m_waterfall.width(), m_waterfallTop));
}

void XMMVView::paintScope(QPainter& p) {
  const QPointF c(width() / 2.0, height() / 2.0);
  const double r = std::min(width(), height()) / 2.0 - 4;
  p.setPen(QColor(80, 80, 80));
  p.drawEllipse(c, r, r);
  p.setPen(QColor(80, 255, 80));
  for (const auto& z : m_snap.symbols) {
    const double a = std::abs(z) > 0 ? 1.0 / std::abs(z) : 0.0;
    p.drawLine(c, c + QPointF(z.real() * a * r, -z.imag() * a * r));
  }
}

void XMMVView::paintWaveform(QPainter& p) {
  const auto& w = m_snap.waveform;
  if (w.size() < 2) return;
  p.setPen(QColor(80, 255, 80));
  const double mid = height() / 2.0;
  float peak = 1e-6f;
  for (float v : w) peak = std::max(peak, std::abs(v));
  QPointF prev(0, mid - w[0] / peak * mid * 0.9);
  for (std::size_t i = 1; i < w.size(); ++i) {
    const QPointF pt(double(i) * (width() - 1) / double(w.size() - 1), mid - w[i] / peak * mid * 0.9);
    p.drawLine(prev, pt);
    prev = pt;
  }
}

void XMMVView::paintMarkers(QPainter& p) {
  auto vline = [&](double hz, const QColor& colour) {
    const double x = hzToX(hz);
    if (x < 0 || x >= width()) return;
    p.setPen(colour);
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
  };
  vline(m_snap.rxCarrierHz, QColor(255, 255, 0));
  vline(m_snap.txCarrierHz, QColor(255, 60, 60));
  for (double n : m_snap.notchesHz) vline(n, QColor(200, 200, 200));
  if (m_markFreq != 0) vline(m_markFreq, QColor(255, 255, 255));
}

void XMMVView::paintAfc(QPainter& p) {
  const double range = std::max(1.0f, m_snap.afcRangeHz);
  const double x = (m_snap.afcErrorHz / range + 1.0) / 2.0 * (width() - 1);
  p.setPen(QColor(90, 90, 90));
  p.drawLine(width() / 2, 0, width() / 2, height());
  p.fillRect(QRectF(x - 2, 1, 4, height() - 2), m_snap.afcLocked ? QColor(60, 220, 60) : QColor(140, 140, 140));
}
