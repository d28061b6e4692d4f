#pragma once

#include <cstdint>
#include <functional>

#include "foundation/object.h"

namespace gim {

class timer;

class timer_listener {
 public:
  virtual void on_timer_elapsed(timer* source) = 0;

 protected:
  ~timer_listener() = default;
};

/// A one-shot or periodic timer on an event loop. A periodic one does not drift: when the loop was held up, the
/// expiries that it missed come one after another.
class timer : public object {
 public:
  virtual void set_listener(timer_listener* listener) = 0;
  virtual void reset_listener() = 0;
  /// Installs a callable, which the timer owns, as the listener. An empty one resets the listener.
  virtual void set_callback(std::function<void(timer*)> callback) = 0;
  virtual void reset_callback() = 0;
  /// Starts or restarts. A periodic timer refuses an interval that is not positive.
  virtual bool start(int interval_ms) = 0;
  /// A one-shot timer whose expiry is already queued still reports it.
  virtual void stop() = 0;
  /// Stays true after a one-shot timer has fired.
  virtual bool is_started() const = 0;
  virtual int get_interval() const = 0;
  /// The expiries of a periodic timer since its start, and the time that they stand for; 0 for a one-shot timer.
  virtual std::int64_t get_times() const = 0;
  virtual std::int64_t get_elapsed() const = 0;
};

}  // namespace gim
