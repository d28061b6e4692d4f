#pragma once

namespace gim {

/// Something that reports to one listener, which it does not own. The listener is read when an event is raised, so a
/// change also holds for operations that are already pending. Without a listener, events are dropped.
template <class Listener>
class listenable {
 public:
  virtual void set_listener(Listener* listener) = 0;
  virtual void reset_listener() = 0;

 protected:
  ~listenable() = default;
};

/// Listeners get an error as a bare number: the system's, or this one for the orderly end of a stream.
inline constexpr int end_of_stream = 2;

}  // namespace gim
