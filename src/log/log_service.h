#pragma once

#include "foundation/object.h"
#include "log/log_filter.h"

namespace gim {

/// A named source of messages with a level of its own. Safe from any thread.
///
/// A logger may outlive the service that made it. The service set up after it takes the logger over, at the level
/// that it gives the logger's name then, so objects never need to fetch theirs again. Without a service it is silent.
class logger : public object {
 public:
  virtual const char* get_name() const = 0;
  virtual bool is_enabled(int level) const = 0;
  /// Does not test the level. The text ends at `length` or at a NUL; `source` is the object that speaks, or null.
  virtual void write(const void* source, int level, const char* text, int length) = 0;
  virtual void write_text(const void* source, int level, const char* text) = 0;
  virtual int get_level() const = 0;
  virtual void set_level(int level) = 0;
};

/// Owns the loggers and the filter chain, and turns messages into lines. One thread sets it up, starts and stops it;
/// any thread may fetch loggers and write.
class log_service : public object {
 public:
  /// Starts every link, head first. A link that throws does not keep the others from starting: its failure is
  /// thrown on once they all have been started.
  virtual bool start() = 0;
  virtual void stop() = 0;
  /// Appends to the chain; null is ignored.
  virtual void add_filter(log_filter* filter) = 0;
  /// The level of loggers made from now on.
  virtual void set_level(int level) = 0;
  /// Made on first request. Borrowed: the service holds it.
  virtual logger* get_logger(const char* name) = 0;
  virtual bool is_enabled(logger* source_logger, int level) = 0;
  virtual void write(logger* source_logger, const void* source, int level, const char* text, int length) = 0;
};

}  // namespace gim
