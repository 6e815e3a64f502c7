// A modem for tests that records every member the window touches.
#include "support/recording_modem.h"

namespace {
// Logs the window's modem calls in the order they arrive and answers reads from public fields that
// a test sets. Each override here records its line first and then acts or answers, so the log also
// shows attempts that had no effect. Only the setters for ViewSelect, BpfIndex and TxOn change
// what a later read returns; the others just log. No signal is emitted from here, so a test must
// raise modem events itself.
QString truth(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// Swapping with an empty list hands over the log and empties it in one step.
QStringList RecordingModem::take() {
  QStringList out;
  out.swap(calls);
  return out;
}

// Compares plain text, so a short prefix catches more than one member: "Mode" matches "ModeCount",
// "ModeName(0)" and "Mode(0)=BPSK". The log itself stays as it is.
QStringList RecordingModem::callsStartingWith(const QString& prefix) const {
  QStringList out;
  for (const QString& c : calls)
    if (c.startsWith(prefix)) out.append(c);
  return out;
}

QString RecordingModem::describeChar(const QString& character) {
  // Only a single character below 32 is written by code, such as "#13" for CR. Longer strings and
  // the empty string pass unchanged.
  if (character.size() == 1 && character[0].unicode() < 32) return QStringLiteral("#%1").arg(character[0].unicode());
  return character;
}

int RecordingModem::ViewSelect() const {
  record(QStringLiteral("ViewSelect"));
  return viewSelect;
}
void RecordingModem::setViewSelect(int select) {
  record(QStringLiteral("ViewSelect=%1").arg(select));
  // When refusing, the attempt is in the log but the next read still gives the old value.
  if (!refuseSettings) viewSelect = select;
}
void RecordingModem::setTxCarrier(qint16 hz) { record(QStringLiteral("TxCarrier=%1").arg(hz)); }
void RecordingModem::setTxCarrier(const QString& hzText) { record(QStringLiteral("TxCarrier='%1'").arg(hzText)); }
void RecordingModem::setRunning(bool running) { record(QStringLiteral("Running=") + truth(running)); }
void RecordingModem::setNet(bool on) { record(QStringLiteral("Net=") + truth(on)); }
bool RecordingModem::TxOn() const {
  record(QStringLiteral("TxOn"));
  return txOn;
}
void RecordingModem::setTxOn(bool on) {
  record(QStringLiteral("TxOn=") + truth(on));
  // Takes effect even with refuseSettings set.
  txOn = on;
}
int RecordingModem::ModeCount() const {
  record(QStringLiteral("ModeCount"));
  // The marker lies far below zero so that a test can still make the modem answer a small negative
  // count such as -2.
  return modeCountOverride != -1000000 ? modeCountOverride : int(modeNames.size());
}
QString RecordingModem::ModeName(int i) const {
  record(QStringLiteral("ModeName(%1)").arg(i));
  // An index beyond the names gives an empty string, which lets a test report more modes than it
  // has named.
  return i >= 0 && i < modeNames.size() ? modeNames[i] : QString();
}
void RecordingModem::setRxRequest(bool request) { record(QStringLiteral("RxRequest=") + truth(request)); }
int RecordingModem::BpfIndex() const {
  record(QStringLiteral("BpfIndex"));
  return bpfIndex;
}
void RecordingModem::setBpfIndex(int index) {
  record(QStringLiteral("BpfIndex=%1").arg(index));
  if (!refuseSettings) bpfIndex = index;
}
qint32 RecordingModem::DisplayHandle() const {
  record(QStringLiteral("DisplayHandle"));
  return displayHandle;
}
int RecordingModem::TextCharset() const {
  record(QStringLiteral("TextCharset"));
  return textCharset;
}
int RecordingModem::NotchCount() const {
  record(QStringLiteral("NotchCount"));
  return notchCount;
}
void RecordingModem::AddNotch(qint16 hz) { record(QStringLiteral("AddNotch(%1)").arg(hz)); }
void RecordingModem::DeleteNotch(qint16 index) { record(QStringLiteral("DeleteNotch(%1)").arg(index)); }
void RecordingModem::TxStart(qint16 kind) { record(QStringLiteral("TxStart(%1)").arg(kind)); }
void RecordingModem::SendChar(const QString& character) {
  record(QStringLiteral("SendChar(%1)").arg(describeChar(character)));
}
void RecordingModem::SendCw(const QString& text) { record(QStringLiteral("SendCw(%1)").arg(text)); }
QString RecordingModem::LangName(qint16 ch) const {
  record(QStringLiteral("LangName(%1)").arg(ch));
  return langName;
}
void RecordingModem::setMode(qint16 ch, const QString& name) {
  record(QStringLiteral("Mode(%1)=%2").arg(ch).arg(name));
}
void RecordingModem::setSpeed(qint16 ch, double baud) {
  // Fifteen significant digits keep 45.45 as "45.45"; the default of six would round longer
  // speeds.
  record(QStringLiteral("Speed(%1)=%2").arg(ch).arg(baud, 0, 'g', 15));
}
void RecordingModem::setRxCarrier(qint16 ch, qint16 hz) { record(QStringLiteral("RxCarrier(%1)=%2").arg(ch).arg(hz)); }
double RecordingModem::SignalNoise(qint16 ch) const {
  record(QStringLiteral("SignalNoise(%1)").arg(ch));
  return signalNoise;
}
void RecordingModem::setRxCharset(qint16 ch, qint16 charset) {
  record(QStringLiteral("RxCharset(%1)=%2").arg(ch).arg(charset));
}
void RecordingModem::setAfc(qint16 ch, bool on) { record(QStringLiteral("Afc(%1)=").arg(ch) + truth(on)); }
