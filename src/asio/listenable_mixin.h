#pragma once

#include <memory>
#include <utility>

// The do-nothing listeners are never destroyed: an instance that still runs while the process exits is shut down
// among the statics' destructors, and raises events on them until then.

namespace gim {
namespace detail {

template <class Checked>
std::shared_ptr<Checked> checked_listener_instance() {
  static const auto& instance = *new std::shared_ptr<Checked>(std::make_shared<Checked>());
  return instance;
}

}  // namespace detail

/// The listener storage of an event-loop object. `Checked` stands in for a null listener and `Dummy` for one that was
/// reset, so raising an event needs no test.
template <class Base, class Listener, class Dummy, class Checked>
class listenable_mixin : public Base {
 public:
  void set_listener(Listener* listener) override {
    listener_ = listener ? listener : detail::checked_listener_instance<Checked>().get();
    owned_listener_.reset();
  }

  /// Installs a listener that the object co-owns.
  virtual void set_shared_listener(std::shared_ptr<Listener> listener) {
    if (!listener) listener = detail::checked_listener_instance<Checked>();
    listener_ = listener.get();
    owned_listener_ = std::move(listener);
  }

  void reset_listener() override {
    static Dummy& dummy = *new Dummy;
    set_listener(&dummy);
  }

 protected:
  /// For `listener()->on_event(...)`. The result keeps an owned listener alive while it replaces itself.
  std::shared_ptr<Listener> listener() const { return {owned_listener_, listener_}; }

 private:
  Listener* listener_ = detail::checked_listener_instance<Checked>().get();
  std::shared_ptr<Listener> owned_listener_;
};

template <class Base, class Listener, class Dummy, class Checked>
class closable_listenable_mixin : public listenable_mixin<Base, Listener, Dummy, Checked> {
 public:
  /// Closes so that the listener hears nothing more, not even of the operations that this cancels.
  virtual void detach_and_close() {  // NOLINT(modernize-use-override): the acceptor's interface has none to override
    this->reset_listener();
    this->close();
  }
};

}  // namespace gim
