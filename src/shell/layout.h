// Where each control of the main window stands: one table, read by the window as it builds
// itself and by anything that needs a control's place (tests, screenshots).
#pragma once

#include <cstddef>

namespace layout {

/// One control: its name, its place and size in twips relative to its container (the client
/// area, or the SDR-number frame for the option buttons), its tab position, and the caption it
/// starts with (nullptr for a control that has none).
struct Place {
  const char* name;
  int left, top, width, height;
  int tab;
  const char* caption;
};

/// Every control of the window, in the order the window creates them.
extern const Place kControls[];
extern const std::size_t kControlCount;

/// The row of `name`; a name missing from the table is a fault of the program and aborts.
const Place& place(const char* name);

}  // namespace layout
