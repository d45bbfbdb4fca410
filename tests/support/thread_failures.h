#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dravik::test {

// What the threads of a test threw, reported as the test's failures once
// they are joined: an exception that leaves a thread's body would end the
// whole test program, every other test with it.
class ThreadFailures {
public:
  // body, to be run on a thread, with whatever it throws kept here.
  template <class Body>
  auto Caught(Body body) {
    return [this, body = std::move(body)]() mutable {
      try {
        body();
      } catch (const std::exception& error) {
        Keep(error.what());
      } catch (...) {
        Keep("an exception that is no std::exception");
      }
    };
  }
  // Call after joining, on the test's own thread.
  void Report() {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (const std::string& message : messages_) ADD_FAILURE() << "a thread threw: " << message;
    messages_.clear();
  }

private:
  void Keep(std::string message) {
    const std::lock_guard<std::mutex> hold(mutex_);
    messages_.push_back(std::move(message));
  }

  std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace dravik::test
