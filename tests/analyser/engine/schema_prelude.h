// The schemas that most engine fixtures check against, declared once: Orders (an int id and a
// double amount), Users (an int id and a string name), and Conn, a plain class whose method
// gives no frame. A fixture that needs other columns declares its own schemas.
#pragma once

#include <string>
#include <string_view>

namespace marvolt::engine::testing {

inline constexpr std::string_view SCHEMA_PRELUDE = R"py(
class Orders(Schema):
    id: int
    amount: double

class Users(Schema):
    id: int
    name: string

class Conn:
    def fetch(self) -> int:
        return 1
)py";

// A fixture's own prelude (its schemas and the like) followed by `body`.
inline std::string with_prelude(std::string_view prelude, std::string_view body) {
  return std::string(prelude) + std::string(body);
}

// The common prelude followed by `body`.
inline std::string with_schemas(std::string_view body) { return with_prelude(SCHEMA_PRELUDE, body); }

}  // namespace marvolt::engine::testing
