// The threads of one piece of work made of parts that wait on each other
// (one thread steps down a history, others look up what it has stepped
// past, others read ahead of it): each role runs on a thread of its own,
// and every role runs whatever the machine's core count, since a role that
// waits for another must not wait for a thread that never comes. The first
// role runs on the calling thread, after the others have started; a role
// whose thread cannot be started runs there too, after it.
//
// A role that only helps (reading ahead what the others would read anyway)
// is added with addHelp: a FatalError from it means that nothing more was
// read ahead, and the work goes on. Any other failure of any role is kept,
// the first of them, and rethrown by run() once every role has ended;
// the roles themselves decide how to end early (the queue they share closes).
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "text/fatal_error.h"

namespace kelvora::query {

class RoleRunner {
 public:
  // A role the work needs; what it throws fails the work.
  void add(std::function<void()> role) { roles_.push_back(Role{std::move(role), false}); }
  // A role that only helps; what it leaves undone the others do themselves.
  void addHelp(std::function<void()> role) { roles_.push_back(Role{std::move(role), true}); }
  size_t size() const { return roles_.size(); }

  // Runs every role and waits for all of them; rethrows the first failure.
  void run() {
    std::vector<size_t> unstarted;
    {
      std::vector<std::jthread> threads;
      threads.reserve(roles_.size());
      for (size_t i = 1; i < roles_.size(); ++i) {
        try {
          threads.emplace_back([this, i] { perform(roles_[i]); });
        } catch (const std::system_error&) {
          unstarted.push_back(i);
        }
      }
      if (!roles_.empty()) perform(roles_[0]);
      for (size_t i : unstarted) perform(roles_[i]);
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  struct Role {
    std::function<void()> fn;
    bool help;
  };
  void perform(const Role& role) {
    try {
      role.fn();
    } catch (const FatalError&) {
      if (!role.help) keep(std::current_exception());
    } catch (...) {
      keep(std::current_exception());
    }
  }
  void keep(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }

  std::vector<Role> roles_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

}  // namespace kelvora::query
