// Names compared and cased by their ASCII letters alone, the same in every locale.
#pragma once

#include <string>
#include <string_view>

// The C library's case functions follow the locale that Qt sets from the environment: in a
// Turkish one "I" and "i" are not the same letter. Names of keys, values and files are
// compared with these instead; bytes outside A-Z and a-z always stand for themselves.
char ToLowerAscii(char c);
char ToUpperAscii(char c);
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EndsWithIgnoringCase(std::string_view text, std::string_view end);
