// Where the receiver's audio comes from and where the transmitter's goes, as the options and the sound server allow.
#pragma once

#include <functional>
#include <string>

#include "modem/audio/pulse_audio.h"

/// What the operator asked for: the modem's options that choose the audio ends.
struct AudioRequest {
  std::string playPath;   ///< --play: a sound file as the receiver's input (empty: none)
  bool simulate = false;  ///< --simulate: the simulated band as the receiver's input
  std::string inName;     ///< --audio-in (empty: the default input)
  std::string outName;    ///< --audio-out (empty: the default output)
};

/// The ends the worker opens.
struct AudioPlan {
  /// What the receiver hears.
  enum class Input {
    Device,     ///< a capture stream from AudioRequest::inName (empty: the default input)
    File,       ///< the sound file, opened
    Simulated,  ///< the simulated band
    Silence,    ///< nothing (a file that could not be opened)
  };
  Input input = Input::Silence;
  /// A playback stream to AudioRequest::outName (empty: the default output) is wanted.
  bool playback = false;
};

/// Chooses the ends. A file to play comes first, then --simulate, then a named input; else the
/// default input when the sound server has one that is not a monitor, and the simulated band
/// when it has none or cannot be reached. The output is the named one, else the default if the
/// server has one. Each choice that leaves an end silent or mute is told in one line.
/// @param openFile opens AudioRequest::playPath; false with a one-line reason in its argument
/// @param probe lists the sound server's devices; called at most once, and only to look up a
///        default device
/// @param notice takes each line for the operator, as it comes
AudioPlan planAudio(const AudioRequest& request, const std::function<bool(std::string*)>& openFile,
                    const std::function<AudioDeviceList()>& probe,
                    const std::function<void(const std::string&)>& notice);
