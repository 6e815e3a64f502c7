// The spectrum view and AFC level display of the modem panel.
#include "modem/controls/xmmv_view.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr double kBandTopHz = 3000.0;  // the view never shows more than 0..3000 Hz
constexpr float kDbRange = 50.0f;      // height of the spectrum's dB scale, 10 dB a division
constexpr int kDbDivisions = 5;
constexpr float kFloorSmoothing = 0.15f;  // per frame; about half a second at 15 frames a second
constexpr float kLowestDb = -300.0f;      // what the view makes of lower levels (and of -inf)
constexpr float kHighestDb = 300.0f;
constexpr float kSmoothing = 0.35f;      // of a column's level, per frame
constexpr float kSmoothWithinDb = 8.0f;  // changes bigger than this are not smoothed

// Waterfall brightness, from the noise floor up: 3 dB over it is still a dark navy, 6 dB a clear
// blue, 10 dB a light blue, 14 dB cyan and 18 dB yellow. With the columns' small changes
// smoothed, the noise stays dark with a fine texture and a weak PSK31 trace (a few dB over the
// floor in its bins, but steady) stands out as a blue line; strong stations burn yellow to white.
constexpr float kWaterfallBelowFloorDb = 0.0f;
constexpr float kWaterfallRangeDb = 30.0f;

const QColor kPlotBackground(10, 14, 24);
const QColor kAxisBackground(28, 32, 38);
const QColor kAxisText(200, 205, 212);
const QColor kGrid(48, 56, 70);
const QColor kTrace(90, 230, 160);
const QColor kRxColour(255, 214, 40);
const QColor kTxColour(255, 70, 70);
const QColor kNotchColour(255, 140, 0);
const QColor kMarkColour(255, 255, 255);

// Stops of the waterfall palette, position 0..1 and colour.
struct Stop {
  float at;
  int r, g, b;
};
constexpr Stop kPaletteStops[] = {
    {0.00f, 0, 0, 0},      {0.10f, 4, 8, 48},     {0.20f, 14, 56, 176},  {0.33f, 30, 150, 240},
    {0.47f, 90, 230, 220}, {0.61f, 250, 240, 70}, {0.80f, 255, 120, 20}, {1.00f, 255, 255, 255},
};

// The step between labelled frequencies: the smallest that leaves room for a label.
double labelStepHz(double spanHz, double widthPx) {
  constexpr double kMinLabelGapPx = 52.0;
  for (double step : {100.0, 200.0, 250.0, 500.0, 1000.0})
    if (step * widthPx / spanHz >= kMinLabelGapPx) return step;
  return 1000.0;
}

float median(std::vector<float>& v) {
  auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

}  // namespace

XMMVView::XMMVView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
  // The right click tunes; no context menu here, nor the parent's.
  setContextMenuPolicy(Qt::PreventContextMenu);
  m_axisFont.setFamilies({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                          QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Arial"),
                          QStringLiteral("DejaVu Sans")});
  m_axisFont.setPixelSize(9);
  for (int i = 0; i < 256; ++i) {
    const float t = float(i) / 255.0f;
    int k = 1;
    while (k < int(std::size(kPaletteStops)) - 1 && kPaletteStops[k].at < t) ++k;
    const Stop& a = kPaletteStops[k - 1];
    const Stop& b = kPaletteStops[k];
    const float f = std::clamp((t - a.at) / (b.at - a.at), 0.0f, 1.0f);
    m_palette[std::size_t(i)] = qRgb(int(std::lround(a.r + f * (b.r - a.r))), int(std::lround(a.g + f * (b.g - a.g))),
                                     int(std::lround(a.b + f * (b.b - a.b))));
  }
}

void XMMVView::setViewScale(int hz) {
  const int scale = std::clamp(hz, 1000, 3000);
  if (scale == m_viewScale) return;
  m_viewScale = scale;
  updateColumns();
  update();
}

void XMMVView::setViewType(int type) {
  if (type == m_viewType) return;
  m_viewType = type;
  update();
}

void XMMVView::setMarkFreq(int hz) {
  if (hz == m_markFreq) return;
  m_markFreq = hz;
  update();
}

// The window's low edge moves in whole pixels, so that a carrier drifting by a fraction of a
// pixel neither shifts the picture nor breaks the waterfall into differently mapped rows.
double XMMVView::lowHz() const {
  const double span = m_viewScale;
  if (span >= kBandTopHz) return 0.0;
  const double hzPerPixel = span / std::max(1, width() - 1);
  const double low = std::round((m_snap.rxCarrierHz - span / 2.0) / hzPerPixel) * hzPerPixel;
  return std::clamp(low, 0.0, kBandTopHz - span);
}

double XMMVView::highHz() const { return lowHz() + m_viewScale; }

double XMMVView::xToHz(double x) const {
  const double w = std::max(1, width() - 1);
  return lowHz() + x / w * m_viewScale;
}

double XMMVView::hzToX(double hz) const {
  const double w = std::max(1, width() - 1);
  return (hz - lowHz()) / m_viewScale * w;
}

bool XMMVView::showsFrequencies() const { return kind() == kSpectrum || kind() == kWaterfall; }

double XMMVView::carrierNear(double hz) const {
  const auto& db = m_snap.spectrumDb;
  const double bin = m_snap.binHz;
  if (db.size() < 3 || !(bin > 0) || !std::isfinite(hz)) return hz;
  const double hzPerPixel = double(m_viewScale) / std::max(1, width() - 1);
  const double reach = 1.5 * std::max(hzPerPixel, bin);
  const long first = std::max(1L, long(std::ceil((hz - reach) / bin)));
  const long last = std::min(long(db.size()) - 2, long(std::floor((hz + reach) / bin)));
  if (first > last) return hz;
  long k = first;
  for (long i = first + 1; i <= last; ++i)
    if (db[std::size_t(i)] > db[std::size_t(k)]) k = i;
  const float a = db[std::size_t(k - 1)], b = db[std::size_t(k)], c = db[std::size_t(k + 1)];
  // A peak that goes on rising beyond the reach belongs to something further off.
  if (!(b >= a && b >= c) || !std::isfinite(b)) return hz;
  // Before any sound there is no floor: a tone in digital silence stands over anything.
  const float floorDb = m_haveFloor ? m_floorDb : kLowestDb;
  if (b - floorDb < kCarrierOverFloorDb) return hz;
  // The parabola through the peak bin and its neighbours (in dB) puts the carrier between them.
  const double curve = double(a) - 2.0 * double(b) + double(c);
  const double offset = curve < 0 && std::isfinite(a) && std::isfinite(c) ? 0.5 * (double(a) - double(c)) / curve : 0;
  return (double(k) + std::clamp(offset, -0.5, 0.5)) * bin;
}

int XMMVView::kind() const {
  if (m_viewType == 1) return kWaterfall;
  if (m_viewType >= 2) return m_snap.viewSelect == 2 ? kWaveform : kScope;
  return kSpectrum;
}

// Asking the widget for its ratio goes through its screen and allocates, so a frame uses the
// value found at the last resize or paint.
double XMMVView::devicePixelRatioForImages() const { return m_dpr; }

void XMMVView::updateDevicePixelRatio() { m_dpr = std::max(1.0, devicePixelRatioF()); }

bool XMMVView::fetch(std::int32_t handle) {
  DisplaySource* source = DisplayRegistry::find(handle);
  if (!source) return false;
  source->snapshot(m_snap);
  m_haveData = true;
  return true;
}

void XMMVView::Draw(std::int32_t& handle) {
  if (!fetch(handle)) return;
  m_handle = handle;
  updateColumns();
  if (m_snap.frameSerial != m_lastSerial) {
    m_lastSerial = m_snap.frameSerial;
    addWaterfallLine();
  }
  // The waveform's scale follows its peak at once and falls back over a few frames, so that a
  // fading signal does not make the trace jump.
  float peak = 0.0f;
  for (float v : m_snap.waveform) peak = std::max(peak, std::abs(v));
  m_wavePeak = std::max(peak, m_wavePeak * 0.9f);
  update();
}

void XMMVView::DrawAlt(std::int32_t& handle) {
  if (!fetch(handle)) return;
  m_handle = handle;
  updateColumns();
  update();
}

void XMMVView::DrawAfcLevel(std::int32_t& handle, std::int16_t) {
  m_afcRole = true;
  if (!fetch(handle)) return;
  update();
}

void XMMVView::resizeEvent(QResizeEvent*) {
  updateDevicePixelRatio();
  ensureImages();
  updateColumns();
}

void XMMVView::ensureImages() {
  if (m_afcRole) return;
  const double dpr = devicePixelRatioForImages();
  const int w = std::max(1, int(std::lround(width() * dpr)));
  const int h = plotHeight();
  if (m_waterfall.width() == w && m_waterfall.height() == h) return;
  m_waterfall = QImage(w, h, QImage::Format_RGB32);
  m_waterfall.fill(Qt::black);
  m_waterfallTop = 0;
  m_waterfallLines = 0;
  m_rowLowHz.assign(std::size_t(h), 0.0);
  m_rowHighHz.assign(std::size_t(h), -1.0);
  m_line.resize(std::size_t(2 * w + 2));
  m_fill.resize(std::size_t(2 * w));
  m_colFirstBin.resize(std::size_t(w));
  m_colLastBin.resize(std::size_t(w));
  m_colDb.assign(std::size_t(w), -200.0f);
  m_colBins = 0;  // the column table must be rebuilt
}

// Resamples the newest spectrum to the view's device-pixel columns. Each column takes the
// highest bin under it, so that a narrow carrier never falls between two columns.
void XMMVView::updateColumns() {
  if (m_afcRole) return;
  ensureImages();
  const auto& db = m_snap.spectrumDb;
  if (db.empty() || m_snap.binHz <= 0) return;
  const double low = lowHz(), high = highHz();
  const int columns = m_waterfall.width();
  const bool mappingChanged =
      low != m_colLowHz || high != m_colHighHz || m_snap.binHz != m_colBinHz || db.size() != m_colBins;
  if (mappingChanged) {
    const double dpr = devicePixelRatioForImages();
    const int last = int(db.size()) - 1;
    for (int c = 0; c < columns; ++c) {
      const double from = xToHz((c - 0.5) / dpr) / m_snap.binHz;
      const double to = xToHz((c + 0.5) / dpr) / m_snap.binHz;
      int first = int(std::ceil(from)), lastBin = int(std::floor(to));
      if (first > lastBin) first = lastBin = int(std::lround(xToHz(c / dpr) / m_snap.binHz));
      m_colFirstBin[std::size_t(c)] = std::clamp(first, 0, last);
      m_colLastBin[std::size_t(c)] = std::clamp(lastBin, 0, last);
    }
    m_colLowHz = low;
    m_colHighHz = high;
    m_colBinHz = m_snap.binHz;
    m_colBins = db.size();
  } else if (m_snap.frameSerial == m_colSerial) {
    return;
  }
  // Noise flickers by several dB from frame to frame; averaging the small changes over a few
  // frames calms it, so that a weak trace shows as a steady line, while a change bigger than
  // noise (a carrier keying on or off) is shown at once. A new mapping starts afresh.
  const bool smooth = !mappingChanged && m_snap.frameSerial == m_colSerial + 1;
  m_colSerial = m_snap.frameSerial;
  for (int c = 0; c < columns; ++c) {
    float v = kLowestDb;  // also where silence gives -inf, or a bin is not a number
    for (int b = m_colFirstBin[std::size_t(c)]; b <= m_colLastBin[std::size_t(c)]; ++b)
      if (db[std::size_t(b)] > v) v = db[std::size_t(b)];
    v = std::min(v, kHighestDb);
    float& shown = m_colDb[std::size_t(c)];
    if (smooth && std::abs(v - shown) < kSmoothWithinDb) shown += kSmoothing * (v - shown);
    else shown = v;
  }
  updateFloor();
}

// Follows the noise floor: the median of the band's bins, smoothed over frames. The spectrum's
// scale moves in steps of 10 dB only when the floor leaves its middle, so the grid stays still.
void XMMVView::updateFloor() {
  if (m_snap.frameSerial == m_floorSerial && m_haveFloor) return;
  m_floorSerial = m_snap.frameSerial;
  const auto& db = m_snap.spectrumDb;
  const std::size_t bins = std::min(db.size(), std::size_t(kBandTopHz / m_snap.binHz) + 1);
  if (bins == 0) return;
  m_medianScratch.resize(bins);
  for (std::size_t i = 0; i < bins; ++i)
    m_medianScratch[i] = db[i] > kLowestDb ? std::min(db[i], kHighestDb) : kLowestDb;
  const float frameFloor = median(m_medianScratch);
  if (frameFloor <= kLowestDb) return;  // silence: keep the floor of the last sound
  if (!m_haveFloor) {
    m_floorDb = frameFloor;
    m_haveFloor = true;
  } else {
    m_floorDb += kFloorSmoothing * (frameFloor - m_floorDb);
  }
  // The floor sits 8 to 22 dB over the bottom: little room below it, 30 dB and more above it.
  const float above = m_floorDb - m_dbBottom;
  if (above < 8.0f || above > 22.0f) m_dbBottom = 10.0f * std::floor((m_floorDb - 10.0f) / 10.0f);
}

void XMMVView::addWaterfallLine() {
  if (m_afcRole || m_snap.spectrumDb.empty() || m_snap.binHz <= 0) return;
  ensureImages();
  const int rows = m_waterfall.height();
  m_waterfallTop = (m_waterfallTop + rows - 1) % rows;
  auto* line = reinterpret_cast<QRgb*>(m_waterfall.scanLine(m_waterfallTop));
  const float zero = m_floorDb - kWaterfallBelowFloorDb;
  const float scale = 255.0f / kWaterfallRangeDb;
  for (int c = 0; c < m_waterfall.width(); ++c) {
    const float v = (m_colDb[std::size_t(c)] - zero) * scale;
    line[c] = m_palette[std::size_t(std::clamp(int(v), 0, 255))];
  }
  m_rowLowHz[std::size_t(m_waterfallTop)] = m_colLowHz;
  m_rowHighHz[std::size_t(m_waterfallTop)] = m_colHighHz;
  ++m_waterfallLines;
}

void XMMVView::mousePressEvent(QMouseEvent* event) {
  // The phase scope and the waveform have no frequency to click on.
  if (m_afcRole || !showsFrequencies()) return;
  const double x = event->position().x();
  if (event->button() == Qt::RightButton) {
    // Tunes the receiver onto any station, not only the carriers the window's list offers.
    if (DisplaySource* source = DisplayRegistry::find(m_handle))
      source->tuneReceiver(std::clamp(xToHz(x), 0.0, kBandTopHz));
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  m_notchHit = 0;
  double best = kNotchHitPixels + 1;
  for (std::size_t i = 0; i < m_snap.notchesHz.size(); ++i) {
    const double d = std::abs(hzToX(m_snap.notchesHz[i]) - x);
    if (d <= kNotchHitPixels && d < best) {
      best = d;
      m_notchHit = int(i) + 1;
    }
  }
  const double hz = std::clamp(xToHz(x), 0.0, kBandTopHz);
  emit OnClickFreq(std::int16_t(std::lround(hz)));
}

void XMMVView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (m_afcRole) {
    paintAfc(p);
    return;
  }
  updateDevicePixelRatio();
  ensureImages();
  updateColumns();  // a new ratio needs new columns
  updateBackdrop();
  p.drawImage(QPointF(0, 0), m_backdrop);
  switch (kind()) {
    case kWaterfall:
      paintWaterfall(p);
      break;
    case kScope:
      paintScope(p);
      break;
    case kWaveform:
      paintWaveform(p);
      break;
    default:
      paintSpectrum(p);
      p.drawImage(QPointF(0, 0), m_dbLabels);
      break;
  }
  paintMarkers(p);
}

void XMMVView::updateBackdrop() {
  const double dpr = devicePixelRatioForImages();
  BackdropKey key;
  key.width = width();
  key.height = height();
  key.kind = kind();
  key.dpr = dpr;
  key.lowHz = lowHz();
  key.highHz = highHz();
  key.dbBottom = key.kind == kSpectrum ? m_dbBottom : 0.0f;
  if (key == m_backdropKey && !m_backdrop.isNull()) return;
  m_backdropKey = key;
  m_backdrop =
      QImage(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
  m_backdrop.setDevicePixelRatio(dpr);
  QPainter p(&m_backdrop);
  paintBackdrop(p, key.kind);
}

// Everything that stays still between frames: the picture's background and grid, the dB scale
// and the frequency axis with its labels.
void XMMVView::paintBackdrop(QPainter& p, int kind) {
  const int w = width(), ph = pictureHeight();
  const QRectF plot(0, 0, w, ph);
  p.fillRect(plot, kind == kWaterfall ? QColor(Qt::black) : kPlotBackground);
  p.setFont(m_axisFont);
  const QFontMetrics fm(m_axisFont);
  const double span = highHz() - lowHz();
  const double step = labelStepHz(span, w);
  const double minor = step / 5.0;

  if (kind == kSpectrum) {
    p.setPen(QPen(kGrid, 0));
    for (double hz = std::ceil(lowHz() / step) * step; hz <= highHz() + 1e-6; hz += step)
      p.drawLine(QPointF(pixelCentre(hz), 0), QPointF(pixelCentre(hz), ph));
    for (int k = 1; k < kDbDivisions; ++k) {
      const double y = std::floor(ph * k / double(kDbDivisions)) + 0.5;
      p.drawLine(QPointF(0, y), QPointF(w, y));
    }
  }
  // The dB labels go over the trace, so they live in an image of their own.
  m_dbLabels = QImage();
  if (kind == kSpectrum) {
    const double dpr = m_backdrop.devicePixelRatio();
    m_dbLabels = QImage(int(std::lround(36 * dpr)), int(std::lround(ph * dpr)), QImage::Format_ARGB32_Premultiplied);
    m_dbLabels.setDevicePixelRatio(dpr);
    m_dbLabels.fill(Qt::transparent);
    QPainter q(&m_dbLabels);
    q.setFont(m_axisFont);
    const QColor box(kPlotBackground.red(), kPlotBackground.green(), kPlotBackground.blue(), 200);
    for (int k = 1; k < kDbDivisions; ++k) {
      const double y = std::floor(ph * k / double(kDbDivisions)) + 0.5;
      const int db = int(m_dbBottom + kDbRange * float(kDbDivisions - k) / float(kDbDivisions));
      // The unit goes with the top label.
      const QString text = k == 1 ? QStringLiteral("%1 dB").arg(db) : QString::number(db);
      const QRectF r(1, y - fm.height() / 2.0, fm.horizontalAdvance(text) + 3, fm.height());
      q.fillRect(r, box);
      q.setPen(kAxisText);
      q.drawText(r.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
  } else if (kind == kScope) {
    const QPointF c(w / 2.0, ph / 2.0);
    const double r = scopeRadius();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGrid, 1));
    p.drawEllipse(c, r, r);
    p.drawEllipse(c, r / 2.0, r / 2.0);
    p.drawLine(QPointF(c.x() - r - 3, c.y()), QPointF(c.x() + r + 3, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r - 3), QPointF(c.x(), c.y() + r + 3));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(kAxisText);
    p.drawText(QRectF(c.x() + r + 4, c.y() - fm.height(), 20, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("0°"));
    p.drawText(QRectF(c.x() - r - 26, c.y() - fm.height(), 22, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("180°"));
  } else if (kind == kWaveform) {
    const double mid = std::floor(ph / 2.0) + 0.5;
    p.setPen(QPen(kGrid, 0));
    p.drawLine(QPointF(0, mid), QPointF(w, mid));
    p.setPen(QPen(kGrid, 0, Qt::DotLine));
    p.drawLine(QPointF(0, mid - ph * 0.45), QPointF(w, mid - ph * 0.45));
    p.drawLine(QPointF(0, mid + ph * 0.45), QPointF(w, mid + ph * 0.45));
    for (int k = 1; k < 10; ++k) {
      const double x = std::floor(w * k / 10.0) + 0.5;
      p.drawLine(QPointF(x, 0), QPointF(x, ph));
    }
  }

  if (!showsFrequencies()) return;  // the modem displays have no frequency axis
  // The frequency axis: ticks and the carrier and notch marks in its top 4 pixels, the labels
  // under them.
  const QRectF axis(0, ph, w, height() - ph);
  p.fillRect(axis, kAxisBackground);
  p.setPen(QPen(QColor(70, 78, 90), 0));
  p.drawLine(QPointF(0, ph + 0.5), QPointF(w, ph + 0.5));
  p.setPen(QPen(QColor(120, 128, 140), 0));
  // Each on the pixel a click gives its frequency for (to within half a pixel).
  for (double hz = std::ceil(lowHz() / minor) * minor; hz <= highHz() + 1e-6; hz += minor) {
    const double x = pixelCentre(hz);
    p.drawLine(QPointF(x, ph + 1), QPointF(x, ph + 2));
  }
  p.setPen(kAxisText);
  const double lastLabelHz = std::floor(highHz() / step + 1e-9) * step;
  for (double hz = std::ceil(lowHz() / step) * step; hz <= highHz() + 1e-6; hz += step) {
    const double x = pixelCentre(hz);
    p.drawLine(QPointF(x, ph + 1), QPointF(x, ph + 4));
    // The unit goes with the last label.
    const bool last = std::abs(hz - lastLabelHz) < 1e-6;
    const QString text = last ? QStringLiteral("%1 Hz").arg(std::lround(hz)) : QString::number(std::lround(hz));
    const double tw = fm.horizontalAdvance(text);
    double left = x - tw / 2.0;
    if (left < 1) left = x + 2;                // the first label right of its tick
    if (left + tw > w - 1) left = x - tw - 2;  // the last one left of it
    p.drawText(QRectF(left, ph + 4, tw + 1, height() - ph - 4), Qt::AlignLeft | Qt::AlignVCenter, text);
  }
}

void XMMVView::paintSpectrum(QPainter& p) {
  if (m_snap.spectrumDb.empty() || m_snap.binHz <= 0 || m_colBins == 0) return;
  const double dpr = devicePixelRatioForImages();
  const int columns = m_waterfall.width();
  const double ph = plotHeight();
  const double pxPerDb = (ph - 1) / kDbRange;
  for (int c = 0; c < columns; ++c) {
    const double y = (ph - 1) - (double(m_colDb[std::size_t(c)]) - m_dbBottom) * pxPerDb;
    m_line[std::size_t(c)] = QPointF(c / dpr + 0.5 / dpr, std::clamp(y, 0.0, ph));
  }
  // The shade under the trace, one thin line per column: as a filled polygon it made the whole
  // frame four times dearer (the raster engine hands large blended fills to its thread pool).
  for (int c = 0; c < columns; ++c) {
    m_fill[std::size_t(2 * c)] = m_line[std::size_t(c)];
    m_fill[std::size_t(2 * c + 1)] = QPointF(m_line[std::size_t(c)].x(), ph);
  }
  p.setPen(QPen(QColor(kTrace.red(), kTrace.green(), kTrace.blue(), 60), 0));
  p.drawLines(m_fill.data(), columns);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kTrace, 1.0));
  p.drawPolyline(m_line.data(), columns);
  p.setRenderHint(QPainter::Antialiasing, false);
}

// The rows of the ring, newest at the top, in runs that share a span: each run is one image
// draw (two when the ring wraps), moved and stretched to where its frequencies are now.
void XMMVView::paintWaterfall(QPainter& p) {
  const int rows = m_waterfall.height();
  const double low = lowHz(), span = highHz() - lowHz();
  const double w = width(), w1 = std::max(1, width() - 1);
  bool sameAsNow = true;
  for (int r = 0; r < rows && sameAsNow; ++r)
    sameAsNow = m_rowHighHz[std::size_t(r)] < 0 ||
                (m_rowLowHz[std::size_t(r)] == low && m_rowHighHz[std::size_t(r)] == low + span);
  if (!sameAsNow) p.fillRect(QRectF(0, 0, w, rows), Qt::black);
  int y = 0;
  while (y < rows) {
    const int r = (m_waterfallTop + y) % rows;
    const double rowLow = m_rowLowHz[std::size_t(r)], rowHigh = m_rowHighHz[std::size_t(r)];
    int n = 1;
    while (y + n < rows && r + n < rows && m_rowLowHz[std::size_t(r + n)] == rowLow &&
           m_rowHighHz[std::size_t(r + n)] == rowHigh)
      ++n;
    if (rowHigh >= 0) {
      const double a = (rowHigh - rowLow) / span;
      const double b = (rowLow - low) / span * w1;
      p.drawImage(QRectF(b, y, a * w, n), m_waterfall, QRectF(0, r, m_waterfall.width(), n));
    }
    y += n;
  }
}

// Symbol phasors as dots on the unit circle's scale, older ones fainter; the newest also as a
// line from the centre, the way an operator reads a phase scope.
void XMMVView::paintScope(QPainter& p) {
  const int ph = pictureHeight();
  const QPointF c(width() / 2.0, ph / 2.0);
  const double r = scopeRadius();
  const auto& s = m_snap.symbols;
  if (!s.empty()) {
    double mean = 0;
    for (const auto& z : s) mean += std::abs(z);
    mean /= double(s.size());
    const double k = mean > 1e-9 ? 0.8 * r / mean : 0.0;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
      QPointF d(s[i].real() * k, -s[i].imag() * k);
      const double len = std::hypot(d.x(), d.y());
      if (len > r) d *= r / len;
      const int alpha = int(50 + 205 * (i + 1) / n);
      p.fillRect(QRectF(c.x() + d.x() - 1.0, c.y() + d.y() - 1.0, 3, 3),
                 QColor(kTrace.red(), kTrace.green(), kTrace.blue(), alpha));
    }
    QPointF d(s.back().real() * k, -s.back().imag() * k);
    const double len = std::hypot(d.x(), d.y());
    if (len > r) d *= r / len;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 255, 220), 1.5));
    p.drawLine(c, c + d);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  // Speed, carrier and lock beside the circle.
  const std::int64_t key = (std::int64_t(std::llround(m_snap.speedBaud * 100)) << 24) +
                           (std::int64_t(std::llround(m_snap.rxCarrierHz)) << 1) + (m_snap.afcLocked ? 1 : 0);
  if (key != m_scopeTextKey) {
    m_scopeTextKey = key;
    m_scopeText = QStringLiteral("%1 Bd\nRX %2 Hz\n%3")
                      .arg(m_snap.speedBaud, 0, 'g', 6)
                      .arg(int(std::lround(m_snap.rxCarrierHz)))
                      .arg(m_snap.afcLocked ? QStringLiteral("locked") : QStringLiteral("searching"));
  }
  p.setFont(m_axisFont);
  p.setPen(m_snap.afcLocked ? kAxisText : QColor(140, 146, 156));
  p.drawText(QRectF(c.x() + r + 30, 4, width() - (c.x() + r + 30) - 2, ph - 8), Qt::AlignLeft | Qt::AlignVCenter,
             m_scopeText);
}

// The receive signal after the band-pass filter across the width, scaled to the peak that Draw
// follows; with more samples than columns each column shows its lowest and highest sample, so
// the envelope of the symbols stays visible.
void XMMVView::paintWaveform(QPainter& p) {
  const auto& w = m_snap.waveform;
  if (w.size() < 2) return;
  const double dpr = devicePixelRatioForImages();
  const int ph = pictureHeight();
  const double mid = std::floor(ph / 2.0) + 0.5;
  const double k = m_wavePeak > 0 ? ph * 0.45 / m_wavePeak : 0.0;
  const int columns = m_waterfall.width();
  const std::size_t n = w.size();
  p.setPen(QPen(kTrace, 0));
  if (n >= std::size_t(2 * columns)) {
    for (int c = 0; c < columns; ++c) {
      const std::size_t from = n * std::size_t(c) / std::size_t(columns);
      const std::size_t to = n * std::size_t(c + 1) / std::size_t(columns);
      float lo = w[from], hi = w[from];
      for (std::size_t i = from + 1; i < to; ++i) {
        lo = std::min(lo, w[i]);
        hi = std::max(hi, w[i]);
      }
      const double x = (c + 0.5) / dpr;
      m_line[std::size_t(2 * c)] = QPointF(x, mid - hi * k);
      m_line[std::size_t(2 * c + 1)] = QPointF(x, mid - lo * k + 1.0 / dpr);
    }
    p.drawLines(m_line.data(), columns);
  } else {
    const std::size_t points = std::min(n, m_line.size());
    for (std::size_t i = 0; i < points; ++i)
      m_line[i] = QPointF(double(i) * (width() - 1) / double(points - 1), mid - w[i] * k);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPolyline(m_line.data(), int(points));
    p.setRenderHint(QPainter::Antialiasing, false);
  }
}

void XMMVView::paintMarkers(QPainter& p) {
  if (!showsFrequencies()) return;  // no frequency is shown, so none is marked
  const int w = width(), ph = plotHeight(), h = height();
  auto visible = [&](double x) { return x >= -3 && x <= w + 3; };

  // Notches: a dashed line over the picture, a small "V" on the axis.
  for (double hz : m_snap.notchesHz) {
    const double x = pixelCentre(hz);
    if (!visible(x)) continue;
    p.setPen(QPen(kNotchColour, 0, Qt::DashLine));
    p.drawLine(QPointF(x, 0), QPointF(x, ph));
    p.setPen(QPen(kNotchColour, 0));
    p.drawLine(QPointF(x - 3, ph + 1), QPointF(x, ph + 4));
    p.drawLine(QPointF(x + 3, ph + 1), QPointF(x, ph + 4));
  }

  // Receive carrier: brackets the band-pass filter in force (dotted over the waterfall, so that
  // a weak trace between them keeps its edges), a triangle on the axis. A modem that does not
  // say its filter gets the signal's width, one speed either side.
  const double rx = hzToX(m_snap.rxCarrierHz);
  if (m_haveData && visible(rx)) {
    const double halfHz = m_snap.bpfWidthHz > 0 ? m_snap.bpfWidthHz / 2.0 : m_snap.speedBaud;
    const double halfWidth = std::max(2.0, hzToX(m_snap.rxCarrierHz + halfHz) - rx);
    const bool waterfall = kind() == kWaterfall;
    p.setPen(QPen(QColor(kRxColour.red(), kRxColour.green(), kRxColour.blue(), waterfall ? 190 : 150), 0,
                  waterfall ? Qt::DotLine : Qt::SolidLine));
    const double l = std::round(rx - halfWidth) + 0.5, r = std::round(rx + halfWidth) + 0.5;
    p.drawLine(QPointF(l, 0), QPointF(l, ph));
    p.drawLine(QPointF(r, 0), QPointF(r, ph));
    const double x = std::round(rx) + 0.5;
    const QPointF up[3] = {{x, double(ph) + 0.5}, {x - 4, double(ph) + 5}, {x + 4, double(ph) + 5}};
    p.setPen(Qt::NoPen);
    p.setBrush(kRxColour);
    p.drawPolygon(up, 3);
  }
  // Transmit carrier: a triangle hanging from the top edge, filled while transmitting.
  const double tx = hzToX(m_snap.txCarrierHz);
  if (m_haveData && m_snap.txCarrierHz > 0 && visible(tx)) {
    const double x = std::round(tx) + 0.5;
    const QPointF down[3] = {{x, 6}, {x - 4, 0}, {x + 4, 0}};
    p.setPen(QPen(kTxColour, 0));
    p.setBrush(m_snap.transmitting ? QBrush(kTxColour) : QBrush(QColor(60, 10, 10)));
    p.drawPolygon(down, 3);
  }
  p.setBrush(Qt::NoBrush);

  if (m_markFreq != 0) {
    const double x = pixelCentre(m_markFreq);
    if (visible(x)) {
      p.setPen(QPen(kMarkColour, 0));
      p.drawLine(QPointF(x, 0), QPointF(x, h));
    }
  }
}

// A centre-zero bar: the error from the centre towards its side, green while the receiver has a
// signal, grey while it searches; the ends are the AFC's capture range.
void XMMVView::paintAfc(QPainter& p) {
  const int w = width(), h = height();
  p.fillRect(rect(), kPlotBackground);
  const double cx = std::floor(w / 2.0) + 0.5;
  const double half = w / 2.0 - 2.0;
  p.setPen(QPen(QColor(90, 98, 110), 0));
  p.drawLine(QPointF(0.5, h - 1.5), QPointF(w - 0.5, h - 1.5));
  p.drawLine(QPointF(cx - half, h - 3.5), QPointF(cx - half, h - 1.5));
  p.drawLine(QPointF(cx + half, h - 3.5), QPointF(cx + half, h - 1.5));
  p.setPen(QPen(QColor(170, 176, 186), 0));
  p.drawLine(QPointF(cx, 0), QPointF(cx, h));
  if (!m_haveData) return;
  const double range = std::max(1.0f, m_snap.afcRangeHz);
  const double error = std::isfinite(m_snap.afcErrorHz) ? m_snap.afcErrorHz : 0.0;
  const double f = std::clamp(error / range, -1.0, 1.0);
  const double x = cx + f * half;
  const QColor colour = m_snap.afcLocked ? QColor(60, 220, 90) : QColor(130, 136, 146);
  const double from = std::min(cx, x), to = std::max(cx, x);
  p.fillRect(QRectF(from, 2, std::max(1.0, to - from), h - 5), colour.darker(150));
  p.fillRect(QRectF(x - 1.0, 1, 3, h - 3), colour);
}
