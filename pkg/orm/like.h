// LIKE patterns from outside text: "%" and "_" in the text match only themselves.
//
//   Query<Device>(db).Where("\"name\" LIKE ? ESCAPE '\\'", orm::LikeContains(name))
//
// The escape character is a backslash, named in the condition by ESCAPE '\' (both databases
// accept it). Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace morvane::orm {

// The text with a backslash before each backslash, "%" and "_".
std::string EscapeLike(std::string_view text);

// "%" + EscapeLike(text) + "%": rows whose column contains the text.
std::string LikeContains(std::string_view text);

}  // namespace morvane::orm
