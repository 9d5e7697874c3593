// The visitor of a std::variant built from a set of lambdas, one per alternative, so that a
// std::visit reads as a table of cases (and misses none of them when every lambda is typed).
#pragma once

namespace marvolt::text {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace marvolt::text
