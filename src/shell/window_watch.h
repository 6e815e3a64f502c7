// Notices when another program destroys the station's window on the X server.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>

class QWidget;

/// A session manager or a tool (`xdotool windowclose`) can destroy the window on the X server
/// without asking it to close. The program would run on with no window, keyed if it was
/// transmitting. This filter sees the X server's word that the window is gone and closes the
/// widget the normal way, so that shutdown runs as after a click on the close box ("Stop" once,
/// the rig released). Elsewhere than on X it sees nothing and does nothing.
class WindowWatch : public QAbstractNativeEventFilter {
 public:
  explicit WindowWatch(QWidget* window);
  ~WindowWatch() override;
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> m_window;
  bool m_closing = false;
};
