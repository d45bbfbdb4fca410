#pragma once

#include <gtest/gtest.h>
#include <QString>
#include <QtTest/QTest>
#include <ostream>

// A failed comparison of texts shows them as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

// Waits, with the event loop running, until a condition holds, and fails the
// GoogleTest case (returning from the function, as ASSERT does) when it does
// not within the time. QtTest's own QTRY_ macros report to QtTest's log,
// which a GoogleTest program never reads: their failures pass unseen.
#define WAIT_UNTIL_WITHIN(condition, milliseconds)                                     \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, milliseconds)) \
      << "waited " << (milliseconds) << " ms for " #condition
#define WAIT_UNTIL(condition) WAIT_UNTIL_WITHIN(condition, 5000)

// As WAIT_UNTIL for a == b, failing with both values.
#define WAIT_FOR_EQ_WITHIN(a, b, milliseconds)                 \
  do {                                                         \
    static_cast<void>(QTest::qWaitFor([&] { return (a) == (b); }, milliseconds)); \
    ASSERT_EQ(a, b) << "after waiting " << (milliseconds) << " ms"; \
  } while (false)
#define WAIT_FOR_EQ(a, b) WAIT_FOR_EQ_WITHIN(a, b, 5000)
