#pragma once
#include <functional>
#include <string>
#include <vector>

namespace tumbleden {

// User notices: one process-wide list, in the order added, without duplicates, kept in memory only.
void push_notice(std::string text);
std::vector<std::string> pending_notices();
void dismiss_notices();

using NoticesHook = std::function<void(std::vector<std::string>)>;
// The first hook set stays for the life of the process; later ones are dropped.
void set_notices_hook(NoticesHook hook);

}  // namespace tumbleden
