#pragma once
// The one early return for std::expected: `auto v = TRY(expr);` yields the
// value of `expr`, or returns its error from the enclosing function as
// std::unexpected. Works for std::expected<void, E> too (the statement then
// has type void). A GNU statement expression, as g++ and clang both support.
#include <expected>
#include <utility>

#define TRY(...)                                                                              \
  ({                                                                                          \
    auto&& kv_try_result_ = (__VA_ARGS__);                                                    \
    if (!kv_try_result_) [[unlikely]]                                                         \
      return std::unexpected(std::forward<decltype(kv_try_result_)>(kv_try_result_).error()); \
    std::forward<decltype(kv_try_result_)>(kv_try_result_).value();                           \
  })
