// The modem as the main window sees it: the members it sets and reads, and the events it raises.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

/// The sound-card modem behind the main window.
///
/// Members keep the names the window's handlers use (`TxOn`, `RxCarrier`, ...); a member that is
/// written is `setX`, one that is read is `X()`. Per-channel members take the receive channel
/// first; the window always passes 0. Every event is raised on the thread that owns this object
/// (the window's thread), one at a time.
///
/// Read values are handed back as `int` (or `double`) even where the window takes them as 16-bit
/// numbers, so that the window decides what to do with a value that does not fit.
class Modem : public QObject {
  Q_OBJECT

 public:
  explicit Modem(QObject* parent = nullptr) : QObject(parent) {}
  ~Modem() override = default;

  /// Which modem display the view shows when its `ViewType` is 2: 0, 1 (SYN) or 2 (WAV).
  virtual int ViewSelect() const = 0;
  virtual void setViewSelect(int select) = 0;

  /// Transmit carrier [Hz], as a number or as decimal text (text that is not a number is ignored).
  virtual void setTxCarrier(qint16 hz) = 0;
  virtual void setTxCarrier(const QString& hzText) = 0;

  /// Starts or stops the modem's receiving and processing.
  virtual void setRunning(bool running) = 0;

  /// NET: the transmit carrier follows the receive carrier.
  virtual void setNet(bool on) = 0;

  /// True while transmitting; true starts a transmission, false stops one at once.
  virtual bool TxOn() const = 0;
  virtual void setTxOn(bool on) = 0;

  /// Number of modes, and mode i's name (0 <= i < ModeCount()).
  virtual int ModeCount() const = 0;
  virtual QString ModeName(int i) const = 0;
  /// The speeds mode i offers the operator, slowest first [Bd]: the rows of the window's speed
  /// list while that mode is in force. A modem that names none keeps this default (empty), and
  /// the window keeps the list it has.
  virtual QList<double> ModeSpeeds(int /*i*/) const { return {}; }

  /// True asks for the return to receive once the queued text has gone out.
  virtual void setRxRequest(bool request) = 0;

  /// Receive band-pass filter, 0 (widest) to 3 (narrowest).
  virtual int BpfIndex() const = 0;
  virtual void setBpfIndex(int index) = 0;

  /// Value by which the display controls find this modem's display data.
  virtual qint32 DisplayHandle() const = 0;

  /// Character set of the text the modem sends and receives (0: Latin-1).
  virtual int TextCharset() const = 0;

  /// Notches in the receive audio.
  virtual int NotchCount() const = 0;
  virtual void AddNotch(qint16 hz) = 0;
  /// Removes notch `index` (0-based); -1 removes every notch; other indexes do nothing.
  virtual void DeleteNotch(qint16 index) = 0;

  /// Starts a transmission of a special kind: 3 sends the queued CW, 4 a steady tone.
  virtual void TxStart(qint16 kind) = 0;
  /// Queues one character (a one-character text) to send; code 8 takes back the one before.
  virtual void SendChar(const QString& character) = 0;
  /// Read when state 0 is reported: how many of the last characters handed over in the over
  /// that ended never reached the far end (TXOFF cut them off). The window keeps them to send
  /// again. A modem that sends everything it is handed keeps this default.
  virtual int TxUnsent() const { return 0; }
  /// Queues text to send in CW after what is queued ahead of it.
  virtual void SendCw(const QString& text) = 0;

  /// Name of the text coding of the mode in force on channel `ch`.
  virtual QString LangName(qint16 ch) const = 0;
  /// What character `c` (Latin-1) goes out as in the mode in force: the character the far end
  /// prints, or -1 when the mode has no code for it and leaves it out. The transmit window shows
  /// the operator what will go. A modem that sends every byte as it is keeps this default.
  virtual int airCharacter(quint8 c) const { return c; }
  /// Mode of channel `ch`, by name; a name that is not a mode leaves it unchanged.
  virtual void setMode(qint16 ch, const QString& name) = 0;
  /// Speed of channel `ch` [Bd].
  virtual void setSpeed(qint16 ch, double baud) = 0;
  /// Receive carrier of channel `ch` [Hz].
  virtual void setRxCarrier(qint16 ch, qint16 hz) = 0;
  /// Signal-to-noise ratio of the signal on channel `ch` [dB].
  virtual double SignalNoise(qint16 ch) const = 0;
  /// Character set of the received text of channel `ch`.
  virtual void setRxCharset(qint16 ch, qint16 charset) = 0;
  /// AFC on channel `ch`.
  virtual void setAfc(qint16 ch, bool on) = 0;

 signals:
  /// The view must be redrawn without a new frame (a carrier or notch moved).
  void OnRefreshView(int a, int b, int c);
  /// A new display frame is ready.
  void OnRefreshAll(int a, int b);
  /// The transmitter wants its next character (answer with SendChar, or leave it idle).
  void OnTxCharRequest(int unused);
  /// Transmit state: 0 receive, 1 transmit, 2 return to receive requested, 3 CW, 4 tone.
  void OnTxState(qint16 state);
  void OnSpeedChange(qint16 ch, double baud);
  /// About once a second: clock offset [ppm] (flag 0), or symbol timing [0.01 ms] (flag 1).
  void OnTimingReport(qint16 ch, qint32 value, qint16 flag);
  void OnTxCarrierChange(qint16 hz);
  void OnRxCarrierChange(qint16 ch, qint16 hz);
  void OnNetChange(qint16 state);
  void OnModeChange(qint16 ch, qint16 mode, const QString& text);
  /// Decoded text; CR, LF and backspace (code 8) each arrive alone.
  void OnRxText(qint16 ch, const QString& text, int extra);
};
