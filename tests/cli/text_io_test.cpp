// The tool's standard streams on Windows, where a reader that has gone away
// shows in more than one way.
#include <gtest/gtest.h>

#include "cli/text_io.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace dravik::cli {
namespace {

// A named pipe whose reading end disconnected, as a POSIX pipe whose reader
// has gone looks under Wine (`dravik-cli list | head -1`): the output stops
// quietly, as it does on Linux.
TEST(StandardStreams, AReaderThatDisconnectedStopsTheOutputQuietly) {
  const wchar_t* name = L"\\\\.\\pipe\\dravik-test-disconnected";
  HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                   4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DisconnectNamedPipe(server));

  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, client);
  StdStream out(StdStream::Which::Output);
  out.Put("enabled  ALPHA.BMS ----------- First\n");
  out.Flush();
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(client);
  CloseHandle(server);
  EXPECT_EQ(out.Now(), StdStream::State::Closed) << out.Reason();
}

}  // namespace
}  // namespace dravik::cli
#endif
