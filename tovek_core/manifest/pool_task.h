// Work handed to the worker pool by a thread that needs its result later on.
#pragma once

#include <tbb/task_group.h>

#include <atomic>
#include <exception>
#include <functional>
#include <utility>

namespace tovek_core::manifest {

// A worker does the work, or the thread that needs the result does it when no worker has taken
// it up by then: no thread is started for it (a fresh thread also starts a heap of its own), and
// none waits for a worker that is busy elsewhere, or absent in a pool of one thread. Stays in
// place from start() until the group it was started in is waited for (TaskGroupWaited).
template <class T>
class PoolTask {
 public:
  PoolTask() = default;
  PoolTask(const PoolTask&) = delete;
  PoolTask& operator=(const PoolTask&) = delete;

  void start(tbb::task_group& group, std::function<T()> work) {
    work_ = std::move(work);
    started_ = true;
    group.run([this] {
      if (claim()) finish();
    });
  }
  bool started() const { return started_; }

  // The work's result (its exception rethrown), done here if no worker has begun it. Only
  // for a started task.
  T& get() {
    if (claim()) {
      finish();
    } else {
      while (state_.load(std::memory_order_acquire) != kDone)
        state_.wait(kRunning, std::memory_order_acquire);
    }
    if (error_) std::rethrow_exception(error_);
    return value_;
  }

  // Does the work here if no worker has begun it; whether it did. Only for a started task.
  bool run_here() {
    if (!claim()) return false;
    finish();
    return true;
  }
  // Whether the work is over (done, or forgone), so that get() returns without waiting.
  bool done() const { return state_.load(std::memory_order_acquire) == kDone; }

  // The result is not wanted: the work is left undone if no worker has begun it, else waited
  // for, so that nothing it writes to comes after this. Only for a started task.
  void forgo() {
    if (claim()) {
      state_.store(kDone, std::memory_order_release);
      return;
    }
    while (state_.load(std::memory_order_acquire) != kDone)
      state_.wait(kRunning, std::memory_order_acquire);
  }

 private:
  static constexpr int kWaiting = 0;
  static constexpr int kRunning = 1;
  static constexpr int kDone = 2;

  bool claim() {
    int waiting = kWaiting;
    return state_.compare_exchange_strong(waiting, kRunning, std::memory_order_acq_rel);
  }
  void finish() {
    try {
      value_ = work_();
    } catch (...) {
      error_ = std::current_exception();
    }
    state_.store(kDone, std::memory_order_release);
    state_.notify_all();
  }

  std::function<T()> work_;
  T value_{};
  std::exception_ptr error_;
  std::atomic<int> state_{kWaiting};
  bool started_ = false;
};

// A task group that is waited for when it goes out of scope: declared after the PoolTasks started
// in it, it ends before them, also when an exception leaves the scope.
class TaskGroupWaited {
 public:
  TaskGroupWaited() = default;
  TaskGroupWaited(const TaskGroupWaited&) = delete;
  TaskGroupWaited& operator=(const TaskGroupWaited&) = delete;
  ~TaskGroupWaited() { group_.wait(); }
  tbb::task_group& group() { return group_; }

 private:
  tbb::task_group group_;
};

}  // namespace tovek_core::manifest
