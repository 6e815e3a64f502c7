// The main window's layout table.
#include "shell/layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace layout {

// Position data that the window reads by name while building itself; the lookup below scans it
// from the top. Row order and tab number are independent: BtnTX comes first here but has tab 4,
// and the window sorts by tab afterwards. Option rows are measured from Frame1, so Option1 at 120,
// 240 lands at pixel 8 + 8 = 16 across and 320 + 16 = 336 down the client area.
const Place kControls[] = {
    {"BtnTX", 0, 60, 1035, 315, 4, "TX"},
    {"BtnTXOFF", 0, 420, 1035, 315, 16, "TXOFF"},
    {"BtnCW", 0, 780, 1035, 315, 18, "73"},
    {"CBMode", 0, 1140, 1035, 345, 2, ""},
    {"BtnBPF(0)", 1080, 60, 555, 315, 19, "BPF1"},
    {"BtnBPF(1)", 1080, 420, 555, 315, 20, "BPF2"},
    {"BtnBPF(2)", 1080, 780, 555, 315, 21, "BPF3"},
    {"BtnBPF(3)", 1080, 1140, 555, 315, 22, "BPF4"},
    {"CBRX", 1650, 60, 1035, 345, 12, ""},
    {"CBTX", 1650, 420, 1035, 345, 13, ""},
    {"CBSpeed", 1650, 780, 1035, 345, 23, ""},
    {"LLang", 1680, 1140, 1035, 195, 25, "Label1"},
    {"Label", 1680, 1320, 735, 195, 3, "Label1"},
    {"LTiming", 2460, 1320, 735, 195, 6, "Label1"},
    {"BtnAFC", 2700, 60, 495, 315, 14, "AFC"},
    {"BtnNET", 2700, 420, 495, 315, 15, "NET"},
    {"BtnFFT(0)", 3270, 60, 435, 255, 8, "FFT"},
    {"BtnFFT(1)", 3270, 330, 435, 255, 9, "W.F."},
    {"BtnFFT(2)", 3270, 600, 435, 255, 10, "SYN"},
    {"BtnFFT(3)", 3270, 870, 435, 255, 24, "WAV"},
    {"AFCLvl", 3270, 1140, 435, 165, 26, nullptr},
    {"HSW", 3270, 1320, 435, 195, 17, nullptr},
    {"XMMVLvl", 3750, 60, 195, 1455, 5, nullptr},
    {"XMMVView", 3930, 60, 5805, 1455, 7, nullptr},
    {"RxWindow", 0, 1560, 9735, 2415, 11, ""},
    {"TxWindow", 0, 3930, 9765, 855, 1, ""},
    {"Frame1", 120, 4800, 3135, 975, 31, "SDR number (same computer)"},
    {"Option1", 120, 240, 1455, 255, 32, "1 (port 8062)"},
    {"Option2", 120, 600, 1455, 255, 33, "2 (port 8063)"},
    {"Option3", 1560, 240, 1455, 255, 34, "3 (port 8064)"},
    {"Option4", 1560, 600, 1455, 255, 35, "4 (port 8065)"},
    {"Label5", 3360, 4800, 1455, 255, 29, "UDP received:"},
    {"Label2", 3360, 5160, 4215, 615, 27, ""},
    {"Label3", 7920, 4800, 975, 255, 28, "UDP sent:"},
    {"Label1", 9000, 4800, 375, 255, 36, ""},
    {"Label6", 7920, 5160, 1695, 615, 30, ""},
};

// Counted here because the header declares the array without a bound, so other files cannot take
// its size.
const std::size_t kControlCount = std::size(kControls);

const Place& place(const char* name) {
  // The match is exact and case-sensitive, so "Label" does not find "Label1"; with duplicate names
  // the first row would win. The returned reference stays valid for the whole run.
  for (const Place& p : kControls)
    if (std::strcmp(p.name, name) == 0) return p;
  std::fprintf(stderr, "keyline: no control \"%s\" in the window's layout\n", name);
  std::abort();
}

}  // namespace layout
