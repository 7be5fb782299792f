// Hiding secrets in the body excerpts that the request log writes in debug mode.
//
// Excerpts are cut at a fixed length, so the input may end inside a string or a value; the
// scanner copes with that. A field is secret when its name contains, without case, one of
// "password", "passwd", "pwd", "token", "secret" or "authorization" (a JSON key with its
// escapes decoded, a form name with its percent escapes decoded). Its value becomes "***"
// in JSON text (string, number or literal values), in urlencoded forms and in the plain fields
// of multipart forms. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace morvane::web {

// True when a field of this name holds a secret.
bool IsSecretName(std::string_view name);

// `text` with the values of secret fields replaced by "***".
std::string MaskSecrets(std::string_view text);

}  // namespace morvane::web
