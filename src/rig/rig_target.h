// Which rig PTT path the operator chose on the command line, and what hamlib knows of rig models.
#pragma once

#include <string>

/// The rig that keys the transmitter besides the SDR program's PTT link. Plain values, checked by
/// the option parser; everything is handed to hamlib as it stands.
struct RigTarget {
  enum class Kind {
    None,     ///< no rig PTT: only the PTT link keys the transmitter
    Rigctld,  ///< a running rigctld, through hamlib's network backend (model 2, NET rigctl)
    Model,    ///< a rig of a hamlib model on a port, driven directly
    PttRts,   ///< a serial port's RTS line (hamlib's dummy rig with PTT type RTS)
    PttDtr,   ///< a serial port's DTR line (hamlib's dummy rig with PTT type DTR)
  };
  static constexpr int kDefaultRigctldPort = 4532;
  static constexpr const char* kDefaultRigctldHost = "127.0.0.1";

  Kind kind = Kind::None;
  std::string host;    ///< Rigctld: host name or address (IPv6 without brackets)
  int port = 0;        ///< Rigctld: TCP port, 1..65535
  int model = 0;       ///< Model: hamlib's rig model number
  std::string device;  ///< Model: the rig's port (device, or host:port); PttRts/PttDtr: serial device
  int speedBaud = 0;   ///< Model: serial speed [Bd]; 0 leaves the model's default

  /// What the notices call it: "rigctld at 127.0.0.1:4532", "rig model 1035 on /dev/ttyUSB0",
  /// "RTS of /dev/ttyUSB0".
  std::string describe() const;
  /// The address handed to hamlib's network backend, "host:port" ("[::1]:4532" for IPv6).
  std::string rigctldAddress() const;
};

/// True when the hamlib on this computer has a backend for rig model `model`.
bool rigModelKnown(int model);
