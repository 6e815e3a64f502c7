// Switches the C and C++ locales of a test to German (decimal comma) and back; no Qt.
#pragma once

#include <clocale>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>

/// While alive, the C locale (printf, strtod) and the global C++ locale use a decimal comma.
/// `active()` is false when no such locale can be loaded on this machine; the build generates
/// one into its tree and CTest names it in LOCPATH. The environment is never changed here: other
/// threads of the test (Qt Test's watchdog) read it at any time.
class CommaLocale {
 public:
  CommaLocale() {
    m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (m_active) {
      try {
        m_previousCxx = std::locale::global(std::locale("de_DE.UTF-8"));
      } catch (const std::runtime_error&) {
        // The C locale alone is what printf and strtod would use; that is the case that matters.
      }
    }
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(m_previousCxx);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const { return m_active; }

  /// How the C library writes 45.45 with two decimals now: "45,45" under a comma locale.
  static std::string printfOf4545() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 45.45);
    return buf;
  }

 private:
  bool m_active = false;
  std::locale m_previousCxx = std::locale::classic();
};
