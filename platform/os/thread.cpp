#include "platform/os/thread.h"

#include <pthread.h>

#include <thread>

namespace marvolt::os {

void set_current_thread_name(std::string_view name) {
  // The kernel takes 15 bytes and a terminating NUL; longer names make the call fail.
  const std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

bool start_detached_thread(std::string name, std::function<void()> body) {
  try {
    std::thread thread([name = std::move(name), body = std::move(body)]() mutable noexcept {
      try {
        set_current_thread_name(name);
        body();
        body = nullptr;  // releases what the body holds (pipes, channel ends) inside the try
      } catch (...) {
        // A detached thread has nobody to report to; ending quietly is its defined failure.
      }
    });
    thread.detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace marvolt::os
