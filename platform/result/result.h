// The outcome of a fallible call: its value or its error, as one type for every layer, so that
// callers test and unwrap failures the same way everywhere instead of reaching into a variant.
// Errors stay values; nothing here throws.
#pragma once

#include <cassert>
#include <concepts>
#include <utility>
#include <variant>

namespace marvolt {

// The value of a call that succeeds without producing anything.
struct Done {
  bool operator==(const Done&) const = default;
};

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : outcome_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design
  // A status without a value is a success when built empty (`return {};`).
  Result()
    requires std::same_as<T, Done>
      : outcome_(std::in_place_index<0>) {}

  bool ok() const { return outcome_.index() == 0; }

  // Requires: ok().
  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Result&>(*this).checked_value(); }
  T&& value() && { return std::move(checked_value()); }

  // Requires: !ok().
  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Result&>(*this).checked_error(); }
  E&& error() && { return std::move(checked_error()); }

  bool operator==(const Result&) const = default;

 private:
  T& checked_value() {
    assert(ok() && "value() of a failed result");
    return std::get<0>(outcome_);
  }
  E& checked_error() {
    assert(!ok() && "error() of a successful result");
    return std::get<1>(outcome_);
  }

  std::variant<T, E> outcome_;
};

// The outcome of a call that has no value to return.
template <typename E>
using Status = Result<Done, E>;

}  // namespace marvolt
