// Notices when another program destroys the station's window on the X server.
#include "shell/window_watch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <cstdint>

namespace {

// The X protocol's DestroyNotify event as it arrives on the wire (as xcb delivers it).
constexpr std::uint8_t kDestroyNotify = 17;
struct DestroyNotifyEvent {
  std::uint8_t responseType;
  std::uint8_t pad0;
  std::uint16_t sequence;
  std::uint32_t event;
  std::uint32_t window;
};

}  // namespace

WindowWatch::WindowWatch(QWidget* window) : m_window(window) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

WindowWatch::~WindowWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool WindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (m_closing || !m_window || eventType != "xcb_generic_event_t" || message == nullptr) return false;
  const auto* e = static_cast<const DestroyNotifyEvent*>(message);
  if ((e->responseType & 0x7f) != kDestroyNotify) return false;
  // Only once the window has been made on the server: before that it has no id to lose.
  if (!m_window->testAttribute(Qt::WA_WState_Created) || e->window != static_cast<std::uint32_t>(m_window->winId()))
    return false;
  m_closing = true;
  QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
  return false;
}
