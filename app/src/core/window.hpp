// The seam between the core and the application shell: an application handle
// that finds windows by label, and a window that takes named events.
//
// The shell implements both; tests use recording implementations.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/mod.hpp"

namespace kestrow::core {

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Sends event `name` with the text `payload` to the page of this window.
  // May be called from any thread; the shell marshals it onto its own loop.
  // The page receives `payload` as one string value.
  virtual tembrook::Expected<void, ShellError> emit(std::string_view name,
                                                    std::string payload) = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The window with this label, or nullptr. May be called from any thread.
  virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
};

}  // namespace kestrow::core
