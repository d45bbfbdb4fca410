#pragma once

#include <string>

namespace dravik {

// The name of the account this program runs under, UTF-8, for the history of
// switches; its number where the system gives no name.
std::string CurrentAccount();

}  // namespace dravik
