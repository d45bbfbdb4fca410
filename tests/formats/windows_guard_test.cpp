// A fault in a view of a file ends the copy, not the program: memory that is
// reserved but not there stands in for a page the disk cannot bring in.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "formats/windows_guard.h"

namespace dravik::detail {
namespace {

TEST(WindowsGuard, AFaultInTheViewFailsTheCopyEveryTimeAndAGoodViewTakesTheBytes) {
  constexpr std::size_t kSize = 64 * 1024;
  auto* view = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, kSize, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(view, nullptr);
  const std::array<std::uint8_t, 7> bytes{'Q', 'e', 'l', 1, 2, 3, 4};
  // Twice: the guard holds again after a fault it caught.
  EXPECT_FALSE(GuardedStore(view + 100, bytes.data(), bytes.size(), view, view + kSize));
  EXPECT_FALSE(GuardedStore(view + 4000, bytes.data(), bytes.size(), view, view + kSize));

  ASSERT_NE(VirtualAlloc(view, kSize, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_TRUE(GuardedStore(view + 100, bytes.data(), bytes.size(), view, view + kSize));
  EXPECT_EQ(std::memcmp(view + 100, bytes.data(), bytes.size()), 0);
  VirtualFree(view, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace dravik::detail
