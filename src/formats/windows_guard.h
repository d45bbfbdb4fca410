#pragma once

#include <cstddef>
#include <cstdint>

namespace dravik::detail {

// Copies count bytes into a mapped view of a file, [begin, end) being the
// view: a fault inside it (an in-page error when the disk or the network
// cannot bring the page in, an access violation on a view gone bad) ends the
// copy with false instead of ending the program. Other faults are not ours.
bool GuardedStore(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
                  const std::uint8_t* begin, const std::uint8_t* end);

}  // namespace dravik::detail
