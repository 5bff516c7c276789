#pragma once
// Threads that live as long as the process: started detached, named where the name helps a user
// reading `top -H` or a crash report.
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace tumbleden {

// Starts a detached thread with the default stack; name may be empty (at most 15 bytes are kept).
// A thread that cannot be started stops the program: "<failure>: <system error>" on stderr, exit 101.
void spawn_detached(std::string_view name, std::string_view failure, std::function<void()> body);

// Starts an unnamed detached thread with a stack of stack_bytes; the system's reason when it cannot.
Result<void> try_spawn_detached(std::size_t stack_bytes, std::function<void()> body);

// Blocks the calling thread for the rest of the process: the body of a long-running thread whose
// work has nothing to do yet.
[[noreturn]] void park_forever();

}  // namespace tumbleden
