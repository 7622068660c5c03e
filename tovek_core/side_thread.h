// Work run on a thread of its own beside the caller's, for work that mostly waits (a file
// synced to disk) and needs nothing the caller does meanwhile.
#pragma once

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace tovek_core {

// Starts the work on a thread of its own, or does it in place where no thread can be started.
// wait() joins the thread and throws what the work threw, on the caller's thread: an exception
// must not end the process from the thread it was thrown on. A side thread not waited for is
// joined when it goes, and what its work threw is then dropped (it goes on an error path the
// caller is already taking). Stays in place while the work runs.
class SideThread {
 public:
  explicit SideThread(std::function<void()> work) : work_(std::move(work)) {
    try {
      thread_ = std::thread([this] {
        try {
          work_();
        } catch (...) {
          error_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      work_();
    }
  }
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;
  ~SideThread() {
    if (thread_.joinable()) thread_.join();
  }

  void wait() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  std::function<void()> work_;
  std::thread thread_;
  std::exception_ptr error_;
};

}  // namespace tovek_core
