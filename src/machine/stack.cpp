/*
 * Hands a callable to a new pthread, waits for it, and returns its result or rethrows its
 * exception to the caller.
 */
#include "machine/stack.h"

#include <pthread.h>

#include <exception>

#include "machine/parallel.h"

namespace maxrnn {
namespace {

struct threadWork {
  const std::function<int()>* fn = nullptr;
  // Evaluated where the caller builds the struct, so the worker gets the caller's current account.
  processorAccount* account = processorAccount::current();
  int result = 0;
  std::exception_ptr error;
};

void* runWork(void* argument) {
  auto* work = static_cast<threadWork*>(argument);
  const processorAccount::member accounted(work->account);
  try {
    work->result = (*work->fn)();
  } catch (...) {
    // An exception escaping the thread's start routine would terminate the process.
    work->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

int runWithLargeStack(const std::function<int()>& fn, size_t stackBytes) {
  threadWork work;
  work.fn = &fn;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return fn();
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                       pthread_create(&thread, &attributes, runWork, &work) == 0;
  pthread_attr_destroy(&attributes);
  // Without a thread of its own the work runs here, on the stack there is.
  if (!started) return fn();
  // The worker writes into this frame's work, so it must end before work is read.
  pthread_join(thread, nullptr);
  if (work.error) std::rethrow_exception(work.error);
  return work.result;
}

}  // namespace maxrnn
