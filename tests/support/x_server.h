// An X server of the test's own (Xvfb) and xdotool on it, for the tests that run the real program.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

/// An Xvfb of its own on a free display number, gone with the object.
struct XServer {
  QProcess process;
  QString display;

  bool start() {
    // -displayfd 1: the server picks a free display and writes its number to our pipe.
    process.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!process.waitForStarted(5000)) return false;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains('\n') && t.elapsed() < 10000 && process.state() == QProcess::Running) {
      process.waitForReadyRead(100);
      out += process.readAllStandardOutput();
    }
    display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    return out.contains('\n');
  }
  ~XServer() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
  }
};

/// Runs xdotool on `display`; false when it failed or hung. Its output goes to `out`.
inline bool xdo(const QString& display, const QStringList& args, QString* out = nullptr) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(1000);
    return false;
  }
  if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
