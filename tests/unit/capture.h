// Both standard streams of a call, as the unit tests compare them.
#ifndef GRADLOW_TESTS_UNIT_CAPTURE_H
#define GRADLOW_TESTS_UNIT_CAPTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

struct Output {
  std::string out;
  std::string err;
};

// Runs `fn` with both standard streams captured.
template <typename Fn>
Output capture(Fn fn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fn();
  fflush(stdout);
  fflush(stderr);
  Output o;
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

#endif  // GRADLOW_TESTS_UNIT_CAPTURE_H
