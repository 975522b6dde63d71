// Numbers as the form's edits and the string table hold them, in the C locale whatever the
// user's, so that "0.5" means a half in every language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A whole edit's text as an unsigned number: blanks around it, an optional sign and decimal
// digits. A minus sign wraps modulo 2^32 and a number too large saturates, so an entry the
// user cannot mean ends up above any upper limit instead of inside the range. Nothing
// when the text holds no digits or anything else.
std::optional<unsigned> ParseUnsignedText(std::string_view text);

// A whole edit's text as a floating-point number (blanks around it allowed); nothing when
// the text is not a number.
std::optional<double> ParseDoubleText(std::string_view text);

// The decimal integer at the start of text (blanks and a sign allowed); 0 without digits.
long ParseLeadingInteger(std::string_view text);
// The floating-point number at the start of text; 0 without one.
double ParseLeadingDouble(std::string_view text);

// An unsigned number as an edit shows it.
std::string FormatUnsigned(unsigned value);
// A floating-point number with up to 15 significant digits and no trailing zeros.
std::string FormatDouble(double value);
// A floating-point number with exactly this many decimals ("%1.1f" with 1).
std::string FormatFixed(double value, int decimals);
