// Reading the parameters of an "Authorization: Digest ..." header.
//
// Pure functions; thread-safe. Malformed input never fails: it yields elements or pairs that
// the digest check then refuses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::httpauth {

// Splits `value` at commas outside double quotes. Inside quotes a backslash makes the next
// character literal (the backslash is dropped); the quotes themselves stay in the element.
// Each element is trimmed of surrounding white space. A last element is added only when
// some text (white space included) follows the last comma.
std::vector<std::string> ParseList(std::string_view value);

// Trims `value`, splits it with ParseList and reads each element as key=value: the key is
// the text before the first "=" (not trimmed), the value the rest, without its surrounding
// double quotes when it has at least two characters and begins and ends with one. An element
// without "=" is a key with an empty value. Later duplicates replace earlier ones.
std::map<std::string, std::string> ParsePairs(std::string_view value);

// The pairs of a digest "Authorization" value: split at the first blank, the first part
// exactly "Digest" (case matters) and ParsePairs of the second; nullopt otherwise.
std::optional<std::map<std::string, std::string>> DigestAuthParams(std::string_view header);

}  // namespace morvane::httpauth
