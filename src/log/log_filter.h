#pragma once

#include "foundation/object.h"

namespace gim {

/// One link of the chain that finished lines travel along. Each does its work and passes the line on itself.
/// A link owns its next. The chain is built before lines flow; `write` may then be called from any thread.
class log_filter : public object {
 public:
  /// `line` is NUL-terminated and has no line end.
  virtual void write(const char* line, int length) = 0;
  /// Unknown keys and refused values are ignored.
  virtual void set_property(const char* key, const char* value) = 0;
  virtual log_filter* get_next() const = 0;
  virtual void set_next(log_filter* next) = 0;
  virtual bool start() = 0;
  virtual void stop() = 0;
};

class log_filter_impl : public object_impl<log_filter> {
 public:
  void set_property(const char* /*key*/, const char* /*value*/) override {}
  log_filter* get_next() const override { return next_.get(); }
  void set_next(log_filter* next) override { next_ = next; }
  bool start() override { return true; }
  void stop() override {}

 protected:
  void pass_on(const char* line, int length) {
    if (next_) next_->write(line, length);
  }

 private:
  ref_ptr<log_filter> next_;
};

}  // namespace gim
