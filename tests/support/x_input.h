// Real pointer and key events (xdotool) on the X display the test runs on, for tests under Xvfb.
#pragma once

#include <QCursor>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdlib>

/// Runs xdotool with `args` on this process's display; true when it ran and succeeded. A failure
/// is logged with xdotool's own message.
inline bool xdo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    qWarning("xdotool %s: %s", qPrintable(args.join(' ')),
             qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(1000);
    }
    return false;
  }
  return true;
}

/// Moves the pointer to `local` in `w`.
inline bool moveTo(QWidget* w, QPoint local) {
  const QPoint g = w->mapToGlobal(local);
  // --sync waits for the pointer to move, and would wait for ever when it is there already.
  if (QCursor::pos() == g) return true;
  return xdo({"mousemove", "--sync", QString::number(g.x()), QString::number(g.y())});
}
/// A left click at `local` in `w`, or in its middle.
inline bool clickAt(QWidget* w, QPoint local) { return moveTo(w, local) && xdo({"click", "1"}); }
inline bool click(QWidget* w) { return clickAt(w, w->rect().center()); }
/// Types `text` as key presses, 40 ms apart.
inline bool type(const QString& text) { return xdo({"type", "--delay", "40", text}); }
/// Presses the keys named in `keys` (xdotool's names, "ctrl+a"; several separated by spaces).
inline bool key(const QString& keys) { return xdo(QStringList{"key", "--delay", "40"} + keys.split(' ')); }
/// Turns the wheel over `w` by `notches` (positive: towards the operator, X button 5).
inline bool wheel(QWidget* w, int notches) {
  if (!moveTo(w, QPoint(w->width() / 3, w->height() / 2))) return false;
  const QString button = notches > 0 ? QStringLiteral("5") : QStringLiteral("4");
  return xdo({"click", "--repeat", QString::number(std::abs(notches)), "--delay", "60", button});
}
